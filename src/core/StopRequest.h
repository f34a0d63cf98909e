#pragma once

#include <string>

// Requests to end the program, counted for the whole process: a termination signal, or the
// player's close of the game window once the game goes. The counts only grow. What must act
// at once on a request listens: the deadline that ends the program anyway, and the Lua
// interpreter, which then asks the engine's stop check as soon as the C function it calls returns.
//
// The deadline bounds the script and its Lua, never the engine's own writing: the engine says
// here while it writes a file of its own (any save: the game's, an autosave, the global and
// system data, the save at exit), and the deadline stands still meanwhile. It also says how
// far its save at exit has come, for the lines that say why the program was ended, and keeps
// ready the lines that tell the player that the end cut that save short.
//
// Threading: every function but AddStopListener, RemoveStopListener and PrepareCutExitSave is
// async-signal-safe and may be called from any thread. Listeners run where a request, a
// change of the save at exit or of the engine's writing is noted (a signal handler, perhaps),
// so they must be async-signal-safe themselves. Add and remove listeners, and prepare the
// line, on the main thread.

// How long the script and its Lua get after the first request before the program ends anyway.
inline constexpr int kStopGraceSeconds = 5;

// Who asked to end. Only a SIGTERM or SIGINT a second or more after the first signal ends the
// program at once (JudgeStopSignal): the player may close the window and the desktop's end send
// its signal a moment later, a closed terminal and a session's end send SIGHUP beside another
// signal, a launcher passes on the signal its process group got, and each is still one wish to
// end, with the save.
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

// How a termination signal counts. One wish to end often comes as several signals, from several
// senders, taken on several threads in no set order: a closed terminal hangs up the shell's jobs
// and the kernel hangs up the terminal's foreground job; a session's end sends SIGTERM and then
// SIGHUP to every process; a launcher that passes SIGTERM on to the game gets it along with the
// game from their process group; `timeout` signals the game and then its own group. So what comes
// within kOneWishNanoseconds of the first signal is part of that first request, whatever its
// kind, and only a SIGTERM or SIGINT that comes later asks again: the player pressed Ctrl+C
// twice, or an impatient sender insists. A SIGHUP never asks again.
enum class StopSignalVerdict {
    FIRST,     // the first termination signal: a request to end
    SAME_WISH, // within kOneWishNanoseconds of the first: part of its request
    HUNG_UP,   // a SIGHUP later than that: nothing
    AGAIN,     // a SIGTERM or SIGINT later than that: end at once
};
// Long enough for a launcher on a loaded machine to pass a signal on (tens of milliseconds),
// short enough that a player who means it twice is heard.
inline constexpr long long kOneWishNanoseconds = 1'000'000'000;

// Judges a termination signal that came at `nowNanoseconds` (a monotonic clock, read by the
// caller as the signal is taken); `hangUp` for SIGHUP. Exactly one signal is ever FIRST, however
// many threads judge at once; one taken a moment before the first on another thread, and judged
// after it, is part of it.
StopSignalVerdict JudgeStopSignal(long long nowNanoseconds, bool hangUp);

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

// From just before the rename that puts a file in place to just after its writer has said so
// (the lines of PrepareCutExitSave among what it does then). A thread that loses its core
// between the two on a loaded machine would let the end say that a file in place was not
// written: the end waits for the scope to close, up to kMaxRenameWaitMilliseconds (a rename
// that the disk holds longer is not waited for).
class CRenamingIntoPlace {
public:
    CRenamingIntoPlace();
    ~CRenamingIntoPlace();
    CRenamingIntoPlace(const CRenamingIntoPlace&) = delete;
    CRenamingIntoPlace& operator=(const CRenamingIntoPlace&) = delete;
};
bool RenamingIntoPlace();
inline constexpr int kMaxRenameWaitMilliseconds = 200;

// What the end says of a save at exit that it cuts short. Prepared before the writing starts,
// and again as each file is put in place, so that the end needs no allocation.
struct CutExitSave {
    // The whole lines ("orvante: ...\n") that standard error gets when the program is ended
    // before its save at exit is written, by what ended it: a second request, or the deadline.
    // Empty: nothing would be lost.
    std::string again;
    std::string late;
    // Some file of the save has yet to be put in place; without one, what is lost (if
    // anything) is lost already, by its own failure.
    bool pending = false;
};
void PrepareCutExitSave(CutExitSave cut);
// For the one that ends the program: the lines as they stand, never changed nor freed after.
// Null when none were prepared.
const CutExitSave* TakeCutExitSave();

// No request, no signal and no save at exit again: for a process that runs one game after
// another (the tests), never while a game runs.
void ForgetStopRequests();

// The highest level of the engine's log lines that reach standard output (0: none), for the
// line that says why the program was ended without waiting: written from a signal handler,
// it cannot go through the engine's log, which belongs to the main thread.
void SetStopLogLevel(int level);
int StopLogLevel();
