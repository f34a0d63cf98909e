// Start-up as the player meets it: the whole process from its start to its end, on a copy of
// the demo game whose boot script waits one frame and exits. So the process ends right after
// its first presented frame; the time includes the one frame interval (about 16.7 ms) that
// the pacer sleeps before the second frame ends the game. Next to it the same folder whose
// script exits at once, in the first frame's update, before anything is presented.
// The figure is the real time per run (milliseconds), timed by hand around each child.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "ChildProcess.h"

namespace {

void RunStartup(benchmark::State& state, const char* bootScript, const char* label) {
    UseDummyDriversWithoutDisplay();
    const ScratchGame game(bootScript);
    if (!game.IsReady()) {
        state.SkipWithError("the scratch copy of the demo cannot be made");
        return;
    }
    double total = 0;
    double fastest = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ChildProcess child;
        if (child.Start(game.Folder())) {
            state.SkipWithError("the program cannot be started: " ORVANTE_EXECUTABLE);
            return;
        }
        const int status = child.Wait();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("the program did not end with status 0");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
        fastest = std::min(fastest, seconds);
    }
    const double runs = double(state.iterations());
    state.counters["fastest_ms"] = 1e3 * fastest;
    std::printf("%s: %.1f ms per run (mean of %.0f, fastest %.1f ms)\n", label, 1e3 * total / runs, runs,
                1e3 * fastest);
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    RunStartup(state, "[wait time=0]\n[exit]\n", "start-up to the first presented frame, whole process");
}
BENCHMARK(BM_StartupToFirstFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartupToFirstUpdate(benchmark::State& state) {
    RunStartup(state, "[exit]\n", "start-up to the first update, nothing presented, whole process");
}
BENCHMARK(BM_StartupToFirstUpdate)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
