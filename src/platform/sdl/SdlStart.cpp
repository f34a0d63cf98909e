#include "platform/sdl/SdlStart.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Where libdbus looks for its launcher (Debian's dbus-x11).
constexpr const char* kLauncher = "/usr/bin/dbus-launch";
// An address of a kind libdbus does not know: the connection fails without a fork.
constexpr const char* kNoBus = "disabled:";

bool IsSocket(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool IsProgram(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// Set by a start of the video that found no display; read by SdlFoundNoDisplay.
bool noDisplay = false;

// SDL's drivers that draw where nobody sees it.
bool ShowsNothing(const char* driver) {
    return driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

// Undoes a start of the video that SDL made on such a driver without being asked to.
bool RefuseUnseenVideo() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((asked != nullptr && *asked != '\0') || !ShowsNothing(SDL_GetCurrentVideoDriver())) return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    noDisplay = true;
    SDL_SetError("no display");
    return true;
}

bool Start(uint32_t flags) {
    if (SDL_InitSubSystem(flags) != 0) return true;
    return (flags & SDL_INIT_VIDEO) != 0 && RefuseUnseenVideo();
}

} // namespace

bool SessionBusUnreachable(const char* address, const std::string& runtimeBus, const std::string& launcher,
                           bool (*isSocket)(const std::string&), bool (*isProgram)(const std::string&)) {
    if (address != nullptr && *address != '\0') return false;
    if (!runtimeBus.empty() && isSocket(runtimeBus)) return false;
    return !isProgram(launcher);
}

bool StartSdlSubsystem(uint32_t flags) {
    // SDL keeps its answer for the process: only the first start asks the bus.
    static bool asked = false;
    if (asked) return Start(flags);
    asked = true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtimeBus =
        runtime != nullptr && *runtime != '\0' ? std::string(runtime) + "/bus" : "";
    const bool skip = SessionBusUnreachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"), runtimeBus, kLauncher,
                                            IsSocket, IsProgram);
    if (skip) setenv("DBUS_SESSION_BUS_ADDRESS", kNoBus, 1);
    // The program answers termination signals itself (platform/posix/PosixStopSignals.h).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const bool failed = Start(flags);
    // Programs the game starts see the environment as it was.
    if (skip) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    return failed;
}

bool SdlFoundNoDisplay() { return noDisplay; }
