// A native library that starts programs as games' own libraries do: through the C library's
// system(), by forking a child of its own, and from a thread of its own that runs on after the
// call. What it returns is not given back (no Delete).
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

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

} // namespace

extern "C" {

// Runs the command through the shell and waits for it.
const char* System(const char* command) {
    (void)!std::system(command);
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
}
