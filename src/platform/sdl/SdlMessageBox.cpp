#include "platform/sdl/SdlMessageBox.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl/X11MessageBoxFonts.h"

namespace {

// SDL shows a box from a process of its own (forked on X11; zenity, on Wayland) and waits for
// it. While a box is up, every child that a fork makes is the box's.
std::atomic<bool> boxShowing{false};
pid_t engineProcess = 0;

void TieBoxToEngine() {
    if (!boxShowing.load()) return;
    // The box goes when the engine does, however that ends: the deadline on a requested end,
    // a second request, a kill.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != engineProcess) _exit(1); // the engine went before the line above
    // The answers to termination signals that the engine was started with are back already
    // (platform/posix/PosixStopSignals.h).
}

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
    if (IsHeadless()) return true;
    static const bool tied = pthread_atfork(nullptr, nullptr, TieBoxToEngine) == 0;
    (void)tied;
    engineProcess = getpid();
    boxShowing = true;
    const bool failed = SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr) != 0;
    boxShowing = false;
    return failed;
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
