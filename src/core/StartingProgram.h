#pragma once

// Programs that the game's Lua starts through the C library (os.execute and io.popen: system()
// and popen()) take the signal mask of the thread that starts them, and the process's answers
// to signals as they stand. Neither is what the engine was started with: the main thread blocks
// the termination signals, which a thread of their own takes (platform/posix/PosixStopSignals),
// and a library may ignore a signal for the whole process (LuaSocket ignores SIGPIPE). A program
// started so would outlive the SIGTERM that ends a desktop session, or never learn that the
// pipe it writes into was closed.
//
// While a CStartingProgram lives, the thread that made it blocks no signal, and a signal the
// engine found answered by default is caught rather than ignored (a started program gets a
// caught signal back at its default), so a program started there starts as the engine itself
// was started. The platform that changes the signals installs the two halves; without them a
// CStartingProgram does nothing.
//
// Threading: make one on the thread that starts the program, around the start alone (popen) or
// the whole wait (system); they may nest. A termination signal that comes meanwhile may be
// taken on that thread. Install the halves on the main thread before any other thread starts.

using ProgramStartHook = void (*)();

// `begin` runs at the outermost construction on a thread, `end` at its destruction.
void SetProgramStartHooks(ProgramStartHook begin, ProgramStartHook end);

class CStartingProgram {
public:
    CStartingProgram();
    ~CStartingProgram();
    CStartingProgram(const CStartingProgram&) = delete;
    CStartingProgram& operator=(const CStartingProgram&) = delete;
};
