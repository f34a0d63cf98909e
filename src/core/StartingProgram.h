#pragma once

// A program takes along the signal mask of the thread that starts it, whatever starts it (the C
// library's popen(), fork, vfork, clone, a runtime's own way), and a thread begins with the
// mask of the thread that starts it. The engine's threads block the termination signals, which
// a thread of their own takes (platform/posix/PosixStopSignals): a program started with that
// mask would outlive the SIGTERM that ends a desktop session, and the game, waiting for it,
// would miss its save at exit.
//
// While a CStartingProgram lives, the thread that made it blocks no signal, so a program
// started there, or by a thread started there, starts unblocked as the engine itself was
// started. It is made around the game's Lua starting a program (io.popen; os.execute too,
// though the program's own system() needs it not) and around every call into a game's native
// library or E-mote runtime library, whose code may start threads and programs in any way.
// The answers to signals are the process's and are left alone. The platform that blocks the
// signals installs the two halves; without them a CStartingProgram does nothing.
//
// Threading: make one on the thread that starts the program or runs the library's code, around
// the start alone (popen) or the whole wait (system) or call; they may nest. A termination
// signal that comes meanwhile may be taken on that thread. Install the halves on the main
// thread before any other thread starts.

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
