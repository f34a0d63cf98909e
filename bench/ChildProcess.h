#pragma once

// Whole-process measurements: programs started as children, ours on a scratch copy of the demo
// game or on a game folder of the measurement's own. The engine's own code reaches the
// operating system only through src/platform/; these measuring programs stand outside it and
// start, watch and wait for the child themselves.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A copy of the demo game in a fresh temporary folder, with its boot script replaced and
// its settings file amended; removed again at the end.
class ScratchGame {
public:
    // `extraSettings` go at the end of "system.ini" (the [WINDOWS] section), replacing the
    // demo's own lines for the same keys. The screen is 800 x 600 unless they say otherwise: it
    // fits SDL's dummy driver (1024 x 768) where there is no display, and these measurements
    // were first taken at that size.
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

// Without a display the child gets SDL's dummy drivers (a driver chosen by the caller stays).
inline void UseDummyDriversWithoutDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
}

// The run time of a process's threads alive now (any process, such as the X server), in seconds
// from the nanosecond figures of /proc/<pid>/task/*/schedstat; negative when it is gone or the
// kernel keeps no such figure.
inline double ThreadRunSeconds(pid_t pid) {
    std::error_code error;
    double seconds = 0;
    bool found = false;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long nanoseconds = 0;
        if (!(in >> nanoseconds)) continue;
        seconds += double(nanoseconds) / 1e9;
        found = true;
    }
    return found ? seconds : -1;
}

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
        const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) pid = -1;
        return pid <= 0;
    }

    // Ends a child that is still running (SIGKILL) and reaps it.
    void Kill() {
        if (!IsRunning()) return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // True while the child runs; an ended child is reaped here and its status kept.
    bool IsRunning() {
        if (pid <= 0) return false;
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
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
                waitpid(pid, nullptr, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return exitCode;
    }

    // User plus system CPU seconds of all its threads so far; negative when the child is gone.
    double CpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name in parentheses may hold blanks: the fields are counted after it.
        const size_t close = text.rfind(')');
        if (pid <= 0 || close == std::string::npos) return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long user = 0;
        unsigned long long system = 0;
        // After the name: state is field 3; utime and stime are fields 14 and 15.
        int number = 3;
        for (; number <= 15 && fields >> field; ++number) {
            if (number == 14) user = std::strtoull(field.c_str(), nullptr, 10);
            if (number == 15) system = std::strtoull(field.c_str(), nullptr, 10);
        }
        if (number <= 15) return -1;
        return double(user + system) / double(sysconf(_SC_CLK_TCK));
    }

    // The same in nanoseconds of run time summed over the threads alive now: finer than the
    // clock ticks above, but blind to threads that have already ended. Negative when the
    // kernel keeps no such figure.
    double ThreadRunSeconds() const { return pid > 0 ? ::ThreadRunSeconds(pid) : -1; }

private:
    pid_t pid = -1;
    int exitCode = -1;
};
