// Evaluating typical script expressions (arithmetic, comparisons, text joins, val(i)
// indexing, "if estimate=" conditions) over a game's worth of variables, against a plain
// pass over the same bytes that reads the texts and counts their lines.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "script/OrvanteVariables.h"

namespace {

// Each expression reads only names that the Fixture sets, and main refuses to run if any of them
// evaluates to an empty text. Sixteen expressions make one iteration of BM_EvaluateExpressions.
const std::vector<std::string> kExpressions = {
    "count+1",
    "a+b*2-c/3",
    "(x+1)*(y-2)%7",
    "score>=100",
    "flag==1",
    "name=='alice'",
    "'Chapter '+chapter+': '+title",
    "prefix+'_'+index",
    "val(i)+val(i+1)",
    "item.(i).count*2",
    "arr(n-1)",
    "(flag==1)&&(score>=100||bonus!=0)",
    "(g.cleared==1)&&(route=='a')",
    "((day-1)*24+hour)*60+minute",
    "s.config.textspeed<50||s.config.skip==0",
    "love.(heroine)>=threshold&&!met==0",
};

// Built once through Data() and shared by both benchmarks, so the plain pass reads exactly the
// bytes the evaluation benchmark evaluates.
struct Fixture {
    COrvanteVariables variables{SHIFT_JIS};
    std::string text; // the expressions, one per line
    size_t lines = 0;

    Fixture() {
        // The expressions quote their literal texts with single quotes ('alice', 'Chapter '), so
        // that quote character is registered before any evaluation.
        variables.AddQuoteChar('\'');
        // Bystanders, so lookups run in a table of realistic size.
        for (int n = 0; n < 500; ++n)
            variables.SetInt("flag.scene" + std::to_string(n), n % 2);
        // The indexed expressions reach only indices 0 to 9: with i = 2 and n = 5, val(i+1) needs
        // val3 and arr(n-1) needs arr4, and item.(i).count needs item.2.count.
        for (int n = 0; n < 10; ++n) {
            variables.SetInt("val" + std::to_string(n), n * 10);
            variables.SetInt("arr" + std::to_string(n), n);
            variables.SetInt("item." + std::to_string(n) + ".count", n + 1);
        }
        // Every bare name the expressions read, "!met" included as a name exactly as written.
        const std::pair<const char*, int> numbers[] = {
            {"count", 41},
            {"a", 7},
            {"b", 3},
            {"c", 9},
            {"x", 4},
            {"y", 11},
            {"score", 120},
            {"flag", 1},
            {"chapter", 3},
            {"index", 12},
            {"i", 2},
            {"n", 5},
            {"bonus", 0},
            {"g.cleared", 1},
            {"day", 3},
            {"hour", 14},
            {"minute", 30},
            {"s.config.textspeed", 40},
            {"s.config.skip", 1},
            {"love.2", 80},
            {"heroine", 2},
            {"threshold", 50},
            {"!met", 0},
        };
        for (const auto& [name, value] : numbers)
            variables.SetInt(name, value);
        variables.SetString("name", "alice");
        variables.SetString("title", "\x8f\x49\x82\xed\x82\xe8"); // 終わり
        variables.SetString("prefix", "bg");
        variables.SetString("route", "a");
        // One expression per line, so the text holds exactly kExpressions.size() newlines, which
        // is the count BM_PlainPass must find.
        for (const auto& expression : kExpressions) {
            text += expression;
            text += '\n';
        }
        lines = kExpressions.size();
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_EvaluateExpressions(benchmark::State& state) {
    auto& data = Data();
    // Summing the result lengths uses every evaluation's output, so none of them can be dropped as
    // unused.
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& expression : kExpressions)
            total += data.variables.EvaluateToString(expression).size();
        benchmark::DoNotOptimize(total);
    }
    // The counter's value is multiplied by the iterations and divided by the time, so 16 per
    // iteration is reported as evaluations per second.
    state.counters["evaluations/s"] =
        benchmark::Counter(double(data.lines), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainPass(benchmark::State& state) {
    auto& data = Data();
    for (auto _ : state) {
        size_t lines = 0;
        const char* p = data.text.data();
        // Hiding the pointer keeps the compiler from counting the newlines of the fixed text once,
        // outside the loop.
        benchmark::DoNotOptimize(p);
        for (size_t i = 0; i < data.text.size(); ++i)
            lines += p[i] == '\n';
        if (lines != data.lines) state.SkipWithError("line count");
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines/s"] =
        benchmark::Counter(double(data.lines), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_EvaluateExpressions);
BENCHMARK(BM_PlainPass);

} // namespace

int main(int argc, char** argv) {
    // Every expression must evaluate, or the figure would time the error path.
    for (const auto& expression : kExpressions) {
        // This first call to Data() builds the fixture, which keeps its setup out of every timed
        // run.
        if (Data().variables.EvaluateToString(expression).empty()) {
            std::fprintf(stderr, "expression fails: %s\n", expression.c_str());
            return 1;
        }
    }
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"evaluate / plain pass over the same bytes", "BM_EvaluateExpressions", "BM_PlainPass"}});
}
