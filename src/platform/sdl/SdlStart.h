#pragma once

// Starting SDL's subsystems, for every part of the SDL platform. SDL asks for the session bus
// (the screen saver, input methods over D-Bus) when a subsystem starts. Where the environment
// names no bus and the user's runtime folder holds no bus socket, libdbus forks to run
// dbus-launch; where that program is not installed the fork can only fail, and it cost a tenth
// of the start-up. There SDL is told an address that fails at once instead, for that moment
// only: a bus that could not be reached is not reached either way.
//
// Where SDL reaches no display (no DISPLAY or WAYLAND_DISPLAY, or a server that does not
// answer), its video falls back to a driver that shows nothing, and a game would play unseen
// until it is killed. Such a start of the video fails, unless the environment asked for a
// driver by name (SDL_VIDEODRIVER=dummy or offscreen runs headless on purpose).
//
// Threading: main thread only.

#include <cstdint>
#include <string>

// Where no session bus can be had: no address in `address`, no socket at `runtimeBus`
// ("$XDG_RUNTIME_DIR/bus", empty without that folder), and no launcher at `launcher`.
// `isSocket` and `isProgram` look at paths.
bool SessionBusUnreachable(const char* address, const std::string& runtimeBus, const std::string& launcher,
                           bool (*isSocket)(const std::string&), bool (*isProgram)(const std::string&));

// SDL_InitSubSystem with the above; true on failure, as SDL's reason is kept by SDL.
[[nodiscard]] bool StartSdlSubsystem(uint32_t flags);

// Whether a start of SDL's video failed for want of a display (see above).
bool SdlFoundNoDisplay();
