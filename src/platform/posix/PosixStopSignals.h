#pragma once

#include <signal.h>
#include <spawn.h>

#include <cstdint>

#include "core/StopRequest.h"

// SIGTERM, SIGINT and SIGHUP, and a deadline on the game's end (a Linux stand-in: a Windows program
// is ended by its window's messages, or killed).
//
// The first request is a request to end the game (core/StopRequest.h): the main window leaves
// as on the player's close, with the save at exit, and Lua in a loop stops within a few
// thousand instructions. A game may still not end: its script waits in one long C call (a
// sleep, a blocking socket, a program it started, a pattern that backtracks without end), or
// its onSave hook does not return. So the first request of any kind (the window's close too,
// which the main window notes) sets a deadline: kStopGraceSeconds later the program ends
// anyway. The signals that come within a second of the first signal, of any of the three
// kinds, are that one request (JudgeStopSignal in core/StopRequest.h: a closed terminal, a
// session's end, a launcher that passes its group's SIGTERM on and `timeout` each send
// several); a SIGTERM or SIGINT that comes later ends the program at once, a later SIGHUP does
// nothing. A close followed by the desktop's SIGTERM is one wish too: only signals ask again.
// Each signal is judged as it is taken, on whatever thread takes it, so neither the order in
// which two threads pass theirs on nor the order in which the kernel hands waiting signals over
// (SIGHUP before SIGTERM) counts.
//
// Either way the program ends with kExitEndedAnyway (shell/RunGame.h). When the save at exit was
// not written yet, standard error says so whatever the level, naming the files that keep their
// old copies and why (the lines the engine prepared, core/StopRequest.h: a second request, or
// the deadline). The log says why the game ended when it logs to standard output: at level 1
// when the game did not end in time (a script that blocks, or a save hook that does not return),
// at level 2 for a second signal (the player chose it); the line says how far the save at exit
// had come, as the files say (a file renamed into place counts as written while its folder is
// still flushed).
//
// The deadline bounds the script and its Lua, not the disk: while the engine writes a file of
// its own (CEngineWriting: any save, in play or at exit), however slowly, the deadline stands
// still, and it runs on with the time it had left once the writing is done. Only a second
// signal cuts that writing short; what was renamed into place stays whole, and the rest keeps
// its old copy.
//
// The main thread may wait on a disk that does not answer, where no signal reaches it. So the
// termination signals are blocked in it, and in every thread the engine starts after it, and
// one thread of this file's own takes them and runs the deadline: a second signal ends the
// program within moments, whatever the other threads do. That thread notes the first request
// itself. The main thread sees the count at its next look (every frame, and between tags), and
// Lua as soon as the C function it runs returns (core/StopRequest.h's listeners): no signal of
// the engine's own goes to the main thread, so none is there for a library to take or replace,
// and a library's own use of any signal (a timer's real-time signal, say) neither ends the game
// nor keeps it from ending. Signals that the process ignores at start-up stay ignored (a
// background job's SIGINT, nohup's SIGHUP).
//
// SIGXFSZ and SIGPIPE are caught by a handler that does nothing, unless ignored at start-up: a
// save past the file size limit (ulimit -f) fails with EFBIG, which the save reports, and a
// write into a closed pipe or socket fails with EPIPE, and the game goes on instead of being
// killed (caught, not ignored, so that programs the game starts get their default back).
// SIGQUIT keeps its default.
//
// What other programs get (SIGTERM must end them, or a game that waits for one misses its save
// at exit): a program that the engine or a library in it starts starts with no signal blocked
// and with the answers to signals that the engine found at its start (those ignored then,
// ignored; the rest at their defaults).
// - A game's native library's code runs with nothing blocked (its calls run inside a
//   CStartingProgram, core/StartingProgram.h; so does every call into the game's E-mote runtime
//   library, media/EmoteRuntimeBorder.h), and so does every thread it starts, since a
//   thread begins with its starter's mask: a program that either starts, by whatever means
//   (the C library's functions, fork, vfork, clone, a runtime's own way), takes no blocked
//   signal along. Such a thread may take a termination signal, which is judged as on any
//   thread; a wait of that thread may then end early with EINTR (most restart).
// - A process forked from the engine (SDL's message box, a library's helper such as GStreamer's
//   plugin scanner) gets its answers back in the child, with an empty mask (a fork handler).
// - Lua's os.execute runs the program's own system() (platform/posix/PosixShellWaits.h), which
//   starts the shell as the engine was started, but for the signals a library has set to be
//   ignored since, which it hands on as the C library's system() does; io.popen runs inside a
//   CStartingProgram.
// - The program launcher (PosixProgramLauncher) sets them itself for the program it spawns.
//
// While system() waits for a shell, and for a second after a shell that ended of it, SIGINT is
// the shell's (ShellHasIt): the engine drops it. SIGQUIT, once a shell has been waited for, is
// caught by a handler that drops it the same way and gives it its default at other times, and
// which a program started meanwhile gets back at its default. A library that looks the C
// library's own system() up past the program's (dlsym) still makes the whole process ignore
// SIGINT and SIGQUIT while it waits.
//
// Threading: install on the main thread before any other thread starts.

// Installs the handlers, the stop thread and the deadline once; later calls do nothing.
void InstallPosixStopSignals();

// The signals that were ignored when the program started (none before the install), which a
// program the engine starts must find ignored too.
void SignalsIgnoredAtStart(sigset_t& ignored);

// Sets `attributes` (flags kept) so that the program spawned with them starts as the engine was
// started: no signal blocked, every signal at its default but those ignored at start-up and
// those in `handedOn` (which a library has set to be ignored since), which it finds ignored.
void StartAsTheEngineStarted(posix_spawnattr_t& attributes, const sigset_t* handedOn = nullptr);

// CLOCK_MONOTONIC in nanoseconds, as JudgeStopSignal takes it. Async-signal-safe.
int64_t MonotonicNanoseconds();
