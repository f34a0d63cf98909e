// Parsing a 5 MB tag script (tags with quoted and bare parameters, Shift_JIS text runs,
// labels, line tags, if/loop nests and comments) against a plain pass over the same bytes
// that only reads them and counts the lines.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchCheck.h"
#include "BenchRatio.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "platform/null/MemoryFileSystem.h"
#include "script/OrvanteParser.h"

namespace {

constexpr size_t kScriptBytes = 5 * 1024 * 1024;

std::string MakeScript() {
    // Shift_JIS text: "こんにちは、世界。" and a line with trailing bytes 0x5C and 0x5B
    // ("表示" and "ソ"), which must not be taken for escapes or tags.
    const std::string hello = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45\x81\x42";
    const std::string tricky = "\x95\x5C\x8E\xA6\x83\x5C\x83\x5B\x82\xA0\x82\xA2\x82\xA4";
    std::string script;
    script.reserve(kScriptBytes + 4096);
    for (int scene = 0; script.size() < kScriptBytes; ++scene) {
        const std::string n = std::to_string(scene);
        script += "*scene" + n + "\n";
        script += "; scene " + n + " of the benchmark\n";
        script += "[lyc id=bg file=\"bg/room" + n + ".png\" x=0 y=0 visible]\n";
        script += "chara storage" + n + ", smile, left\n";
        script += "[if estimate=$f." + n + "==1]\n";
        script += "  " + hello + "[r]" + tricky + "@\n";
        script += "[elseif estimate=\"$count > 3\"]\n";
        script += "[loop estimate=$i<3]" + hello + "[var name=i data=$i+1][/loop]\n";
        script += "[else]\n/* nothing to say\n   here */\n" + tricky + hello + "\n[/if]\n";
        script += "[se file=\"se/door.ogg\" volume=80 loop=0] // closes\n";
        script += "[font size=24 color=0xffffff bold]" + hello + hello + "[r]\n";
        script += "\\" + tricky + "[p]\n\n";
    }
    return script;
}

struct Fixture {
    std::string script = MakeScript();
    Fixture() {
        auto fileSystem = std::make_shared<CMemoryFileSystem>();
        fileSystem->AddFile("/game/tag.ini", "[chara]\n0=storage\n1=face\n2=pos\n");
        RequireStep(fileSystem->SetCurrentFolder("/game", UTF_8),
                    "fileSystem->SetCurrentFolder(\"/game\", UTF_8)");
        SetFileSystem(fileSystem);
        ClearPackCaches();
        SetCharsetKind(SHIFT_JIS);
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_ParseScript(benchmark::State& state) {
    const std::string& script = Data().script;
    size_t blocks = 0;
    for (auto _ : state) {
        // The engine reads a file into a buffer of its own and hands that to the parser.
        state.PauseTiming();
        std::string text = script;
        state.ResumeTiming();
        auto parser = std::make_unique<COrvanteParser>();
        parser->SetText(std::move(text));
        parser->Parse();
        if (!parser->warnings.empty()) state.SkipWithError(parser->warnings.front().c_str());
        blocks = parser->blocks.size();
        benchmark::DoNotOptimize(blocks);
        // The engine keeps the blocks of a loaded file; freeing them is not part of loading.
        state.PauseTiming();
        parser.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(script.size()));
    state.counters["blocks"] = double(blocks);
}

// The parse and then every block built, as if a game reached every tag and line of the file
// in one session: the whole cost of the blocks that a parse leaves to be built when reached.
// With range(0) = 1 the parse builds every block itself instead.
void BM_ParseAndBuildAll(benchmark::State& state) {
    const std::string& script = Data().script;
    for (auto _ : state) {
        state.PauseTiming();
        std::string text = script;
        state.ResumeTiming();
        auto parser = std::make_unique<COrvanteParser>();
        parser->BuildEveryBlock(state.range(0) == 1);
        parser->SetText(std::move(text));
        parser->Parse();
        size_t names = 0;
        for (const auto& block : parser->blocks)
            names += block->name.size();
        benchmark::DoNotOptimize(names);
        state.PauseTiming();
        parser.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(script.size()));
}

void BM_CountLines(benchmark::State& state) {
    const std::string& script = Data().script;
    for (auto _ : state) {
        size_t lines = 1;
        for (const char* p = script.c_str(); *p != '\0'; ++p)
            lines += *p == '\n';
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(script.size()));
}

BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndBuildAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountLines)->Unit(benchmark::kMillisecond);

// The first parse in a fresh process, as a game's first load pays it: its blocks land in memory
// the process has never touched, and on a virtual machine those first writes can make it several
// times slower than a parse that reuses freed memory. Printed beside the warm figure, which the
// benchmark measures.
void PrintFirstParse() {
    const std::string& script = Data().script;
    std::string text = script;
    const auto start = std::chrono::steady_clock::now();
    COrvanteParser parser;
    parser.SetText(std::move(text));
    parser.Parse();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("first parse in the process: %.1f ms (%.1f MB/s, %zu blocks)\n", ms,
                double(script.size()) / 1e6 / (ms / 1e3), parser.blocks.size());
}

} // namespace

int main(int argc, char** argv) {
    PrintFirstParse();
    // Warmed up first: the first parse would otherwise be the benchmark's one iteration (it alone
    // passes the minimum time) and the whole figure; it is printed above instead. A warm-up
    // given on the command line comes later and wins.
    std::vector<char*> args(argv, argv + argc);
    char warmUp[] = "--benchmark_min_warmup_time=0.5";
    args.insert(args.begin() + 1, warmUp);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    return RunBenchmarksWithRatios(
        count, args.data(),
        {{"parse 5 MB script / read and count lines", "BM_ParseScript", "BM_CountLines"},
         {"parse, then build every block / read and count lines", "BM_ParseAndBuildAll/0", "BM_CountLines"},
         {"parse building every block / read and count lines", "BM_ParseAndBuildAll/1", "BM_CountLines"}});
}
