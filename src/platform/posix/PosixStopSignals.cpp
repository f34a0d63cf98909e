#include "platform/posix/PosixStopSignals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/StopRequest.h"
#include "shell/RunGame.h"

namespace {

static_assert(kStopGraceSeconds == 5, "the lines below name the grace period");
// Whether the game had written what it saves at exit decides what the end cost.
constexpr const char* kLateUnsaved =
    "ゲームの終了が求められてから5秒たっても終わらないため、終了時のセーブをせずに打ち切りました\n";
constexpr const char* kLateSaved =
    "ゲームの終了が求められてから5秒たっても終了処理が終わらないため、打ち切りました\n";
constexpr const char* kAgainUnsaved =
    "ゲームの終了が再び求められたため、終了時のセーブをせずに打ち切りました\n";
constexpr const char* kAgainSaved = "ゲームの終了が再び求められたため、終了処理を打ち切りました\n";

pthread_t mainThread;
timer_t deadline;
bool haveDeadline = false;

// Async-signal-safe: no allocation, no stdio, no lock of the engine's log.
void WriteStopLine(int level, const char* line) {
    if (StopLogLevel() < level) return;
    // Standard output may be a pipe that nobody reads: the program ends whether the line goes
    // or not.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 1000) != 1 || (out.revents & POLLOUT) == 0) return;
    (void)!write(STDOUT_FILENO, line, std::strlen(line));
}

[[noreturn]] void EndWithoutWaiting(bool again) {
    const bool saved = IsExitSaveDone();
    if (again) {
        WriteStopLine(2, saved ? kAgainSaved : kAgainUnsaved);
    } else {
        WriteStopLine(1, saved ? kLateSaved : kLateUnsaved);
    }
    _exit(kExitEndedAnyway);
}

void OnStopRequest(int requests) {
    if (requests >= 2) EndWithoutWaiting(true);
    if (requests == 1 && haveDeadline) {
        itimerspec when{};
        when.it_value.tv_sec = kStopGraceSeconds;
        timer_settime(deadline, 0, &when, nullptr);
    }
}

void OnTerminationSignal(int signal) {
    const int savedErrno = errno;
    if (pthread_equal(pthread_self(), mainThread)) {
        (void)NoteStopRequest();
    } else {
        // The main thread runs the game: a request that hooks its Lua must be made there.
        pthread_kill(mainThread, signal);
    }
    errno = savedErrno;
}

void OnDeadline(int) { EndWithoutWaiting(false); }

} // namespace

void InstallPosixStopSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    mainThread = pthread_self();

    // A signal of the real-time range, which no library takes for its own alarms.
    const int deadlineSignal = SIGRTMIN;
    struct sigaction onDeadline {};
    onDeadline.sa_handler = OnDeadline;
    sigemptyset(&onDeadline.sa_mask);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = deadlineSignal;
    haveDeadline = sigaction(deadlineSignal, &onDeadline, nullptr) == 0 &&
                   timer_create(CLOCK_MONOTONIC, &event, &deadline) == 0;
    // Without a deadline a second request still ends the program.
    (void)AddStopListener(OnStopRequest);

    struct sigaction onSignal {};
    onSignal.sa_handler = OnTerminationSignal;
    // Blocking calls of the game go on as before; the request is noted, and what waits on it
    // looks.
    onSignal.sa_flags = SA_RESTART;
    sigemptyset(&onSignal.sa_mask);
    sigaddset(&onSignal.sa_mask, SIGTERM);
    sigaddset(&onSignal.sa_mask, SIGINT);
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(signal, &onSignal, nullptr);
    }
}
