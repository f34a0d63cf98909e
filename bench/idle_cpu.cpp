// What the running program costs while the game waits for the player: the demo game in its
// window on an X server without a screen (Xvfb) started fresh for each run, its boot script
// replaced by a click wait, with POWER_SAVING=0 (every frame drawn) and POWER_SAVING=1 (only
// changed frames drawn), the two alternating for the rounds (PeerRounds.h). Over 10 seconds
// after 2 seconds of settling, the CPU time of the program's threads (nanosecond run times)
// and of the X server (its clock ticks, 10 ms each) is read, in percent of one core (goal
// with power saving: below 1, engine and X server together), with the frames presented.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ChildProcess.h"
#include "PeerMeasure.h"

namespace {

// The wait outlasts the window; then the script ends and the program closes by itself.
constexpr const char* kBootScript = "[wait time=12500 input=1]\n";

void BM_IdleAtWait(benchmark::State& state) {
    const ScratchGame busy(kBootScript, {"POWER_SAVING=0"});
    const ScratchGame saving(kBootScript, {"POWER_SAVING=1"});
    const TemporaryFolder scratch("orvante-idle");
    PresentCount presents(scratch.Path("presents"), true);
    if (!busy.IsReady() || !saving.IsReady() || !presents.IsReady()) {
        state.SkipWithError("the scratch copies of the demo cannot be made");
        return;
    }
    for (auto _ : state) {
        Rounds rounds({"POWER_SAVING=0", "POWER_SAVING=1"});
        const std::string error = rounds.Run([&](size_t side, Figures& figures) {
            const std::string folder = side == 0 ? busy.Folder() : saving.Folder();
            const MeasuredProgram program{
                Engine::Ours, {ORVANTE_EXECUTABLE, "-gamedir", folder}, scratch.Path("ours.log")};
            return MeasureWindow(2, 10, program, presents, figures);
        });
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        rounds.Print({"engine ms/s", "X ms/s", "ms/s", "fps"}, {});
        for (size_t side = 0; side < rounds.Sides(); ++side) {
            const double engine = rounds.Of(side, "engine ms/s").median / 10;
            const double together = rounds.Of(side, "ms/s").median / 10;
            std::printf(
                "idle at a click wait, %s: engine %.2f %%, engine + X %.2f %% of one core (medians)\n",
                rounds.Name(side).c_str(), engine, together);
            const std::string key = side == 0 ? "cpu_percent" : "saving_cpu_percent";
            state.counters[key] = engine;
            state.counters[key + "_with_x"] = together;
        }
    }
}
BENCHMARK(BM_IdleAtWait)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
