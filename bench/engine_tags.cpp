// How fast the interpreter runs tags that do not wait: a script loop of "var", "if" and
// "jump" served from memory to a headless engine. One Update runs the whole loop, because no
// tag changes the status. The figure is items_per_second: tags executed per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchCheck.h"
#include "core/CharsetKind.h"
#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "engine/Orvante.h"
#include "platform/null/MemoryFileSystem.h"

namespace {

constexpr int kPasses = 100000;

// Each pass runs three tags ("var", "if", "jump"); the last pass leaves at its "if", and the
// first line's "var" makes up for the missing "jump".
constexpr int64_t kTagsPerUpdate = 3 * int64_t(kPasses);

std::string MakeScript() {
    std::string script = "[var name=i data=0]\n";
    script += "*top\n";
    script += "[var name=i data=\"$i + 1\"]\n";
    script += "[if estimate=\"$i < " + std::to_string(kPasses) + "\"]\n";
    script += "[jump label=top]\n";
    script += "[/if]\n";
    return script;
}

struct Fixture {
    Fixture() {
        auto fileSystem = std::make_shared<CMemoryFileSystem>();
        fileSystem->AddFile("/game/loop.iet", MakeScript());
        RequireStep(fileSystem->SetCurrentFolder("/game", UTF_8),
                    "fileSystem->SetCurrentFolder(\"/game\", UTF_8)");
        SetFileSystem(fileSystem);
        ClearPackCaches();
        SetCharsetKind(UTF_8);
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetString("ini.Boot", "loop.iet");
        settings.SetInt("ini.DebugMode", 0);
    }
};

void BM_TagLoop(benchmark::State& state) {
    static Fixture fixture;
    COrvante engine;
    uint64_t now = 1000;
    for (auto _ : state) {
        // The first reset loads and parses the script; later ones reuse the loaded blocks.
        state.PauseTiming();
        if (engine.Reset(false)) {
            state.SkipWithError("the script does not load");
            return;
        }
        state.ResumeTiming();
        engine.Update(now);
        now += 17;
    }
    if (!engine.IsEnded() || engine.Variables().EvaluateToString("i") != std::to_string(kPasses)) {
        state.SkipWithError("the loop did not run to its end in one update");
        return;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTagsPerUpdate);
    state.counters["tags_per_update"] = double(kTagsPerUpdate);
}
BENCHMARK(BM_TagLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the figure in words after the table.
class TagRateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (seconds > 0) rate = double(kTagsPerUpdate) / seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double rate = 0;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TagRateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.rate > 0)
        std::printf("\ntags executed per second (var, if, jump; no waits): %.3g M/s\n", reporter.rate / 1e6);
    SetFileSystem(nullptr);
    return 0;
}
