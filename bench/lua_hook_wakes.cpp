// What a tiny "onEnterFrame" hook costs a game that waits for a click, with the whole program
// running: the demo game's copy, its boot script replaced by a hook that counts frames and a click
// wait, in an X11 window on an X server without a screen (as idle_cpu.cpp plays it), with
// POWER_SAVING=1 so that drawing, which the hook does not change, costs next to nothing (nothing
// is presented: the frames that the hook is called in are the frame loop's, 60 a second). Over 10
// seconds after 3 of settling (MeasureWindow, PeerMeasure.h): the CPU time of the program's
// threads a second and a frame, how often its threads other than the main thread were woken
// (their voluntary switches, a second), and how often the main thread lost its core to another
// (its involuntary switches, a second). The look at the window by time that running Lua keeps
// must not show in these: a thread woken at every call into Lua would.
//
// The program built here runs against other builds named in ORVANTE_BENCH_BUILDS
// ("NAME=PROGRAM;NAME=PROGRAM", the last of them the reference), in interleaved rounds
// (PeerRounds.h); without it, against itself with the hook left out.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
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
// The frame loop's pace.
constexpr double kFramesPerSecond = 60;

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
            const MeasuredProgram program{
                Engine::Ours,
                {side.program, "-gamedir", side.hook ? withHook.Folder() : withoutHook.Folder()},
                scratch.Path("program.log")};
            const std::string error = MeasureWindow(3, 10, program, presents, figures);
            figures["engine us/frame"] = figures["engine ms/s"] * 1000 / kFramesPerSecond;
            return error;
        });
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        rounds.Print({"engine us/frame", "woken/s", "main preempted/s"}, {"engine us/frame"});
        state.counters["us_per_frame"] = rounds.Of(0, "engine us/frame").median;
        state.counters["woken_per_s"] = rounds.Of(0, "woken/s").median;
        state.counters["main_preempted_per_s"] = rounds.Of(0, "main preempted/s").median;
    }
}
BENCHMARK(BM_FrameHookAtClickWait)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
