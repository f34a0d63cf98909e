// A native library that starts programs as games' own libraries and the runtimes inside them
// do: through the C library's functions (the program's system() or the C library's own, looked
// up past it as foreign-function layers do), by fork, vfork or clone and exec, from its call and
// from threads of its own, some of which run on after the call; and one whose calls are slow.
// What it returns is not given back (no Delete).
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <future>
#include <string>
#include <thread>

extern char** environ;

namespace {

void CopyFile(const char* from, const std::string& to) {
    const int in = open(from, O_RDONLY);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[4096];
    ssize_t count;
    while (in >= 0 && out >= 0 && (count = read(in, buffer, sizeof buffer)) > 0)
        (void)!write(out, buffer, static_cast<size_t>(count));
    if (in >= 0) close(in);
    if (out >= 0) close(out);
}

using SystemFunction = int (*)(const char*);

int Reap(pid_t child) {
    int status = 0;
    if (child < 0) return -1;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

constexpr char kShell[] = "/bin/sh";

// The arguments of `sh -c COMMAND`.
struct ShellArguments {
    explicit ShellArguments(const char* command)
        : argv{const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr} {}
    char* argv[4];
};

int CloneChild(void* command) {
    ShellArguments shell(static_cast<const char*>(command));
    execv(kShell, shell.argv);
    _exit(127);
}

// Runs `command` through /bin/sh -c, started the way `way` names, and waits for it.
int RunBy(const std::string& way, const char* command) {
    ShellArguments shell(command);
    if (way == "system") return std::system(command);
    if (way == "libc_next" || way == "libc_open") {
        // As a foreign-function layer finds the C library's own function, past the program's.
        void* where = way == "libc_next" ? RTLD_NEXT : dlopen("libc.so.6", RTLD_NOW | RTLD_LOCAL);
        const auto next = reinterpret_cast<SystemFunction>(dlsym(where, "system"));
        return next ? next(command) : -1;
    }
    if (way == "popen") {
        FILE* pipe = popen(command, "r");
        if (pipe == nullptr) return -1;
        char buffer[256];
        while (std::fread(buffer, 1, sizeof buffer, pipe) > 0) {
        }
        return pclose(pipe);
    }
    if (way == "posix_spawn" || way == "posix_spawnp") {
        pid_t child = -1;
        const int error = way == "posix_spawn"
                              ? posix_spawn(&child, kShell, nullptr, nullptr, shell.argv, environ)
                              : posix_spawnp(&child, "sh", nullptr, nullptr, shell.argv, environ);
        return error == 0 ? Reap(child) : -1;
    }
    if (way == "fork" || way == "vfork") {
        const pid_t child = way == "fork" ? fork() : vfork();
        if (child == 0) {
            execv(kShell, shell.argv);
            _exit(127);
        }
        return Reap(child);
    }
    if (way == "clone") {
        static thread_local char stack[64 * 1024];
        const pid_t child = clone(CloneChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD,
                                  const_cast<char*>(command));
        return Reap(child);
    }
    return -1;
}

// "WAY COMMAND" split at its first blank.
std::pair<std::string, std::string> WayAndCommand(const char* parameter) {
    const std::string text(parameter);
    const size_t blank = text.find(' ');
    if (blank == std::string::npos) return {text, ""};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

#if defined(__x86_64__)
// The first posix_spawn of the C library, which a library built against an old one is bound
// to: a file without "#!" that exec refuses is run by the shell.
__asm__(".symver OldPosixSpawn, posix_spawn@GLIBC_2.2.5");
extern "C" int OldPosixSpawn(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                             char* const[], char* const[]);
#endif

} // namespace

extern "C" {

// Runs the command through the shell and waits for it.
const char* System(const char* command) {
    (void)!std::system(command);
    return nullptr;
}

// "WAY COMMAND": runs COMMAND through /bin/sh -c, started by WAY (system, libc_next, libc_open,
// popen, posix_spawn, posix_spawnp, fork, vfork, clone), from the call, and waits for it.
const char* Start(const char* parameter) {
    const auto [way, command] = WayAndCommand(parameter);
    (void)RunBy(way, command.c_str());
    return nullptr;
}

// As Start, from a thread of the library's own that the call starts and waits for.
const char* StartInThread(const char* parameter) {
    const auto started = WayAndCommand(parameter);
    std::thread([&started] { (void)RunBy(started.first, started.second.c_str()); }).join();
    return nullptr;
}

// As Start, from a thread of the library's own that runs on after the call, which returns at
// once.
const char* Background(const char* parameter) {
    std::thread([started = WayAndCommand(parameter)] {
        (void)RunBy(started.first, started.second.c_str());
    }).detach();
    return nullptr;
}

// Returns at once, leaving a thread of the library's own that waits (up to a minute) for the
// file FOLDER/executing, then starts a program each way but the C library's own system(), each
// copying its signal mask and ignored signals to FOLDER/while_WAY.txt, and then makes
// FOLDER/done.
const char* ProbeWhile(const char* folder) {
    std::thread([base = std::string(folder)] {
        for (int i = 0; i < 1200 && access((base + "/executing").c_str(), F_OK) != 0; ++i)
            usleep(50000);
        for (const char* way : {"system", "popen", "posix_spawn", "fork", "vfork", "clone"}) {
            const std::string probe =
                "exec grep -E '^Sig(Blk|Ign):' /proc/self/status >'" + base + "/while_" + way + ".txt'";
            (void)RunBy(way, probe.c_str());
        }
        close(open((base + "/done").c_str(), O_WRONLY | O_CREAT, 0644));
    }).detach();
    return nullptr;
}

// Runs the file named, which has no "#!" line, through posix_spawn as a library bound to the C
// library's first version of it does. Nothing happens elsewhere than on x86-64.
const char* SpawnAsOfOld(const char* path) {
#if defined(__x86_64__)
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t child = -1;
    if (OldPosixSpawn(&child, path, nullptr, nullptr, argv, environ) == 0) (void)Reap(child);
#else
    (void)path;
#endif
    return nullptr;
}

// Forks a child that copies its own /proc/self/status (its signal mask and answers among it) to
// the file named and ends, and waits for it.
const char* Fork(const char* path) {
    const pid_t child = fork();
    if (child == 0) {
        CopyFile("/proc/self/status", path);
        _exit(0);
    }
    if (child > 0) waitpid(child, nullptr, 0);
    return nullptr;
}

// Starts a worker thread of the library's own, as libraries do for their waits, and returns once
// it has copied its own status (its signal mask) to FOLDER/thread.txt and started a program
// through system() that copies its status to FOLDER/thread_program.txt. The thread then waits in
// poll() for good, adding a line to FOLDER/eintr.txt each time a signal cuts a wait short.
const char* StartThread(const char* folder) {
    const std::string base(folder);
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    std::thread([base, &ready] {
        CopyFile("/proc/thread-self/status", base + "/thread.txt");
        const std::string probe =
            "exec grep -E '^Sig(Blk|Ign):' /proc/self/status >'" + base + "/thread_program.txt'";
        (void)!std::system(probe.c_str());
        ready.set_value();
        for (;;) {
            if (poll(nullptr, 0, 1000) == -1 && errno == EINTR) {
                const int out = open((base + "/eintr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                (void)!write(out, "EINTR\n", 6);
                close(out);
            }
        }
    }).detach();
    started.wait();
    return nullptr;
}

// Sleeps the milliseconds given, as a slow call does (a lookup on a network, a large file), to
// the end whatever signal comes meanwhile.
const char* Nap(const char* milliseconds) {
    const long total = std::strtol(milliseconds, nullptr, 10);
    timespec left{total / 1000, (total % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return nullptr;
}

// Starts a thread of the library's own that runs on for good, whatever the game does: "sleep"
// naps a millisecond at a time, "busy" spins without a call, "popen" starts `true` through
// popen() again and again. Returns at once.
const char* RunOn(const char* how) {
    const int kind = std::strcmp(how, "sleep") == 0 ? 1 : std::strcmp(how, "popen") == 0 ? 2 : 0;
    std::thread([kind] {
        volatile unsigned long turns = 0;
        for (;;) {
            if (kind == 1) {
                usleep(1000);
            } else if (kind == 2) {
                if (FILE* pipe = popen("true", "r")) pclose(pipe);
            }
            turns = turns + 1;
        }
    }).detach();
    return nullptr;
}
}
