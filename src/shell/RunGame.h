#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/MainWindow.h"
#include "shell/SystemServices.h"

// What the entry point hands over: this platform's back-ends and the maker of the engine.
struct GameParts {
    SystemServices services;
    // Called once the game folder is known (a system path) to add the back-ends that work
    // inside it: native calls and started programs.
    std::function<void(const std::string& gameFolder, SystemServices& services)> bindGameFolder;
    std::shared_ptr<INativeWindow> nativeWindow;
    // Whether the platform found no display to show the window on; start-up then ends with
    // kNoDisplayText (shell/Startup.h) before any window.
    std::function<bool()> noDisplay;
    CMainWindow::EngineFactory engineFactory;
    // The frame loop's pacer; null: one on the real clock.
    std::shared_ptr<CFps> fps;
    // Releases the process-wide registries of other parts (the tweens) after the window.
    std::function<void()> releaseAtExit;
};

// Exit statuses of the program. Scripts and test runs tell a game that ended (its script ended,
// it exited, its window was closed; also a second instance and the screen-saver requests,
// which end quietly) from one that never started.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitStartupFailed = 1;
// A request to end the game (a termination signal, the window's close) ended it without waiting:
// a second request, or the game still running a few seconds after the first.
inline constexpr int kExitEndedAnyway = 2;

// The program: start-up with the command-line tokens after the program name, the main window
// and its loop, the start-up errors (each in a box when one can be shown, and on standard
// error), and the release at exit. A second instance and the screen-saver requests end before
// any window. No display, a "system.ini" that opens as no regular file or is too large
// (StartupPaths::settingsError), a game screen larger than kMaxScreenSide, a window that cannot
// be made and an engine that cannot be made or booted are start-up errors. A game whose packs are
// damaged but whose boot script is there shows PackDamageWarning in a start-up error box before
// its window, and goes on; once the engine is booted, its log names at debug level 2 a file that
// should have been the root pack but was passed over (LogPassedOverPacks). Returns the exit status.
int RunGame(const std::vector<std::string>& tokens, GameParts parts);
