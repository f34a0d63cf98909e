// What the "onEnterFrame" hook adds to a frame: a headless engine stopped at "[stop]" runs its
// frame update with and without a hook set, and the difference is the cost of calling one Lua
// function with the engine object once per frame. The hook does a little work (a counter), as
// a real one would; the figure is printed in microseconds after the table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "core/CharsetKind.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "platform/null/MemoryFileSystem.h"

namespace {

// Both scripts define the hook; only one names it, so the two engines differ by the call alone.
const char* const kScript = "[lua]\n"
                            "frames = 0\n"
                            "function tick(engine) frames = frames + 1 end\n"
                            "function setup(engine) engine:setEventHandler{onEnterFrame = 'tick'} end\n"
                            "[/lua]\n"
                            "[if estimate=\"$hook == 1\"]\n"
                            "[calllua function=setup]\n"
                            "[/if]\n"
                            "[stop]\n";

struct Fixture {
    Fixture() {
        auto fileSystem = std::make_shared<CMemoryFileSystem>();
        fileSystem->AddFile("/game/hook.iet", kScript);
        (void)fileSystem->SetCurrentFolder("/game", UTF_8);
        SetFileSystem(fileSystem);
        ClearPackCaches();
        SetCharsetKind(UTF_8);
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetString("ini.Boot", "hook.iet");
        settings.SetInt("ini.DebugMode", 0);
    }
};

void RunFrames(benchmark::State& state, bool hook) {
    static Fixture fixture;
    COrvante engine;
    (void)engine.Variables().SetString("hook", hook ? "1" : "0");
    if (engine.Reset(false)) {
        state.SkipWithError("the script does not load");
        return;
    }
    uint64_t now = 1000;
    // The first frames run the script up to its stop.
    for (int frame = 0; frame < 10 && engine.Caret().status != IEngineContext::STATUS_STOP; ++frame)
        engine.Update(now += 17);
    if (engine.Caret().status != IEngineContext::STATUS_STOP) {
        state.SkipWithError(
            ("the script did not stop: status " + std::to_string(engine.Caret().status)).c_str());
        return;
    }
    for (auto _ : state) {
        now += 17;
        engine.Update(now);
    }
    const bool counted = !engine.Lua().DoString("assert(frames > 0)");
    if (counted != hook) state.SkipWithError("the hook ran where it should not, or did not run");
}

void BM_FrameWithoutHook(benchmark::State& state) { RunFrames(state, false); }
void BM_FrameWithHook(benchmark::State& state) { RunFrames(state, true); }
BENCHMARK(BM_FrameWithoutHook)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_FrameWithHook)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(false);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Each case counts with its fastest repetition (the name carries the repetition count).
    auto fastest = [&](const std::string& name) {
        double best = 0;
        for (const auto& [run, time] : reporter.times)
            if (run.rfind(name + "/", 0) == 0 || run == name) best = best == 0 ? time : std::min(best, time);
        return best;
    };
    const double with = fastest("BM_FrameWithHook");
    const double without = fastest("BM_FrameWithoutHook");
    if (with > 0 && without > 0) {
        std::printf("\nframe update at a stop: %.3f us without a hook, %.3f us with onEnterFrame\n", without,
                    with);
        std::printf("onEnterFrame costs %.3f us per frame\n", with - without);
    }
    SetFileSystem(nullptr);
    return 0;
}
