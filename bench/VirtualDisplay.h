#pragma once

// An X server without a screen (Xvfb) for the measurements that run programs in a real X11
// window: started on a free display number, which it reports itself (-displayfd), and ended
// with the object. It does not reset when its last client leaves, which would refuse the next
// one for a moment. The programs reach it through DISPLAY=Name().

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

class VirtualDisplay {
public:
    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
    explicit VirtualDisplay(const std::string& screen = "1920x1080x24") {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // The server writes its display number to descriptor 3 once it takes connections.
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        std::vector<std::string> words = {"Xvfb", "-displayfd", "3",   "-screen", "0",
                                          screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        const int error = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (error != 0) {
            pid = -1;
            close(ends[0]);
            return;
        }
        std::string number;
        pollfd wait{ends[0], POLLIN, 0};
        // Up to ten seconds for the server to come up.
        while (number.find('\n') == std::string::npos && poll(&wait, 1, 10000) > 0) {
            char buffer[16];
            const ssize_t got = read(ends[0], buffer, sizeof buffer);
            if (got <= 0) break;
            number.append(buffer, size_t(got));
        }
        close(ends[0]);
        const size_t end = number.find('\n');
        if (end != std::string::npos) name.assign(1, ':').append(number, 0, end);
    }
    ~VirtualDisplay() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or empty when the server did not start.
    const std::string& Name() const { return name; }
    // The server's process, whose CPU time the measurements read.
    pid_t Pid() const { return pid; }

private:
    pid_t pid = -1;
    std::string name;
};
