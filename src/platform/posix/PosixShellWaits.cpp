#include "platform/posix/PosixShellWaits.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "core/StopRequest.h"
#include "platform/posix/PosixStopSignals.h"

extern char** environ;

namespace {

// A shell that system() waits for, one slot a call. The slot is taken before the shell starts
// and given back once the shell is reaped, or by EndAbandonedShellWaits when its thread jumped
// out of the wait. More calls at once than there are slots wait without one: a Ctrl+C that
// reaches their shells reaches the game as well.
struct ShellSlot {
    std::atomic<pid_t> pid{0}; // 0: free; kStarting: taken, the shell not started yet
    std::atomic<pthread_t> owner{0};
    // When the shell was first seen ended while nobody had reaped it yet (0: not seen so).
    std::atomic<int64_t> seenEndedNs{0};
    // The calling thread's SIGCHLD before the call blocked it.
    bool childSignalWasBlocked = false;
};
constexpr pid_t kStarting = -1;
ShellSlot slots[32];

// When a shell last ended of SIGINT, and of SIGQUIT.
std::atomic<int64_t> lastEndedOfInterrupt{0};
std::atomic<int64_t> lastEndedOfQuit{0};
std::atomic<bool> quitCaught{false};

std::atomic<int64_t>& LastEndedOf(int signal) {
    return signal == SIGINT ? lastEndedOfInterrupt : lastEndedOfQuit;
}

// Whether a shell ended of `signal`: killed by it, or (bash, a shell that did not exec its last
// command) exited with 128 + the signal after its program was killed by it.
bool EndedOf(bool killed, int number, int signal) {
    return killed ? number == signal : number == 128 + signal;
}

bool StatusEndedOf(int status, int signal) {
    if (WIFSIGNALED(status)) return EndedOf(true, WTERMSIG(status), signal);
    return WIFEXITED(status) && EndedOf(false, WEXITSTATUS(status), signal);
}

// Reaps `pid` however long it takes, never as a cancellation point: this runs while a
// cancelled thread unwinds, and where a jump was found.
void ReapNow(pid_t pid) {
    int status = 0;
    while (syscall(SYS_wait4, pid, &status, 0, nullptr) < 0 && errno == EINTR) {
    }
}

void UnblockChildSignal() {
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    pthread_sigmask(SIG_UNBLOCK, &child, nullptr);
}

void Free(ShellSlot& slot) {
    slot.owner.store(0);
    slot.seenEndedNs.store(0);
    slot.pid.store(0);
}

// SIGQUIT, once a shell has been waited for: dropped while the shell has it, else its default
// (the process ends with a core, as it would have).
void OnQuit(int signal) {
    if (ShellHasIt(signal)) return;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    // Taken as this handler returns, with the default.
    raise(signal);
}

// Caught rather than ignored: a program that another thread starts meanwhile gets a caught
// signal back at its default, an ignored one would stay ignored there. Only a SIGQUIT at its
// default is taken over: one that someone ignores or answers is theirs.
void CatchQuit() {
    if (quitCaught.load()) return;
    struct sigaction now {};
    if (sigaction(SIGQUIT, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 ||
        now.sa_handler != SIG_DFL)
        return;
    struct sigaction drop {};
    drop.sa_handler = OnQuit;
    drop.sa_flags = SA_RESTART;
    sigemptyset(&drop.sa_mask);
    quitCaught.store(sigaction(SIGQUIT, &drop, nullptr) == 0);
}

// Ends this thread's abandoned waits when the thread itself ends.
struct ThreadShells {
    ~ThreadShells() { EndAbandonedShellWaits(); }
};

// One call's wait: its slot, SIGCHLD blocked in the thread (the shell is reaped here, not by a
// handler of SIGCHLD that this thread could run), and the shell killed and reaped if the call
// is cancelled while it waits.
class CShellWait {
public:
    CShellWait() {
        static thread_local ThreadShells onThreadEnd;
        (void)onThreadEnd;
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &child, &before);
        for (ShellSlot& candidate : slots) {
            pid_t free = 0;
            if (!candidate.pid.compare_exchange_strong(free, kStarting)) continue;
            slot = &candidate;
            slot->childSignalWasBlocked = sigismember(&before, SIGCHLD) == 1;
            slot->owner.store(pthread_self());
            break;
        }
        CatchQuit();
    }

    ~CShellWait() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            ReapNow(pid);
        }
        if (slot) Free(*slot);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    CShellWait(const CShellWait&) = delete;
    CShellWait& operator=(const CShellWait&) = delete;

