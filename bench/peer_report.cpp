// The table of ours against the peer engine, ONScripter (Debian's "onscripter"), for the
// renderer modes of ours in ORVANTE_BENCH_MODES (a comma-separated list of "default",
// "software" and "gpu"; all three when it is not set): "default" as the program starts,
// "software" with the switch "-fsr", "gpu" with OpenGL forced ("-fgr"; a program without that
// switch starts with OpenGL by default, and then "gpu" runs as "default" does, which the
// output says). Every figure is a ratio ours / ONScripter: the median of the per-round ratios
// of interleaved rounds (PeerRounds.h), in which each mode and the peer each run once, with the
// least and greatest per-round ratio. Each run has an X server (Xvfb) of its own; engines and
// servers run on the measured cores (ProcessStats.h). The figures (PeerTable.h):
//   first text     launch to the first frame that shows a line of text
//   mapped         launch to the window being mapped
//   start+quit     CPU of a program that shows its background and quits: the process with
//                  its children, plus the X server
//   peak memory    resident high-water mark, background + 400 x 600 sprite + a page of text
//   typing         a page typed at 30 ms a character: engine + X CPU per second
//   sprite         the moving 400 x 600 sprite: engine + X CPU per frame
//   fade           1-second cross-fades: engine + X CPU per frame and per transition
// With "gpu", ours' typing cost per frame is also set against its moving-sprite cost per
// frame, round by round of the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "PeerTable.h"

namespace {

std::vector<PeerSide> Modes() {
    const char* chosen = std::getenv("ORVANTE_BENCH_MODES");
    std::istringstream list(chosen != nullptr && *chosen != '\0' ? chosen : "default,software,gpu");
    std::vector<PeerSide> sides;
    for (std::string mode; std::getline(list, mode, ',');) {
        if (mode == "default") sides.push_back({"default", Engine::Ours});
        if (mode == "software") sides.push_back({"software", Engine::OursSoftware});
        if (mode == "gpu") sides.push_back({"gpu", Engine::OursOpenGl});
    }
    return AgainstPeer(sides);
}

struct Column {
    const char* heading;
    const Rounds* rounds;
    const char* figure;
};

std::string Cell(const Spread& ratio) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", ratio.median, ratio.low, ratio.high);
    return text;
}

void BM_PeerReport(benchmark::State& state) {
    const std::vector<PeerSide> sides = Modes();
    if (sides.size() < 2) {
        state.SkipWithError("ORVANTE_BENCH_MODES names no mode (default, software, gpu)");
        return;
    }
    for (auto _ : state) {
        Rounds firstText(SideNames(sides)), startQuit(SideNames(sides)), memory(SideNames(sides)),
            typing(SideNames(sides)), sprite(SideNames(sides)), fade(SideNames(sides));
        struct Step {
            const char* title;
            Rounds* rounds;
            std::string (*figure)(const std::vector<PeerSide>&, Rounds&);
            std::vector<std::string> shown;
        };
        const std::vector<Step> steps = {
            {"first text",
             &firstText,
             FirstTextFigure,
             {"text ms", "mapped ms", "engine CPU ms", "X CPU ms", "present"}},
            {"start+quit", &startQuit, StartQuitFigure, {"wall ms", "engine CPU ms", "X CPU ms", "CPU ms"}},
            {"peak memory", &memory, PeakMemoryFigure, {"peak MiB"}},
            {"typing", &typing, TypingFigure, {"engine ms/s", "X ms/s", "ms/s", "fps", "ms/frame", "opengl"}},
            {"moving sprite",
             &sprite,
             [](const std::vector<PeerSide>& s, Rounds& r) { return MovingSpriteFigure(s, r); },
             {"engine ms/s", "X ms/s", "ms/s", "fps", "engine ms/frame", "X ms/frame", "ms/frame", "opengl"}},
            {"cross-fade",
             &fade,
             CrossFadeFigure,
             {"engine ms/transition", "X ms/transition", "ms/transition", "frames/transition", "ms/frame",
              "opengl"}},
        };
        std::printf("measured cores: %s; %d rounds; OpenGL switch: %s\n",
                    BenchCores().empty() ? "any" : BenchCores().c_str(), BenchRounds(),
                    OpenGlSwitch().empty() ? "none (gpu runs as default)" : OpenGlSwitch().c_str());
        for (const Step& step : steps) {
            std::printf("== %s\n", step.title);
            std::fflush(stdout);
            const std::string error = step.figure(sides, *step.rounds);
            if (!error.empty()) {
                const std::string message = std::string(step.title) + ": " + error;
                state.SkipWithError(message.c_str());
                return;
            }
            step.rounds->Print(step.shown, {});
        }
        const std::vector<Column> columns = {
            {"launch → first text", &firstText, "text ms"},
            {"window mapped", &firstText, "mapped ms"},
            {"start+quit CPU (process + children + X)", &startQuit, "CPU ms"},
            {"peak memory (RSS high-water)", &memory, "peak MiB"},
            {"typing: engine + X CPU / s", &typing, "ms/s"},
            {"moving sprite: engine + X CPU / frame", &sprite, "ms/frame"},
            {"cross-fade: CPU / frame", &fade, "ms/frame"},
            {"cross-fade: CPU / transition", &fade, "ms/transition"},
        };
        std::printf("\nours / ONScripter: median of %d per-round ratios (least-greatest)\n\n| mode |",
                    BenchRounds());
        for (const Column& column : columns)
            std::printf(" %s |", column.heading);
        std::printf("\n|---|");
        for (size_t i = 0; i < columns.size(); ++i)
            std::printf("---|");
        std::printf("\n");
        for (size_t side = 0; side + 1 < sides.size(); ++side) {
            std::printf("| %s |", sides[side].name.c_str());
            for (const Column& column : columns) {
                const Spread ratio = column.rounds->RatioOf(side, column.figure);
                std::printf(" %s |", Cell(ratio).c_str());
                state.counters[sides[side].name + " " + column.figure] = ratio.median;
            }
            std::printf("\n");
        }
        // Ours with OpenGL forced: typing a page against the moving sprite, per frame.
        for (size_t side = 0; side + 1 < sides.size(); ++side) {
            if (sides[side].engine != Engine::OursOpenGl) continue;
            std::vector<double> ratios;
            for (int round = 0; round < BenchRounds(); ++round) {
                const double typed = typing.At(side, round, "ms/frame");
                const double moved = sprite.At(side, round, "ms/frame");
                if (typed > 0 && moved > 0) ratios.push_back(typed / moved);
            }
            std::printf("\ngpu: typing CPU per frame / moving sprite CPU per frame (engine + X): %s; "
                        "typing %.3f ms/frame, sprite %.3f ms/frame (medians)\n",
                        SpreadText(SpreadOf(ratios)).c_str(), typing.Of(side, "ms/frame").median,
                        sprite.Of(side, "ms/frame").median);
        }
        std::fflush(stdout);
    }
}
BENCHMARK(BM_PeerReport)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
