#pragma once

// SIGTERM and SIGINT, and a deadline on the game's end (a Linux stand-in: a Windows program
// is ended by its window's messages, or killed).
//
// The first request is a request to end the game (core/StopRequest.h): the main window leaves
// as on the player's close, with the save at exit, and Lua in a loop stops at its next
// instruction. A game may still not end: its script waits in one long C call (a sleep, a
// blocking socket, a program it started, a pattern that backtracks without end), runs Lua with
// hooks off (a hook function of its own, a finaliser), or its onSave hook does not return. So
// the first request of any kind (the window's close too, which the main window notes) sets a
// deadline: kStopGraceSeconds later the program ends anyway, and a second termination signal
// ends it at once (a close followed by the desktop's SIGTERM is one wish to end, not two).
// Either way it ends with kExitEndedAnyway (shell/RunGame.h), and the log says why when the
// game logs to standard output: at level 1 when the game did not end in time (a script that
// blocks, or a save hook that does not return), at level 2 for a second signal (the player
// chose it); the line says whether the save at exit was written.
//
// The deadline bounds the script and its Lua, not the disk: while the engine writes the files
// of its save at exit (ExitSave::WRITING), however slowly, the deadline stands still, and it
// runs on with the time it had left once they are written. Only a second signal cuts that
// writing short; what was renamed into place stays whole, and the rest keeps its old copy.
//
// A signal that reaches another thread is passed on to the main thread, which runs the game and
// its Lua. Signals that the process ignores at start-up stay ignored (a background job's SIGINT).
//
// Threading: install on the main thread. After that the handlers run on whatever thread a
// signal reaches, and the deadline's listener wherever a request or a change of the save at
// exit is noted (the main window's close and the engine's save note them on the main thread).

inline constexpr int kStopGraceSeconds = 5;

// Installs the handlers and the deadline once; later calls do nothing.
void InstallPosixStopSignals();
