#include "platform/posix/PosixStopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/StartingProgram.h"
#include "core/StopRequest.h"
#include "platform/posix/PosixShellWaits.h"
#include "shell/RunGame.h"

namespace {

static_assert(kStopGraceSeconds == 5, "the lines below name the grace period");

// What the end cost, by how far the save at exit had come. The deadline never passes while
// the engine writes (it waits for the disk), so only a second request meets a save half done.
struct StopLines {
    const char* notBegun;
    const char* writing;
    const char* written;
    const char* failed;
};
constexpr StopLines kLate = {
    "ゲームの終了が求められてから5秒たっても終わらないため、終了時のセーブをせずに打ち切りました\n",
    "ゲームの終了が求められてから5秒たっても終わらないため、終了時のセーブを書き終える前に打ち切りました\n",
    "ゲームの終了が求められてから5秒たっても終了処理が終わらないため、打ち切りました。終了時のセーブは書き込"
    "み"
    "ました\n",
    "ゲームの終了が求められてから5秒たっても終了処理が終わらないため、打ち切りました。終了時のセーブは書き込"
    "め"
    "ませんでした\n",
};
constexpr StopLines kAgain = {
    "ゲームの終了が再び求められたため、終了時のセーブをせずに打ち切りました\n",
    "ゲームの終了が再び求められたため、終了時のセーブを書き終える前に打ち切りました\n",
    "ゲームの終了が再び求められたため、終了処理を打ち切りました。終了時のセーブは書き込みました\n",
    "ゲームの終了が再び求められたため、終了処理を打ち切りました。終了時のセーブは書き込めませんでした\n",
};

// A reader that does not read must not hold the end: each line gets this long to go out, and
// both together stay within a second.
constexpr int kLineWaitMs = 400;

// What goes through the stop thread's pipe.
constexpr char kWake = 'w';     // look again: a request, or the engine's writing began or ended
constexpr char kRequest = 'r';  // the first termination signal
constexpr char kAskAgain = 'a'; // a SIGTERM or SIGINT that asks again (JudgeStopSignal)

// SIGTERM, SIGINT and SIGHUP, less those ignored at start-up.
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
sigset_t stopSignals;
int pipeRead = -1;
int pipeWrite = -1;
std::atomic<bool> haveStopThread{false};
// Set once the stop thread has taken a signal: the deadline runs, and each change of the
// engine's writing must reach it.
std::atomic<bool> signalTaken{false};
// The signals whose answers the engine (or a library of the game's, or the C library while a
// program runs) may change, and what they were at start-up: what a started program gets back.
constexpr int kKeptSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
struct sigaction keptAtStart[std::size(kKeptSignals)];
// Every signal that was ignored at start-up.
sigset_t startIgnored;

void Send(char what) {
    const int saved = errno;
    // A full pipe already holds a wake-up for the stop thread.
    (void)!write(pipeWrite, &what, 1);
    errno = saved;
}

// Async-signal-safe: no allocation, no stdio, no lock of the engine's log. Gives up on a
// descriptor that does not take the text in time.
void WriteWithin(int fd, const char* text, size_t size) {
    while (size > 0) {
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, kLineWaitMs) != 1 || (out.revents & POLLOUT) == 0) return;
        const ssize_t written = write(fd, text, size);
        if (written <= 0) return;
        text += written;
        size -= static_cast<size_t>(written);
    }
}

const char* LineFor(const StopLines& lines, ExitSave state) {
    switch (state) {
    case ExitSave::WRITING: return lines.writing;
    case ExitSave::WRITTEN: return lines.written;
    case ExitSave::FAILED: return lines.failed;
    case ExitSave::NOT_BEGUN: break;
    }
    return lines.notBegun;
}

