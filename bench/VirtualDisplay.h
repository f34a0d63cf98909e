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

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ProcessStats.h"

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
        int error = 0;
        {
            const OnBenchCores cores;
            error = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        }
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
    // The server's CPU seconds so far (ProcessCpuSeconds); negative when it is gone.
    double CpuSeconds() const { return ProcessCpuSeconds(pid); }

private:
    pid_t pid = -1;
    std::string name;
};

// A client of the X server that learns when a top-level window is mapped (shown), by the
// server's MapNotify event on the root window. Made before the program starts; Mapped() reads
// the events that have come, without waiting.
class WindowMapWatch {
public:
    explicit WindowMapWatch(const std::string& display) {
        connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(connection) != 0) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error =
            xcb_request_check(connection, xcb_change_window_attributes_checked(connection, screen->root,
                                                                               XCB_CW_EVENT_MASK, &mask));
        ready = error == nullptr;
        std::free(error);
    }
    ~WindowMapWatch() { xcb_disconnect(connection); }
    WindowMapWatch(const WindowMapWatch&) = delete;
    WindowMapWatch& operator=(const WindowMapWatch&) = delete;

    bool IsReady() const { return ready; }
    // True once a top-level window has been mapped.
    bool Mapped() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            mapped = mapped || (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
            std::free(event);
        }
        return mapped;
    }

private:
    xcb_connection_t* connection = nullptr;
    bool ready = false;
    bool mapped = false;
};
