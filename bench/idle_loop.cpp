// What pacing costs while the game waits for the player: the main window's frame loop with
// an engine that does nothing, as CPU time per wall-clock time over 10 seconds, next to a
// loop that only sleeps 16 ms per frame. The figure to watch is cpu_percent of the loop: the
// share of one core that pacing itself takes (goal: below 0.5).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <thread>

#include "platform/null/NullWindow.h"
#include "shell/GameEngine.h"
#include "shell/MainWindow.h"

namespace {

constexpr uint64_t kRunMs = 10000;

// Ends the game once the run time has passed; every frame does nothing else.
class IdleEngine : public IGameEngine {
public:
    bool Reset(bool) override { return false; }
    void Update(uint64_t now) override {
        if (start == 0) start = now;
        ended = now - start >= kRunMs;
        ++frames;
    }
    void SetStopCheck(std::function<bool()>) override {}
    void SetEndNotice(std::function<void()>) override {}
    void Render() override {}
    bool IsEnded() override { return ended; }
    bool IsSkipping() override { return false; }
    bool UsesSoftwareRenderer() override { return false; }
    bool OnWindowButton(int) override { return false; }
    void OnWindowSizeChanged() override {}
    void ToggleFullscreen(bool) override {}
    void OnWindowPaint() override {}
    void SaveAtExit() override {}
    uint64_t GetCursorHideTime() override { return 0; }
    bool IsCursorHiddenByScript() override { return false; }
    void SetLastMouseMoveTime(uint64_t) override {}
    uint64_t GetFrameTime() override { return 0; }
    CInputBase* GetInput() override { return nullptr; }

    uint64_t start = 0;
    uint64_t frames = 0;
    bool ended = false;
};

struct Measure {
    std::clock_t cpu = std::clock();
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();

    void Report(benchmark::State& state, const char* name, uint64_t frames) const {
        const double cpuSeconds = double(std::clock() - cpu) / CLOCKS_PER_SEC;
        const double wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
        state.counters["cpu_percent"] = 100.0 * cpuSeconds / wallSeconds;
        state.counters["cpu_ms_per_s"] = 1000.0 * cpuSeconds / wallSeconds;
        state.counters["frames_per_s"] = double(frames) / wallSeconds;
        std::printf("%-14s cpu %.4f s over %.2f s wall: %.3f %% of one core, %.1f frames/s\n", name,
                    cpuSeconds, wallSeconds, 100.0 * cpuSeconds / wallSeconds, double(frames) / wallSeconds);
    }
};

void BM_PacedLoop(benchmark::State& state) {
    for (auto _ : state) {
        auto engine = std::make_shared<IdleEngine>();
        CMainWindow window(std::make_shared<CNullWindow>(), [&](CMainWindow&) { return engine; });
        if (window.Create(CWindow::CENTERED, CWindow::CENTERED, 800, 600, "Orvante", "", WINDOW_STYLE_FIXED,
                          SHOW_NORMAL, nullptr)) {
            state.SkipWithError("no window");
            return;
        }
        const Measure measure;
        window.Run();
        measure.Report(state, "paced loop", engine->frames);
    }
}
BENCHMARK(BM_PacedLoop)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_SleepOnly(benchmark::State& state) {
    for (auto _ : state) {
        const Measure measure;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunMs);
        uint64_t frames = 0;
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
            ++frames;
        }
        measure.Report(state, "sleep only", frames);
    }
}
BENCHMARK(BM_SleepOnly)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
