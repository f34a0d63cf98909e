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

pthread_t mainThread;
int deadlineSignal = 0;
timer_t deadline;
bool haveDeadline = false;
// The deadline's state, changed only with the signals that change it blocked (UpdateDeadline).
bool deadlineStarted = false;
bool deadlinePaused = false;
timespec deadlineLeft{};

// Async-signal-safe: no allocation, no stdio, no lock of the engine's log.
void WriteStopLine(int level, const char* line) {
    if (StopLogLevel() < level) return;
    // Standard output may be a pipe that nobody reads: the program ends whether the line goes
    // or not.
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 1000) != 1 || (out.revents & POLLOUT) == 0) return;
    (void)!write(STDOUT_FILENO, line, std::strlen(line));
}

const char* LineFor(const StopLines& lines) {
    switch (ExitSaveState()) {
    case ExitSave::WRITING: return lines.writing;
    case ExitSave::WRITTEN: return lines.written;
    case ExitSave::FAILED: return lines.failed;
    case ExitSave::NOT_BEGUN: break;
    }
    return lines.notBegun;
}

[[noreturn]] void EndWithoutWaiting(bool again) {
    if (again) {
        WriteStopLine(2, LineFor(kAgain));
    } else {
        WriteStopLine(1, LineFor(kLate));
    }
    _exit(kExitEndedAnyway);
}

void SetDeadline(const timespec& after) {
    itimerspec when{};
    when.it_value = after;
    timer_settime(deadline, 0, &when, nullptr);
}

// Starts the deadline at the first request, holds it while the engine writes its save at
// exit and lets it run on with what was left afterwards. The signals that call this are
// blocked meanwhile, so it is never entered twice on one thread.
void UpdateDeadline() {
    if (!haveDeadline || StopRequestCount() == 0) return;
    sigset_t blocked, was;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, deadlineSignal);
    pthread_sigmask(SIG_BLOCK, &blocked, &was);
    const bool writing = ExitSaveState() == ExitSave::WRITING;
    if (!deadlineStarted) {
        deadlineStarted = true;
        deadlineLeft = {kStopGraceSeconds, 0};
        deadlinePaused = writing;
        if (!writing) SetDeadline(deadlineLeft);
    } else if (writing && !deadlinePaused) {
        itimerspec now{};
        timer_gettime(deadline, &now);
        SetDeadline({0, 0});
        deadlineLeft = now.it_value;
        // Run out already (its signal waits, or was let pass while writing): it ends the
        // program as soon as the writing is done.
        if (deadlineLeft.tv_sec == 0 && deadlineLeft.tv_nsec == 0) deadlineLeft.tv_nsec = 1;
        deadlinePaused = true;
    } else if (!writing && deadlinePaused) {
        deadlinePaused = false;
        SetDeadline(deadlineLeft);
    }
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

void OnStopEvent(StopEvent event) {
    if (event == StopEvent::REQUEST && StopSignalCount() >= 2) EndWithoutWaiting(true);
    UpdateDeadline();
}

void OnTerminationSignal(int signal) {
    const int savedErrno = errno;
    if (pthread_equal(pthread_self(), mainThread)) {
        (void)NoteStopRequest(StopSource::SIGNAL);
    } else {
        // The main thread runs the game: a request that hooks its Lua must be made there.
        pthread_kill(mainThread, signal);
    }
    errno = savedErrno;
}

void OnDeadline(int) {
    // The engine's own writing is never cut short: the deadline is held until it is done.
    if (ExitSaveState() == ExitSave::WRITING) return;
    EndWithoutWaiting(false);
}

} // namespace

void InstallPosixStopSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    mainThread = pthread_self();

    // A signal of the real-time range, which no library takes for its own alarms.
    deadlineSignal = SIGRTMIN;
    struct sigaction onDeadline {};
    onDeadline.sa_handler = OnDeadline;
    sigemptyset(&onDeadline.sa_mask);
    sigaddset(&onDeadline.sa_mask, SIGTERM);
    sigaddset(&onDeadline.sa_mask, SIGINT);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = deadlineSignal;
    haveDeadline = sigaction(deadlineSignal, &onDeadline, nullptr) == 0 &&
                   timer_create(CLOCK_MONOTONIC, &event, &deadline) == 0;
    // Without a deadline a second signal still ends the program.
    (void)AddStopListener(OnStopEvent);

    struct sigaction onSignal {};
    onSignal.sa_handler = OnTerminationSignal;
    // Blocking calls of the game go on as before; the request is noted, and what waits on it
    // looks.
    onSignal.sa_flags = SA_RESTART;
    sigemptyset(&onSignal.sa_mask);
    sigaddset(&onSignal.sa_mask, SIGTERM);
    sigaddset(&onSignal.sa_mask, SIGINT);
    sigaddset(&onSignal.sa_mask, deadlineSignal);
    for (const int signal : {SIGTERM, SIGINT}) {
        struct sigaction was {};
        if (sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        sigaction(signal, &onSignal, nullptr);
    }
}
