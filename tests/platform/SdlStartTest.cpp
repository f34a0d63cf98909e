/*
 * Checks the session-bus test used when SDL starts, and that starting leaves the environment
 * unchanged. SessionBusUnreachable is given the address, the runtime bus path, the launcher path
 * and two probe functions, so each case fixes what the file system shows.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/sdl/SdlStart.h"

namespace {

bool SocketAtBus(const std::string& path) { return path == "/run/user/1/bus"; }
bool NoSocket(const std::string&) { return false; }
bool LauncherInstalled(const std::string& path) { return path == "/usr/bin/dbus-launch"; }
bool LauncherNotInstalled(const std::string&) { return false; }

TEST(SdlStartTest, OnlyABusThatNothingCouldReachIsSkipped) {
    struct Case {
        const char* address;
        std::string runtimeBus;
        bool (*isSocket)(const std::string&);
        bool (*isProgram)(const std::string&);
        bool unreachable;
    } cases[] = {
        {"unix:path=/run/user/1/bus", "", NoSocket, LauncherNotInstalled, false}, // the session names it
        {nullptr, "/run/user/1/bus", SocketAtBus, LauncherNotInstalled, false},   // the user's bus socket
        {"", "/run/user/1/bus", SocketAtBus, LauncherNotInstalled, false},        // an empty address is none
        {nullptr, "/run/user/1/bus", NoSocket, LauncherInstalled, false},         // the launcher may find one
        {nullptr, "", NoSocket, LauncherInstalled, false},
        {nullptr, "/run/user/1/bus", NoSocket, LauncherNotInstalled, true},
        {"", "", SocketAtBus, LauncherNotInstalled, true}, // no runtime folder: no socket is looked at
    };
    // Per the cases, the bus counts as unreachable only when three things hold: the address is
    // missing or empty, no socket is at the runtime bus path, and the launcher is not installed.
    for (const Case& c : cases) {
        EXPECT_EQ(
            SessionBusUnreachable(c.address, c.runtimeBus, "/usr/bin/dbus-launch", c.isSocket, c.isProgram),
            c.unreachable)
            << (c.address ? c.address : "(no address)") << " / " << c.runtimeBus;
    }
}

TEST(SdlStartTest, StartingLeavesTheEnvironmentAsItWas) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // StartSdlSubsystem returns false on success; the check after it is that no bus address was
    // left set.
    ASSERT_FALSE(StartSdlSubsystem(SDL_INIT_EVENTS));
    EXPECT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

} // namespace
