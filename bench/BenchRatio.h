#pragma once

// Runs the registered benchmarks, then prints the ratio of the real time per iteration of
// named pairs (ours / reference), so each program reports the figure it exists for. With
// --benchmark_repetitions each side counts with its fastest repetition, which keeps the ratio
// steady on a busy machine (add --benchmark_enable_random_interleaving to mix the order).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

struct BenchRatio {
    std::string label;
    std::string numerator;   // benchmark name, e.g. "BM_PackOpenRead"
    std::string denominator; // benchmark name of the reference
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const double time = run.GetAdjustedRealTime();
            auto [it, added] = times.emplace(run.run_name.str(), time);
            if (!added && time < it->second) it->second = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

inline int RunBenchmarksWithRatios(int argc, char** argv, const std::vector<BenchRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n");
    for (const auto& ratio : ratios) {
        auto a = reporter.times.find(ratio.numerator);
        auto b = reporter.times.find(ratio.denominator);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) continue;
        std::printf("ratio %-48s %8.3f  (%s / %s)\n", ratio.label.c_str(), a->second / b->second,
                    ratio.numerator.c_str(), ratio.denominator.c_str());
    }
    return 0;
}
