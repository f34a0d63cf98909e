#pragma once

// What the measurements read of a process from /proc, the calling thread's CPU time, and the
// cores that the measured programs (the engines and their X server) run on. Those programs are held to two
// cores of their own, ORVANTE_BENCH_CPUS ("6,7"; by default the last two of the machine, none
// on a machine of fewer than four; "all" for none): builds and other programs of a shared
// machine keep to the other cores, and an engine meets its X server on two cores as on a small
// player's machine. The measuring program itself only waits and reads, wherever it runs.

#include <sched.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

// The CPU seconds the calling thread has run.
inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// User plus system CPU seconds of a process, its ended threads included (/proc/<pid>/stat
// utime + stime, in clock ticks of 10 ms); negative when it is gone.
inline double ProcessCpuSeconds(pid_t pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks: the fields are counted after it.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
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

// The run time of a process's threads alive now, in seconds from the nanosecond figures of
// /proc/<pid>/task/*/schedstat: finer than the clock ticks above, but blind to threads that
// have already ended. Negative when it is gone or the kernel keeps no such figure.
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

// How often a process's threads gave up their core: the voluntary switches of its threads other
// than the main one (each a wake from a wait), and the main thread's involuntary ones (each a
// time another thread or program took its core). Both negative when it is gone.
struct ThreadSwitches {
    double othersWoken = -1;
    double mainPreempted = -1;
};
inline ThreadSwitches ReadThreadSwitches(pid_t pid) {
    ThreadSwitches switches;
    std::error_code error;
    const std::string main = std::to_string(pid);
    double woken = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + main + "/task", error)) {
        const bool isMain = task.path().filename() == main;
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);) {
            if (!isMain && line.rfind("voluntary_ctxt_switches:", 0) == 0)
                woken += std::strtod(line.c_str() + 24, nullptr);
            if (isMain && line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches.mainPreempted = std::strtod(line.c_str() + 27, nullptr);
        }
    }
    if (!error && switches.mainPreempted >= 0) switches.othersWoken = woken;
    return switches;
}

// The high-water mark of a process's resident memory (VmHWM), in MiB; negative when it is gone.
inline double PeakResidentMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return -1;
}

// The measured programs' cores, as ORVANTE_BENCH_CPUS or the default gives them; empty for any.
inline std::string BenchCores() {
    const char* chosen = std::getenv("ORVANTE_BENCH_CPUS");
    if (chosen != nullptr && *chosen != '\0') return std::string(chosen) == "all" ? "" : chosen;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 4) return "";
    return std::to_string(cores - 2) + "," + std::to_string(cores - 1);
}

// Holds this process to the measured programs' cores while it lives, so that a program it
// starts meanwhile starts there (the mask is inherited, by every thread the program makes
// too); then gives the old mask back. The measuring programs start children from one thread.
class OnBenchCores {
public:
    OnBenchCores() {
        const std::string cores = BenchCores();
        if (cores.empty() || sched_getaffinity(0, sizeof saved, &saved) != 0) return;
        cpu_set_t set;
        CPU_ZERO(&set);
        std::istringstream list(cores);
        for (std::string core; std::getline(list, core, ',');)
            if (!core.empty()) CPU_SET(std::atoi(core.c_str()), &set);
        held = sched_setaffinity(0, sizeof set, &set) == 0;
    }
    ~OnBenchCores() {
        if (held) sched_setaffinity(0, sizeof saved, &saved);
    }
    OnBenchCores(const OnBenchCores&) = delete;
    OnBenchCores& operator=(const OnBenchCores&) = delete;

private:
    cpu_set_t saved{};
    bool held = false;
};
