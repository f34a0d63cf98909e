// A native library that uses signals as libraries do for their own ends: a timer on the first
// real-time signal, answered by a handler of its own or by a thread that waits for it; and that
// calls system() as C code does: from a thread again and again, from a thread that is cancelled
// while it waits, with a time limit that jumps out of it from a SIGALRM handler; and that sets
// signals to be ignored before it starts a program, as nohup-like helpers do. Each method takes
// a folder and leaves its traces there; what it returns is not given back (no Delete).
#include <fcntl.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The file of each timer tick, appended to from the handler or the waiting thread.
int ticks = -1;

void Tick() { (void)!write(ticks, "t", 1); }

void OnTimer(int) {
    const int saved = errno;
    Tick();
    errno = saved;
}

void OpenTicks(const std::string& folder) {
    ticks = open((folder + "/ticks").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// A timer every 100 ms on SIGRTMIN, sent to the process (`thread` 0) or to one thread.
void StartTimer(pid_t thread) {
    sigevent event{};
    event.sigev_signo = SIGRTMIN;
    if (thread != 0) {
        event.sigev_notify = SIGEV_THREAD_ID;
        event._sigev_un._tid = thread;
    } else {
        event.sigev_notify = SIGEV_SIGNAL;
    }
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return;
    const itimerspec every{{0, 100'000'000}, {0, 100'000'000}};
    timer_settime(timer, 0, &every, nullptr);
}

void WriteFile(const std::string& path, const std::string& text) {
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    (void)!write(out, text.data(), text.size());
    close(out);
}

// Waits (up to a minute) until the file exists.
bool AwaitFile(const std::string& path) {
    for (int i = 0; i < 1200; ++i) {
        if (access(path.c_str(), F_OK) == 0) return true;
        usleep(50000);
    }
    return false;
}

// A shell that writes its process number to FOLDER/child.pid and becomes a program that runs on.
std::string RunsOn(const std::string& folder) {
    return "echo $$ >'" + folder + "/child.pid'; exec sleep 300";
}

sigjmp_buf timeLimit;

void OnTimeLimit(int) { siglongjmp(timeLimit, 1); }

struct sigaction CatchTimeLimit() {
    struct sigaction limit {
    }, was{};
    limit.sa_handler = OnTimeLimit;
    sigemptyset(&limit.sa_mask);
    sigaction(SIGALRM, &limit, &was);
    return was;
}

} // namespace

extern "C" {

// Answers SIGRTMIN with a handler of its own and starts a timer that sends it to the process.
const char* TimerWithHandler(const char* folder) {
    OpenTicks(folder);
    struct sigaction tick {};
    tick.sa_handler = OnTimer;
    tick.sa_flags = SA_RESTART;
    sigemptyset(&tick.sa_mask);
    sigaction(SIGRTMIN, &tick, nullptr);
    StartTimer(0);
    return nullptr;
}

// Starts a thread that blocks SIGRTMIN and takes it with sigwait, and a timer that sends it to
// that thread.
const char* TimerWithWaitingThread(const char* folder) {
    OpenTicks(folder);
    pid_t waiting = 0;
    std::thread([&waiting] {
        sigset_t timer;
        sigemptyset(&timer);
        sigaddset(&timer, SIGRTMIN);
        pthread_sigmask(SIG_BLOCK, &timer, nullptr);
        __atomic_store_n(&waiting, static_cast<pid_t>(syscall(SYS_gettid)), __ATOMIC_SEQ_CST);
        for (int signal = 0;;)
            if (sigwait(&timer, &signal) == 0) Tick();
    }).detach();
    while (__atomic_load_n(&waiting, __ATOMIC_SEQ_CST) == 0)
        usleep(1000);
    StartTimer(waiting);
    return nullptr;
}

// Starts a thread that runs `true` through system() every 300 ms for good.
const char* ShellsFromThread(const char*) {
    std::thread([] {
        for (;;) {
            (void)!std::system("true");
            usleep(300'000);
        }
    }).detach();
    return nullptr;
}

// Starts a thread whose system() runs a program that runs on, cancels the thread once the
// program is there, and returns.
const char* CancelWhileWaiting(const char* folder) {
    const std::string base(folder);
    pthread_t thread;
    auto* command = new std::string(RunsOn(base));
    const auto run = [](void* text) -> void* {
        (void)!std::system(static_cast<std::string*>(text)->c_str());
        return nullptr;
    };
    if (pthread_create(&thread, nullptr, run, command) != 0) return nullptr;
    if (AwaitFile(base + "/child.pid")) usleep(100'000);
    pthread_cancel(thread);
    pthread_join(thread, nullptr);
    delete command;
    return nullptr;
}

// Runs a program that runs on through system() with a time limit of a second, which a SIGALRM
// handler keeps by jumping out of the wait, then returns.
const char* JumpOutOfWait(const char* folder) {
    const std::string command = RunsOn(folder);
    const struct sigaction was = CatchTimeLimit();
    if (sigsetjmp(timeLimit, 1) == 0) {
        alarm(1);
        (void)!std::system(command.c_str());
    }
    alarm(0);
    sigaction(SIGALRM, &was, nullptr);
    return nullptr;
}

// As JumpOutOfWait, on a thread of the library's own that the call signals itself once the
// program runs; the thread then runs `true` through system(), makes FOLDER/jumped and stays.
const char* JumpOutOfWaitInThread(const char* folder) {
    static std::string base;
    base = folder;
    const struct sigaction was = CatchTimeLimit();
    pthread_t thread;
    const auto run = [](void*) -> void* {
        if (sigsetjmp(timeLimit, 1) == 0) (void)!std::system(RunsOn(base).c_str());
        (void)!std::system("true");
        WriteFile(base + "/jumped", "");
        for (;;)
            pause();
    };
    if (pthread_create(&thread, nullptr, run, nullptr) != 0) return nullptr;
    pthread_detach(thread);
    if (AwaitFile(base + "/child.pid")) usleep(100'000);
    pthread_kill(thread, SIGALRM);
    (void)AwaitFile(base + "/jumped");
    sigaction(SIGALRM, &was, nullptr);
    return nullptr;
}

// Sets errno, runs `true` through system() and writes errno as it is after to FOLDER/errno.txt.
const char* ErrnoAfterSystem(const char* folder) {
    errno = EDOM;
    (void)!std::system("true");
    WriteFile(std::string(folder) + "/errno.txt", std::to_string(errno));
    return nullptr;
}

// Ignores SIGHUP and SIGUSR1, as a nohup-like helper does, runs a program through system() that
// writes its ignored signals to FOLDER/ignored.txt, then answers both as before.
const char* IgnoreThenRun(const char* folder) {
    struct sigaction ignore {
    }, hangUp{}, user{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGHUP, &ignore, &hangUp);
    sigaction(SIGUSR1, &ignore, &user);
    const std::string command =
        "exec grep '^SigIgn:' /proc/self/status >'" + std::string(folder) + "/ignored.txt'";
    (void)!std::system(command.c_str());
    sigaction(SIGHUP, &hangUp, nullptr);
    sigaction(SIGUSR1, &user, nullptr);
    return nullptr;
}
}
