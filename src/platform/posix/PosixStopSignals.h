#pragma once

#include <signal.h>

// SIGTERM, SIGINT and SIGHUP, and a deadline on the game's end (a Linux stand-in: a Windows program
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
// chose it); the line says whether the save at exit was written. A second signal that comes
// before that save is written also says so on standard error, whatever the level, naming the
// files that keep their old copies (the line the engine prepared, core/StopRequest.h).
//
// The deadline bounds the script and its Lua, not the disk: while the engine writes a file of
// its own (CEngineWriting: any save, in play or at exit), however slowly, the deadline stands
// still, and it runs on with the time it had left once the writing is done. Only a second
// signal cuts that writing short; what was renamed into place stays whole, and the rest keeps
// its old copy.
//
// The main thread may wait on a disk that does not answer, where no signal reaches it. So the
// termination signals are blocked in it, and in every thread started after it, and one thread
// of this file's own takes them and runs the deadline: a second signal ends the program within
// moments, whatever the other threads do. The first request of a signal is passed to the main
// thread (a real-time signal of its own), which runs the game and its Lua: the request is
// noted there, so its listeners run where Lua runs. Signals that the process ignores at
// start-up stay ignored (a background job's SIGINT).
//
// SIGXFSZ is caught and does nothing: a save past the file size limit (ulimit -f) fails with
// EFBIG, which the save reports, and the game goes on instead of being killed (caught, not
// ignored, so that programs the game starts get its default back). A process forked from the
// engine (SDL's message box) gets back the signal mask and the answers to these signals that
// the engine was started with; the programs it starts get the defaults (PosixProgramLauncher).
//
// Threading: install on the main thread before any other thread starts.

inline constexpr int kStopGraceSeconds = 5;

// Installs the handlers, the stop thread and the deadline once; later calls do nothing.
void InstallPosixStopSignals();

// The signals that were ignored when the program started (none before the install), which a
// program the engine starts must find ignored too.
void SignalsIgnoredAtStart(sigset_t& ignored);
