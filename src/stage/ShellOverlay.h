#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "text/Font.h"

class CDialog;
class CStage;
class CTextField;

// Draws the engine's own input boxes for both renderers: the dialog in game pixels above the
// message layers, the text field in window pixels where the window shows it. Each is painted
// into a picture of its own when what it shows changed, and the stage draws that picture as a
// layer (CStage::dialogLayer, CStage::textFieldLayer). The dialog's text is in a 20-pixel
// "Tahoma" (characters it lacks in the engine's Japanese face) and the field's in "ＭＳ ゴシック"
// as tall as the field, each as the system's font catalog resolves the name. Main thread only.
class CShellOverlay {
public:
    // Without fonts (no catalog), a font-less overlay draws boxes without text.
    explicit CShellOverlay(CStage& stage);
    ~CShellOverlay();
    CShellOverlay(const CShellOverlay&) = delete;
    CShellOverlay& operator=(const CShellOverlay&) = delete;

    // The width of UTF-8 text in the dialog's font, in game pixels.
    int MeasureDialogText(std::string_view utf8);
    // Paints again what changed since the last call and drops what closed; `field` may be null.
    void Update(const CDialog& dialog, const CTextField* field);

private:
    void PaintDialog(const CDialog& dialog);
    void PaintField(const CTextField& field);
    CFont* FieldFont(int height);
    // Loads the dialog's faces on first use: most games never open a dialog.
    void LoadDialogFonts();

    CStage& stage;
    bool dialogFontsLoaded = false;
    FontPtr dialogFont;
    // The engine's Japanese face, for what the dialog's face cannot draw.
    FontPtr dialogFallback;
    FontPtr fieldFont;
    int fieldFontSize = 0;
    bool dialogDrawn = false;
    uint64_t dialogVersion = 0;
    const CTextField* drawnField = nullptr;
    uint64_t fieldVersion = 0;
};
