#pragma once

// Requests to end the program, counted for the whole process: a termination signal, or the
// player's close of the game window once the game goes. The count only grows. What must act
// at once on a request listens: the deadline that ends the program anyway, and the Lua
// interpreter, whose stop hook then fires at its next instruction. The main window notes when
// the game has written what it saves at exit, so that the deadline can say what an end
// without waiting cost.
//
// Threading: every function but AddStopListener and RemoveStopListener is async-signal-safe
// and may be called from any thread. Listeners run where a request is noted (a signal
// handler, perhaps), so they must be async-signal-safe themselves. Add and remove listeners
// on the main thread.

// Called with the count after each request.
using StopListener = void (*)(int requests);

inline constexpr int kMaxStopListeners = 4;

// Notes one request and calls the listeners; the new count.
int NoteStopRequest();
int StopRequestCount();

// True when kMaxStopListeners are listening already. A listener added twice is called twice.
[[nodiscard]] bool AddStopListener(StopListener listener);
void RemoveStopListener(StopListener listener);

void NoteExitSaveDone();
bool IsExitSaveDone();

// No request and no save at exit again: for a process that runs one game after another (the
// tests), never while a game runs.
void ForgetStopRequests();

// The highest level of the engine's log lines that reach standard output (0: none), for the
// line that says why the program was ended without waiting: written from a signal handler,
// it cannot go through the engine's log, which belongs to the main thread.
void SetStopLogLevel(int level);
int StopLogLevel();
