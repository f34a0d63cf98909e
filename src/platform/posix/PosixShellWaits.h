#pragma once

// The program's own system(), for the game's Lua (os.execute) and for every library the game
// loads: the program exports it (src/CMakeLists.txt), so that a library's call binds to it
// rather than to the C library's (a Linux stand-in: a Windows program's libraries start
// programs their own way, and nothing there blocks a signal).
//
// The C library's own ignores SIGINT and SIGQUIT for the whole process while it waits, so that a
// program another thread starts meanwhile would begin with them ignored, and starts the shell
// with the mask of the thread that calls it, which for the engine's threads blocks the
// termination signals. This one starts the shell as the engine was started
// (StartAsTheEngineStarted), but for the signals that a library has set to be ignored since,
// which it hands on as the C library's would (SIGINT and SIGQUIT excepted: the C library's own
// system() in another thread may be what ignores them). It keeps SIGINT and SIGQUIT from the
// engine alone, as POSIX asks of a caller that waits for a shell, while they are the wish that
// reached the shell (ShellHasIt): the engine drops them then, and only then.
//
// It behaves as the C library's otherwise: it returns the shell's status (127 as the shell's
// exit when the shell cannot start, -1 when someone else reaped it), leaves errno as it was
// unless it fails, blocks SIGCHLD in the calling thread while it waits, and is a cancellation
// point: a thread cancelled while it waits kills its shell (SIGKILL), reaps it and undoes what
// the call set. A thread that jumps out of the wait (siglongjmp from a handler of SIGALRM, the
// old way to bound a call's time) cannot be followed there; its shell is killed and reaped, and
// what the call set undone, as soon as the same thread calls system() again, returns from a
// native call or ends.
//
// Threading: system() from any thread, ShellHasIt from a signal handler on any thread,
// EndAbandonedShellWaits on the thread whose waits it ends.

// Whether SIGINT or SIGQUIT (`signal`) is the wish that reached a shell that system() waits for,
// rather than the game: a shell is being waited for and has not ended (a SIGINT to the game
// alone then is POSIX's to drop too), or one ended of that signal less than a second ago (the
// thread that takes the Ctrl+C that reached both may get a core only after the shell has ended
// of it). Async-signal-safe.
bool ShellHasIt(int signal);

// Ends the waits of this thread that it left by a jump: kills and reaps their shells, and
// unblocks SIGCHLD again where the call blocked it.
void EndAbandonedShellWaits();