    // Waits for the shell and sets `status`; true when someone else reaped it (errno ECHILD). A
    // cancellation point.
    [[nodiscard]] bool WaitFor(pid_t shell, int& status) {
        pid = shell;
        if (slot) slot->pid.store(shell);
        // How the shell ended is read, and kept, before it is reaped: a handler on another
        // thread that finds it reaped already then finds how it ended (ShellHasIt).
        siginfo_t info{};
        while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0)
            if (errno != EINTR) {
                reaped = true;
                return true;
            }
        status = info.si_code == CLD_EXITED ? (info.si_status & 0xff) << 8
                                            : info.si_status | (info.si_code == CLD_DUMPED ? WCOREFLAG : 0);
        for (const int signal : {SIGINT, SIGQUIT})
            if (StatusEndedOf(status, signal)) LastEndedOf(signal).store(MonotonicNanoseconds());
        ReapNow(pid);
        reaped = true;
        return false;
    }

private:
    ShellSlot* slot = nullptr;
    sigset_t before;
    pid_t pid = 0;
    bool reaped = false;
};

} // namespace

bool ShellHasIt(int signal) {
    const int64_t now = MonotonicNanoseconds();
    for (ShellSlot& slot : slots) {
        const pid_t pid = slot.pid.load();
        if (pid == 0) continue;
        // A shell on its way: its thread may not have its number yet while it already runs and
        // takes the same Ctrl+C. POSIX drops the signal from the start of the call anyway.
        if (pid == kStarting) return true;
        siginfo_t info{};
        // The system call itself: the C library's waitid is a cancellation point, and this runs
        // in a signal handler. Reaped already: how it ended is kept by then (below).
        if (syscall(SYS_waitid, P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT, nullptr) != 0) continue;
        if (info.si_pid == 0) return true; // still running, and waited for
        // Ended, and reaped a moment later by its waiting thread, unless that thread jumped away:
        // how it ended counts for a second from when it was first seen so.
        int64_t seen = 0;
        if (slot.seenEndedNs.compare_exchange_strong(seen, now)) seen = now;
        const bool killed = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        if (EndedOf(killed, info.si_status, signal) && now - seen < kOneWishNanoseconds) return true;
    }
    // After the shells: a shell is reaped only once how it ended is kept here.
    const int64_t ended = LastEndedOf(signal).load();
    return ended != 0 && now - ended < kOneWishNanoseconds;
}

void EndAbandonedShellWaits() {
    const pthread_t self = pthread_self();
    for (ShellSlot& slot : slots) {
        if (!pthread_equal(slot.owner.load(), self)) continue;
        const pid_t pid = slot.pid.load();
        if (pid > 0) {
            kill(pid, SIGKILL);
            ReapNow(pid);
        }
        if (!slot.childSignalWasBlocked) UnblockChildSignal();
        Free(slot);
    }
}

extern "C" [[gnu::visibility("default")]] int system(const char* command) {
    static constexpr const char* kShell = "/bin/sh";
    const int savedErrno = errno;
    // Whether there is a shell at all.
    if (command == nullptr) {
        const int found = access(kShell, X_OK) == 0 ? 1 : 0;
        errno = savedErrno;
        return found;
    }
    EndAbandonedShellWaits();

    // What a library ignores now, the shell ignores too, as after the C library's system().
    sigset_t handedOn;
    sigemptyset(&handedOn);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGINT || signal == SIGQUIT) continue;
        struct sigaction now {};
        if (sigaction(signal, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
            now.sa_handler == SIG_IGN)
            sigaddset(&handedOn, signal);
    }
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) return -1;
    StartAsTheEngineStarted(attributes, &handedOn);

    CShellWait wait;
    char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("--"),
                          const_cast<char*>(command), nullptr};
    pid_t pid = 0;
    int status = 0;
    const bool started = posix_spawn(&pid, kShell, nullptr, &attributes, argv, environ) == 0;
    posix_spawnattr_destroy(&attributes);
    if (!started) {
        // As a shell that could not run its command would end.
        status = 127 << 8;
    } else {
        if (wait.WaitFor(pid, status)) return -1;
    }
    // The shell's start writes errno in the child, whose memory is this process's until it runs
    // the shell.
    errno = savedErrno;
    return status;
}
