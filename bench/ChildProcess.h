#pragma once

// Whole-process measurements: programs started as children, ours on a scratch copy of the demo
// game or on a game folder of the measurement's own. The engine's own code reaches the
// operating system only through src/platform/; these measuring programs stand outside it and
// start, watch and wait for the child themselves.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ProcessStats.h"

extern char** environ;

// A copy of the demo game in a fresh temporary folder, with its boot script replaced and
// its settings file amended; removed again at the end.
class ScratchGame {
public:
    // `extraSettings` go at the end of "system.ini" (the [WINDOWS] section), replacing the
    // demo's own lines for the same keys. The screen is 800 x 600 unless they say otherwise: it
    // is the size these measurements were first taken at.
    ScratchGame(const std::string& bootScript, std::vector<std::string> extraSettings = {}) {
        extraSettings.insert(extraSettings.begin(), {"WIDTH=800", "HEIGHT=600"});
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "orvante-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root = pattern;
        folder = root / "demo";
        std::error_code error;
        fs::copy(ORVANTE_DEMO_DIR, folder, fs::copy_options::recursive, error);
        if (error) return;
        std::ofstream(folder / "main.iet", std::ios::binary | std::ios::trunc) << bootScript;
        std::ifstream in(folder / "system.ini", std::ios::binary);
        std::string settings;
        for (std::string line; std::getline(in, line);) {
            bool replaced = false;
            for (const std::string& extra : extraSettings) {
                const std::string key = extra.substr(0, extra.find('=') + 1);
                replaced = replaced || line.compare(0, key.size(), key) == 0;
            }
            if (!replaced) settings += line + "\n";
        }
        in.close();
        for (const std::string& extra : extraSettings)
            settings += extra + "\n";
        std::ofstream(folder / "system.ini", std::ios::binary | std::ios::trunc) << settings;
        ready = true;
    }
    ~ScratchGame() {
        std::error_code error;
        if (!root.empty()) std::filesystem::remove_all(root, error);
    }
    ScratchGame(const ScratchGame&) = delete;
    ScratchGame& operator=(const ScratchGame&) = delete;

    bool IsReady() const { return ready; }
    std::string Folder() const { return folder.string(); }

private:
    std::filesystem::path root;
    std::filesystem::path folder;
    bool ready = false;
};

// The median of a run's figures (0 for none).
inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The program on one game folder, its output discarded.
class ChildProcess {
public:
    ChildProcess() = default;
    // A child that is still running when the measurement gives up is ended, not left behind.
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The program on the game folder, its output discarded. True on failure.
    bool Start(const std::string& gameFolder) {
        return Start({ORVANTE_EXECUTABLE, "-gamedir", gameFolder}, {}, "/dev/null");
    }

    // Any program: `arguments` starts with the program's path; `environment` holds
    // "NAME=VALUE" entries that are added to this process's environment or replace its
    // values; standard output and error go to the file `output`. True on failure.
    bool Start(std::vector<std::string> arguments, const std::vector<std::string>& environment,
               const std::string& output) {
        std::vector<std::string> variables = environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string key = text.substr(0, text.find('=') + 1);
            bool replaced = false;
            for (const std::string& own : environment)
                replaced = replaced || own.compare(0, key.size(), key) == 0;
            if (!replaced) variables.push_back(text);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int error = 0;
        {
            const OnBenchCores cores;
            error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        }
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) pid = -1;
        return pid <= 0;
    }

    // Ends a child that is still running (SIGKILL) and reaps it.
    void Kill() {
        if (!IsRunning()) return;
        kill(pid, SIGKILL);
        wait4(pid, nullptr, 0, &usage);
        pid = -1;
    }

    // True while the child runs; an ended child is reaped here and its status kept.
    bool IsRunning() {
        if (pid <= 0) return false;
        int status = 0;
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == 0 || (done < 0 && errno == EINTR)) return true;
        if (done == pid) exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid = -1;
        return false;
    }

    // The exit status once the child has ended, -1 when it did not exit normally. A child
    // still running after `limitSeconds` is ended (a hung program must not hang the bench).
    int Wait(double limitSeconds = 60) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        while (IsRunning()) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                wait4(pid, nullptr, 0, &usage);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return exitCode;
    }

    // Once the child has ended and been reaped: its user plus system CPU seconds, with those of
    // the children it waited for itself (the kernel adds them in).
    double EndedCpuSeconds() const {
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }

    // Its resident memory's high-water mark so far, in MiB; negative when it is gone.
    double PeakResidentMiB() const { return pid > 0 ? ::PeakResidentMiB(pid) : -1; }

    // Its CPU seconds in nanoseconds of run time summed over the threads alive now: finer than
    // clock ticks, but blind to threads that have already ended. Negative when the
    // kernel keeps no such figure.
    double ThreadRunSeconds() const { return pid > 0 ? ::ThreadRunSeconds(pid) : -1; }
    pid_t Pid() const { return pid; }

private:
    pid_t pid = -1;
    int exitCode = -1;
    rusage usage{};
};
