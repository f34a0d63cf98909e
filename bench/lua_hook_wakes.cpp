// What a tiny "onEnterFrame" hook costs a game that waits for a click, with the whole program
// running: the demo game's copy, its boot script replaced by a hook that counts frames and a click
// wait, in an X11 window on an X server without a screen (as idle_cpu.cpp plays it), with
// POWER_SAVING=1 so that drawing, which the hook does not change, costs next to nothing. Over 10
// seconds after 3 of settling: the CPU time of the program's threads per presented frame, how
// often its threads other than the main thread were woken (their voluntary switches, a second),
// and how often the main thread lost its core to another (its involuntary switches, a second).
// The look at the window by time that running Lua keeps must not show in these: a thread woken at
// every call into Lua would.
//
// The program built here runs against other builds named in ORVANTE_BENCH_BUILDS
// ("NAME=PROGRAM;NAME=PROGRAM", the last of them the reference), in interleaved rounds
// (PeerRounds.h); without it, against itself with the hook left out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PeerMeasure.h"

namespace {

// The hook does a little work, as a real one would; the wait outlasts the measurement.
constexpr const char* kHookScript =
    "[lua]\n"
    "frames = 0\n"
    "function tick(engine) frames = frames + 1 end\n"
    "function setup(engine) engine:setEventHandler{onEnterFrame = 'tick'} end\n"
    "[/lua]\n"
    "[calllua function=setup]\n"
    "[wait time=60000 input=1]\n";
constexpr const char* kPlainScript = "[wait time=60000 input=1]\n";

struct Side {
    std::string name;
    std::string program;
    bool hook = true;
};

std::vector<Side> Sides() {
    std::vector<Side> sides{{"this build", ORVANTE_EXECUTABLE, true}};
    const char* builds = std::getenv("ORVANTE_BENCH_BUILDS");
    if (builds == nullptr || *builds == '\0') {
        sides.push_back({"no hook", ORVANTE_EXECUTABLE, false});
        return sides;
    }
    std::string text = builds;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string item = text.substr(start, end - start);
        const size_t equals = item.find('=');
        if (equals != std::string::npos)
            sides.push_back({item.substr(0, equals), item.substr(equals + 1), true});
        start = end + 1;
    }
    return sides;
}

// The voluntary switches of the process's threads other than its main thread, and the main
// thread's involuntary ones; negative when the process is gone.
struct Switches {
    double othersWoken = -1;
    double mainPreempted = -1;
};

Switches ReadSwitches(pid_t pid) {
    Switches switches;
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

std::string MeasureHook(const Side& side, const std::string& folder, PresentCount& presents,
                        const std::string& log, Figures& figures) {
    using Clock = std::chrono::steady_clock;
    const VirtualDisplay display;
    if (display.Name().empty()) return "Xvfb cannot be started (Debian package xvfb)";
    presents.Reset();
    ChildProcess child;
    const auto started = Clock::now();
    if (child.Start({side.program, "-gamedir", folder}, X11Environment(display, presents), log))
        return "cannot start " + side.program;
    std::this_thread::sleep_until(started + std::chrono::seconds(3));
    const double cpuBefore = child.ThreadRunSeconds();
    const Switches before = ReadSwitches(child.Pid());
    const uint64_t framesBefore = presents.Read();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_until(wallBefore + std::chrono::seconds(10));
    const double cpuAfter = child.ThreadRunSeconds();
    const Switches after = ReadSwitches(child.Pid());
    const uint64_t framesAfter = presents.Read();
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const bool ran = child.IsRunning();
    child.Kill();
    if (!ran || cpuBefore < 0 || cpuAfter < 0 || before.othersWoken < 0 || after.othersWoken < 0)
        return side.program + " ended before its interval did: " + FirstLine(log);
    const double frames = double(framesAfter - framesBefore);
    if (frames <= 0) return side.program + " presented no frame";
    figures["us/frame"] = 1e6 * (cpuAfter - cpuBefore) / frames;
    figures["fps"] = frames / wall;
    figures["woken/s"] = (after.othersWoken - before.othersWoken) / wall;
    figures["main preempted/s"] = (after.mainPreempted - before.mainPreempted) / wall;
    return "";
}

void BM_FrameHookAtClickWait(benchmark::State& state) {
    const std::vector<Side> sides = Sides();
    const ScratchGame withHook(kHookScript, {"POWER_SAVING=1"});
    const ScratchGame withoutHook(kPlainScript, {"POWER_SAVING=1"});
    const TemporaryFolder scratch("orvante-hook-wakes");
    PresentCount presents(scratch.Path("presents"));
    if (!withHook.IsReady() || !withoutHook.IsReady() || !presents.IsReady()) {
        state.SkipWithError("the scratch copies of the demo cannot be made");
        return;
    }
    std::vector<std::string> names;
    for (const Side& side : sides)
        names.push_back(side.name);
    for (auto _ : state) {
        Rounds rounds(names);
        const std::string error = rounds.Run([&](size_t index, Figures& figures) {
            const Side& side = sides[index];
            return MeasureHook(side, side.hook ? withHook.Folder() : withoutHook.Folder(), presents,
                               scratch.Path("program.log"), figures);
        });
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        rounds.Print({"us/frame", "woken/s", "main preempted/s", "fps"}, {"us/frame"});
        state.counters["us_per_frame"] = rounds.Of(0, "us/frame").median;
        state.counters["woken_per_s"] = rounds.Of(0, "woken/s").median;
        state.counters["main_preempted_per_s"] = rounds.Of(0, "main preempted/s").median;
    }
}
BENCHMARK(BM_FrameHookAtClickWait)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
