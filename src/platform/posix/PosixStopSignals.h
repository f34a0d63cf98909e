#pragma once

// SIGTERM and SIGINT, and a deadline on the game's end (a Linux stand-in: a Windows program
// is ended by its window's messages, or killed).
//
// The first signal is a request to end the game (core/StopRequest.h): the main window leaves as
// on the player's close, with the save at exit, and Lua in a loop stops at its next
// instruction. A game may still not end: its script waits in one long C call (a sleep, a
// blocking socket, a program it started, a pattern that backtracks without end), runs Lua with
// hooks off (a hook function of its own, a finaliser), or its save at exit does not return.
// So the first request of any kind (the window's close too, which the main window notes) sets
// a deadline: kStopGraceSeconds later the program ends anyway, and a second request ends it at
// once. Either way it ends with kExitEndedAnyway (shell/RunGame.h), and the log says why when
// the game logs to standard output: at level 1 when the game did not end in time (a script
// that blocks, or a save hook that does not return), at level 2 for a second request (the
// player chose it). Whatever the game saves at exit is then not written, unless it was already.
//
// A signal that reaches another thread is passed on to the main thread, which runs the game and
// its Lua. Signals that the process ignores at start-up stay ignored (a background job's SIGINT).
//
// Threading: install on the main thread. After that the handlers run on whatever thread a
// signal reaches, and the deadline's listener wherever a request is noted (the main window's
// close notes one on the main thread).

inline constexpr int kStopGraceSeconds = 5;

// Installs the handlers and the deadline once; later calls do nothing.
void InstallPosixStopSignals();
