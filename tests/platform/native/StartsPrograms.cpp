// A native library that starts programs as games' own libraries do: through the C library's
// system(), and by forking a child of its own. What it returns is not given back (no Delete).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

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
        const int in = open("/proc/self/status", O_RDONLY);
        const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[4096];
        ssize_t count;
        while (in >= 0 && out >= 0 && (count = read(in, buffer, sizeof buffer)) > 0)
            (void)!write(out, buffer, static_cast<size_t>(count));
        _exit(0);
    }
    if (child > 0) waitpid(child, nullptr, 0);
    return nullptr;
}
}
