#pragma once

#include <string>

// Requests to end the program, counted for the whole process: a termination signal, or the
// player's close of the game window once the game goes. The counts only grow. What must act
// at once on a request listens: the deadline that ends the program anyway, and the Lua
// interpreter, whose stop hook then fires at its next instruction.
//
// The deadline bounds the script and its Lua, never the engine's own writing: the engine says
// here while it writes a file of its own (any save: the game's, an autosave, the global and
// system data, the save at exit), and the deadline stands still meanwhile. It also says how
// far its save at exit has come, for the lines that say why the program was ended, and keeps
// ready the line that tells the player that a second request cut that save short.
//
// Threading: every function but AddStopListener, RemoveStopListener and PrepareCutExitSaveLine
// is async-signal-safe and may be called from any thread. Listeners run where a request, a
// change of the save at exit or of the engine's writing is noted (a signal handler, perhaps),
// so they must be async-signal-safe themselves. Add and remove listeners, and prepare the
// line, on the main thread.

// Who asked to end. Only a second termination signal ends the program at once: the player
// may close the window and the desktop's end send its signal a moment later, and that is
// still one wish to end, with the save.
enum class StopSource {
    SIGNAL, // SIGTERM, SIGINT or SIGHUP
    WINDOW, // the window's close, or the system's end of the window
};

// What the engine has done of its save at exit: the global and system data, and the
// autosave when the game keeps one.
enum class ExitSave {
    NOT_BEGUN, // nothing written yet (the script or its onSave hook may still run)
    WRITING,   // the engine writes the files
    WRITTEN,   // every file written
    FAILED,    // written as far as it could be: a file could not be (its old copy stays)
};

enum class StopEvent {
    REQUEST,   // a request was noted
    EXIT_SAVE, // the save at exit changed
    WRITING,   // the engine began or ended writing a file of its own
};

using StopListener = void (*)(StopEvent event);

inline constexpr int kMaxStopListeners = 4;

// Notes one request and calls the listeners; the new count of requests of both kinds.
int NoteStopRequest(StopSource source);
int StopRequestCount();
// The termination signals among the requests.
int StopSignalCount();

// True when kMaxStopListeners are listening already. A listener added twice is called twice.
[[nodiscard]] bool AddStopListener(StopListener listener);
void RemoveStopListener(StopListener listener);

// Notes how far the save at exit has come, and calls the listeners.
void NoteExitSave(ExitSave state);
ExitSave ExitSaveState();

// The engine writes a file of its own from the construction to the destruction; writes may
// nest. The listeners are called at the first and after the last.
class CEngineWriting {
public:
    CEngineWriting();
    ~CEngineWriting();
    CEngineWriting(const CEngineWriting&) = delete;
    CEngineWriting& operator=(const CEngineWriting&) = delete;
};
bool EngineWriting();

// The whole line ("orvante: ...\n") that standard error gets when a second request ends the
// program before its save at exit is written; empty: nothing would be lost. Prepared before
// the writing starts, so that the end needs no allocation.
void PrepareCutExitSaveLine(std::string line);
// For the one that ends the program: the line as it stands, never changed nor freed after.
// Null when none was prepared.
const std::string* TakeCutExitSaveLine();

// No request and no save at exit again: for a process that runs one game after another (the
// tests), never while a game runs.
void ForgetStopRequests();

// The highest level of the engine's log lines that reach standard output (0: none), for the
// line that says why the program was ended without waiting: written from a signal handler,
// it cannot go through the engine's log, which belongs to the main thread.
void SetStopLogLevel(int level);
int StopLogLevel();
