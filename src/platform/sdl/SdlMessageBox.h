#pragma once

#include <string>

#include "shell/SystemServices.h"

// The boxes shown before any window exists, as SDL message boxes. Without a display (or under
// a headless video driver, where a box would wait for a click nobody can give) the text goes
// to standard error instead. SDL shows a box from a process of its own; that process ends with
// the engine, however the engine ends.
class CSdlMessageBox : public IMessageBox {
public:
    void Show(const std::string& caption, const std::string& text, Icon icon) override;
    [[nodiscard]] bool TryShow(const std::string& caption, const std::string& text, Icon icon) override;
    // SDL's X11 box draws with the X server's core fonts (X11MessageBoxFonts.h); the box of a
    // Wayland session draws with the desktop's own fonts and reads.
    bool CanShowText(const std::string& text) override;
};