[[noreturn]] void EndWithoutWaiting(bool again) {
    // Nothing interrupts the last lines.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // A file renamed into place this moment is told as written once its writer has said so.
    const timespec millisecond{0, 1000000};
    for (int waited = 0; RenamingIntoPlace() && waited < kMaxRenameWaitMilliseconds; ++waited)
        nanosleep(&millisecond, nullptr);
    ExitSave state = ExitSaveState();
    const CutExitSave* cut = TakeCutExitSave();
    // Every file renamed into place while the folder is still flushed: written, as far as
    // the files go.
    if (state == ExitSave::WRITING && cut && !cut->pending)
        state = cut->again.empty() ? ExitSave::WRITTEN : ExitSave::FAILED;
    // What the end cost the player is told whatever the game logs.
    if (cut && (state == ExitSave::NOT_BEGUN || state == ExitSave::WRITING)) {
        const std::string& line = again ? cut->again : cut->late;
        if (!line.empty()) WriteWithin(STDERR_FILENO, line.data(), line.size());
    }
    // Why the game ended: at level 2 for a second signal (the player chose it), at level 1
    // for the deadline (the script did not end).
    if (StopLogLevel() >= (again ? 2 : 1)) {
        const char* text = LineFor(again ? kAgain : kLate, state);
        WriteWithin(STDOUT_FILENO, text, std::strlen(text));
    }
    _exit(kExitEndedAnyway);
}

// The write that passed the file size limit returns EFBIG, the one into a closed pipe or
// socket EPIPE; nothing else is to be done.
void OnFailedWrite(int) {}

// Judged here, as the signal is taken, whichever thread takes it (the stop thread, or one that
// starts a program): its time is when it came, not when the stop thread gets to it.
void OnTerminationSignal(int signal) {
    const int saved = errno;
    // The program that system() waits for has it alone (Ctrl+C in the terminal reaches both).
    if (signal == SIGINT && ShellHasIt(SIGINT)) return;
    switch (JudgeStopSignal(MonotonicNanoseconds(), signal == SIGHUP)) {
    case StopSignalVerdict::FIRST:
        if (haveStopThread)
            Send(kRequest);
        else
            (void)NoteStopRequest(StopSource::SIGNAL);
        break;
    case StopSignalVerdict::AGAIN:
        if (haveStopThread)
            Send(kAskAgain);
        else
            EndWithoutWaiting(true);
        break;
    case StopSignalVerdict::SAME_WISH:
    case StopSignalVerdict::HUNG_UP: break;
    }
    errno = saved;
}

void OnStopEvent(StopEvent event) {
    if (!haveStopThread || event == StopEvent::EXIT_SAVE) return;
    // Before any request no deadline runs, and the engine's writing is none of its business.
    if (event == StopEvent::REQUEST || signalTaken.load() || StopRequestCount() > 0) Send(kWake);
}

// Takes what waits in the pipe: the first signal is a request, noted here (its listeners run
// on this thread: the main thread sees the request at its next look, and Lua at its next
// instruction once the C function it runs returns), a signal that asks again ends the program.
void TakeSignals(bool& requested) {
    char taken[64];
    ssize_t count;
    while ((count = read(pipeRead, taken, sizeof taken)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (taken[i] == kWake) continue;
            signalTaken.store(true);
            if (taken[i] == kAskAgain) EndWithoutWaiting(true);
            requested = true;
            (void)NoteStopRequest(StopSource::SIGNAL);
        }
    }
}

// Takes the termination signals and keeps the deadline: started at the first request of
// either kind, held while the engine writes, run on with what it had left afterwards.
void* StopThread(void*) {
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    bool requested = false, started = false, running = false;
    int64_t left = 0, since = 0;
    for (;;) {
        // Before the deadline is looked at: a signal sent before it passed is the one that
        // ends the program, however late this thread gets a core.
        TakeSignals(requested);
        const int64_t now = MonotonicNanoseconds();
        if (!started && (requested || StopRequestCount() > 0)) {
            started = true;
            left = int64_t(kStopGraceSeconds) * 1000000000;
            since = now;
        }
        int timeoutMs = -1;
        if (started) {
            if (running) left -= now - since;
            since = now;
            running = !EngineWriting();
            if (running && left <= 0) EndWithoutWaiting(false);
            if (running) timeoutMs = static_cast<int>((left + 999999) / 1000000);
        }
        pollfd in{pipeRead, POLLIN, 0};
        (void)poll(&in, 1, timeoutMs);
    }
}

// What a program needs to start as the engine was started: no signal blocked, and the answers
// to the kept signals as they were at start-up.
void AsStartedUp() {
    for (size_t i = 0; i < std::size(kKeptSignals); ++i)
        sigaction(kKeptSignals[i], &keptAtStart[i], nullptr);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

// A forked child (SDL's box, a library's helper program) is no part of the engine's end.
void InForkedChild() { AsStartedUp(); }

// Around a program that the C library starts from this thread (core/StartingProgram.h), and
// around a game's native library's code. The answers to signals are the process's, not this
// thread's: they are left as they are, since the C library's own system() ignores SIGINT and
// SIGQUIT for the whole process while it waits, and another thread's program must not undo that.
thread_local sigset_t maskBeforeProgram;

void BeginProgramStart() {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, &maskBeforeProgram);
}

