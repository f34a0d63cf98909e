#pragma once

// Interleaved rounds: a figure of several programs ("sides", the last of them the reference,
// ONScripter) is measured in rounds, each side once a round, so that every side meets the
// same moments of a shared machine's load. The order turns by one side each round (for two
// sides: ours first, then the peer first, and so on), so that no side always follows the
// same one. ORVANTE_BENCH_ROUNDS rounds (7 when it is not set). A side's figures are the
// medians of its rounds; a ratio is the median of the per-round ratios (a side's figure over
// the reference's in the same round), given with its spread: the least and greatest per-round
// ratio and the interquartile range.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ChildProcess.h"

// One measured run's figures by name, e.g. "ms/frame".
using Figures = std::map<std::string, double>;

inline int BenchRounds() {
    const char* text = std::getenv("ORVANTE_BENCH_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 7;
}

struct Spread {
    double median = 0, low = 0, high = 0, lowQuartile = 0, highQuartile = 0;
};

// Quartiles by linear interpolation between the sorted values.
inline Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    auto at = [&values](double share) {
        const double place = share * double(values.size() - 1);
        const size_t below = size_t(place);
        const size_t above = std::min(below + 1, values.size() - 1);
        return values[below] + (values[above] - values[below]) * (place - double(below));
    };
    return {Median(values), values.front(), values.back(), at(0.25), at(0.75)};
}

// "0.512 (rounds 0.480-0.560, IQR 0.490-0.530)".
inline std::string SpreadText(const Spread& spread) {
    char text[128];
    std::snprintf(text, sizeof text, "%.3f (rounds %.3f-%.3f, IQR %.3f-%.3f)", spread.median, spread.low,
                  spread.high, spread.lowQuartile, spread.highQuartile);
    return text;
}

class Rounds {
public:
    // The sides' names; the last is the reference.
    explicit Rounds(std::vector<std::string> names) : names(std::move(names)), figures(this->names.size()) {}

    // Measures every side once a round; `measure(side, figures)` fills a run's figures and
    // returns empty, or why it could not. Each run is printed as it ends. Empty on success.
    std::string Run(const std::function<std::string(size_t side, Figures& figures)>& measure) {
        const int rounds = BenchRounds();
        for (int round = 0; round < rounds; ++round) {
            for (size_t turn = 0; turn < names.size(); ++turn) {
                const size_t side = (turn + size_t(round)) % names.size();
                Figures run;
                const std::string error = measure(side, run);
                if (!error.empty()) return names[side] + ": " + error;
                std::printf("round %d %-14s:", round + 1, names[side].c_str());
                for (const auto& [name, value] : run)
                    std::printf(" %s %.3f;", name.c_str(), value);
                std::printf("\n");
                std::fflush(stdout);
                figures[side].push_back(std::move(run));
            }
        }
        return "";
    }

    size_t Sides() const { return names.size(); }
    const std::string& Name(size_t side) const { return names[side]; }
    size_t Reference() const { return names.size() - 1; }

    // A figure of one side over its rounds.
    Spread Of(size_t side, const std::string& figure) const {
        std::vector<double> values;
        for (const Figures& run : figures[side])
            values.push_back(run.count(figure) != 0 ? run.at(figure) : 0);
        return SpreadOf(values);
    }

    // A side's figure in one round (from 0); 0 when it has none.
    double At(size_t side, int round, const std::string& figure) const {
        if (round < 0 || size_t(round) >= figures[side].size()) return 0;
        const Figures& run = figures[side][size_t(round)];
        return run.count(figure) != 0 ? run.at(figure) : 0;
    }

    // The per-round ratios of a side's figure to the reference's.
    Spread RatioOf(size_t side, const std::string& figure) const {
        std::vector<double> ratios;
        for (size_t round = 0; round < figures[side].size(); ++round) {
            const Figures& ours = figures[side][round];
            const Figures& theirs = figures[Reference()][round];
            if (ours.count(figure) != 0 && theirs.count(figure) != 0 && theirs.at(figure) > 0)
                ratios.push_back(ours.at(figure) / theirs.at(figure));
        }
        return SpreadOf(ratios);
    }

    // Every side's medians of `shown`, then each side's ratios to the reference for `ratios`.
    void Print(const std::vector<std::string>& shown, const std::vector<std::string>& ratios) const {
        for (size_t side = 0; side < names.size(); ++side) {
            std::printf("%-14s (medians):", names[side].c_str());
            for (const std::string& figure : shown)
                std::printf(" %s %.3f;", figure.c_str(), Of(side, figure).median);
            std::printf("\n");
        }
        for (size_t side = 0; side < Reference(); ++side)
            for (const std::string& figure : ratios)
                std::printf("ratio %s / %s, %s: %s\n", names[side].c_str(), names[Reference()].c_str(),
                            figure.c_str(), SpreadText(RatioOf(side, figure)).c_str());
        std::fflush(stdout);
    }

private:
    std::vector<std::string> names;
    std::vector<std::vector<Figures>> figures; // [side][round]
};
