#include "platform/sdl/SdlMessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/X11MessageBoxFonts.h"

namespace {

bool IsHeadlessDriver(const char* name) {
    return name != nullptr && (std::strcmp(name, "dummy") == 0 || std::strcmp(name, "offscreen") == 0);
}

bool IsHeadless() {
    if (IsHeadlessDriver(SDL_GetCurrentVideoDriver())) return true;
    if (IsHeadlessDriver(SDL_GetHint(SDL_HINT_VIDEODRIVER))) return true;
    return IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"));
}

} // namespace

bool CSdlMessageBox::TryShow(const std::string& caption, const std::string& text, Icon icon) {
    const Uint32 flags = icon == Icon::STOP ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    return IsHeadless() || SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) != 0;
}

bool CSdlMessageBox::CanShowText(const std::string& text) {
    if (IsHeadless()) return true;
    // Before the video starts, SDL tries the X11 box first.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && std::strcmp(driver, "wayland") == 0) return true;
    return X11BoxDrawsText(text);
}

void CSdlMessageBox::Show(const std::string& caption, const std::string& text, Icon icon) {
    if (!TryShow(caption, text, icon)) return;
    if (caption.empty()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
    std::fflush(stderr);
}