void EndProgramStart() {
    // A library's code that jumped out of a wait in system() is done with it now.
    EndAbandonedShellWaits();
    pthread_sigmask(SIG_SETMASK, &maskBeforeProgram, nullptr);
}

bool IgnoredAtStart(int signal) { return sigismember(&startIgnored, signal) == 1; }

// Installs the engine's answer to a kept signal, unless the signal was ignored at start-up (a
// background job's SIGINT, nohup's SIGHUP), which stays so.
bool Catch(int signal, const struct sigaction& action) {
    if (IgnoredAtStart(signal)) return false;
    return sigaction(signal, &action, nullptr) == 0;
}

bool StartStopThread() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    pipeRead = fds[0];
    pipeWrite = fds[1];
    // The thread starts with every signal blocked and lets in only its own.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &was);
    pthread_attr_t attributes;
    pthread_t thread;
    bool started = false;
    // Before the thread can take a signal.
    haveStopThread.store(true);
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attributes, 256 * 1024);
        started = pthread_create(&thread, &attributes, StopThread, nullptr) == 0;
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    if (!started) {
        haveStopThread.store(false);
        close(pipeRead);
        close(pipeWrite);
        pipeRead = pipeWrite = -1;
    }
    return started;
}

} // namespace

void InstallPosixStopSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    sigemptyset(&startIgnored);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            sigaddset(&startIgnored, signal);
    }
    for (size_t i = 0; i < std::size(kKeptSignals); ++i)
        sigaction(kKeptSignals[i], nullptr, &keptAtStart[i]);

    // A write past the file size limit fails with EFBIG, which the save reports and survives,
    // rather than killing the game with the player's session; a write into a pipe or socket
    // closed at the other end fails with EPIPE rather than killing it. Caught rather than
    // ignored: a caught signal goes back to its default in a program the game starts, an
    // ignored one would stay ignored there.
    struct sigaction failedWrite {};
    failedWrite.sa_handler = OnFailedWrite;
    failedWrite.sa_flags = SA_RESTART;
    sigemptyset(&failedWrite.sa_mask);
    (void)Catch(SIGXFSZ, failedWrite);
    (void)Catch(SIGPIPE, failedWrite);

    sigemptyset(&stopSignals);
    for (const int signal : kTerminationSignals)
        if (!IgnoredAtStart(signal)) sigaddset(&stopSignals, signal);
    pthread_atfork(nullptr, nullptr, InForkedChild);
    SetProgramStartHooks(BeginProgramStart, EndProgramStart);
    (void)AddStopListener(OnStopEvent);

    // Blocked here first, so that no thread takes them before the stop thread is there.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction onSignal {};
    onSignal.sa_handler = OnTerminationSignal;
    // Blocking calls of the game go on as before; the request is noted, and what waits on it
    // looks.
    onSignal.sa_flags = SA_RESTART;
    onSignal.sa_mask = stopSignals;
    for (const int signal : kTerminationSignals)
        (void)Catch(signal, onSignal);
    // Without a stop thread (none could be made) the main thread takes them, as best it can.
    if (!StartStopThread()) pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

void SignalsIgnoredAtStart(sigset_t& ignored) { ignored = startIgnored; }

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void StartAsTheEngineStarted(posix_spawnattr_t& attributes, const sigset_t* handedOn) {
    // A caught signal is set to its default by the exec all the same; an ignored one stays
    // ignored unless it is set here, as every signal but those ignored at start (and those
    // handed on) is. SIGKILL and SIGSTOP have no answer to set.
    sigset_t byDefault, none;
    sigfillset(&byDefault);
    for (int signal = 1; signal < NSIG; ++signal)
        if (IgnoredAtStart(signal) || (handedOn && sigismember(handedOn, signal) == 1))
            sigdelset(&byDefault, signal);
    sigdelset(&byDefault, SIGKILL);
    sigdelset(&byDefault, SIGSTOP);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &byDefault);
    posix_spawnattr_setsigmask(&attributes, &none);
    short flags = 0;
    posix_spawnattr_getflags(&attributes, &flags);
    posix_spawnattr_setflags(&attributes,
                             static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
}
