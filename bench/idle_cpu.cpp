// What the running program costs while the game waits for the player: the demo game in its
// window, its boot script replaced by a click wait, measured over 10 seconds after 2 seconds
// of settling, with POWER_SAVING=0 (every frame drawn) and POWER_SAVING=1 (only changed
// frames drawn). The figure is cpu_percent: CPU seconds of all the process's threads per
// wall second, in percent of one core (goal with power saving: below 1). The process's CPU
// time comes in clock ticks (10 ms), so over 10 s that figure is good to about 0.2;
// cpu_percent_fine sums the nanosecond run times of the threads instead.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "ChildProcess.h"

namespace {

constexpr double kSettleSeconds = 2;
constexpr double kWindowSeconds = 10;
// The wait outlasts the window; then the script ends and the program closes by itself.
constexpr const char* kBootScript = "[wait time=12500 input=1]\n";

void BM_IdleAtWait(benchmark::State& state) {
    const int powerSaving = int(state.range(0));
    UseDummyDriversWithoutDisplay();
    const ScratchGame game(kBootScript, {"POWER_SAVING=" + std::to_string(powerSaving)});
    if (!game.IsReady()) {
        state.SkipWithError("the scratch copy of the demo cannot be made");
        return;
    }
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        ChildProcess child;
        const auto started = Clock::now();
        if (child.Start(game.Folder())) {
            state.SkipWithError("the program cannot be started: " ORVANTE_EXECUTABLE);
            return;
        }
        std::this_thread::sleep_until(started + std::chrono::duration<double>(kSettleSeconds));
        const double cpuBefore = child.CpuSeconds();
        const double runBefore = child.ThreadRunSeconds();
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_until(wallBefore + std::chrono::duration<double>(kWindowSeconds));
        const double cpuAfter = child.CpuSeconds();
        const double runAfter = child.ThreadRunSeconds();
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        const bool sat = child.IsRunning();
        const int status = child.Wait();
        // A child that ended before the window did, or badly, measured nothing useful.
        if (cpuBefore < 0 || cpuAfter < 0 || !sat || status != 0) {
            state.SkipWithError("the program did not sit at its wait for the whole window");
            return;
        }
        const double percent = 100.0 * (cpuAfter - cpuBefore) / wall;
        state.SetIterationTime(wall);
        state.counters["cpu_percent"] = percent;
        std::printf(
            "idle at a click wait, POWER_SAVING=%d: %.2f %% of one core (cpu %.2f s over %.2f s wall)",
            powerSaving, percent, cpuAfter - cpuBefore, wall);
        if (runBefore >= 0 && runAfter >= 0) {
            const double fine = 100.0 * (runAfter - runBefore) / wall;
            state.counters["cpu_percent_fine"] = fine;
            std::printf("; thread run time %.3f %%", fine);
        }
        std::printf("\n");
    }
}
BENCHMARK(BM_IdleAtWait)
    ->ArgName("power_saving")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
