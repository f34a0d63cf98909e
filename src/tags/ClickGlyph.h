#pragma once

#include <map>
#include <memory>
#include <string>

#include "context/EngineContext.h"
#include "context/GlyphSettings.h"

class CLayerSet;
class COrvanteLayer;

// The glyph a click wait shows once its text is complete: the current message layer's line
// glyph, or its page glyph when a page break follows the wait. A plain glyph is a layer of the
// tree made visible; a homing one is moved into a holder that the message layer draws after
// its last character, and put back where it was when hidden.
class CClickGlyph {
public:
    // Headless engines (no stage) show nothing.
    explicit CClickGlyph(IEngineContext& engine);
    ~CClickGlyph();
    CClickGlyph(const CClickGlyph&) = delete;
    CClickGlyph& operator=(const CClickGlyph&) = delete;

    // Shows the current message layer's glyph unless one is shown already.
    void Show();
    // Hides the shown glyph the way it was shown, whatever the settings say by now.
    void Hide();
    // The reset: every message layer's settings are forgotten.
    void ClearSettings() { glyphs.clear(); }

    // The settings per message layer name (the "glyph" tag writes them).
    std::map<std::string, CGlyphInfo>& Settings() { return glyphs; }
    // The path of the shown glyph; empty when none is shown.
    const std::string& ShownPath() const { return shownGlyph; }
    // The node a homing glyph travels in.
    const std::shared_ptr<COrvanteLayer>& Holder() const { return glyphHolder; }

private:
    IEngineContext& engine;
    std::map<std::string, CGlyphInfo> glyphs;
    std::shared_ptr<COrvanteLayer> glyphHolder;
    // The shown glyph's path, its layer and whether it was homing, so that it is hidden the
    // way it was shown.
    std::string shownGlyph;
    std::shared_ptr<CLayerSet> shownGlyphLayer;
    bool shownGlyphHoming = false;
};
