// Start-up as the player meets it: the whole process in an X11 window on an X server without a
// screen (Xvfb) started fresh for each run, so that SDL opens its x11 video driver and ours
// loads the OpenGL driver as on a desktop. Each run is timed from the spawn to the reaped end;
// the CPU is the process's with the children it waited for, and the X server's over the run.
// - BM_StartupToFirstFrame: ours on a copy of the demo game whose boot script waits one frame
//   and exits, so the process ends right after its first presented frame (the time includes
//   the one frame interval, about 16.7 ms, that the pacer sleeps before the second frame ends
//   the game). BM_StartupToFirstUpdate: the same folder whose script exits at once, in the
//   first frame's update, before anything is presented. Medians of the runs, with the range.
// - BM_StartQuitAgainstPeer: a 1280 x 720 background shown, then quit, in ours (as it starts,
//   and on the software renderer) and in the peer engine, ONScripter (Debian's "onscripter")
//   (StartQuitFigure in PeerTable.h): CPU of process, children and X server, the median of
//   the per-round ratios of interleaved rounds with the spread (PeerRounds.h).

#include <benchmark/benchmark.h>

#include <string>

#include "ChildProcess.h"
#include "PeerTable.h"

namespace {

void RunStartup(benchmark::State& state, const char* bootScript, bool framesNeeded) {
    const ScratchGame game(bootScript);
    const TemporaryFolder scratch("orvante-startup");
    PresentCount presents(scratch.Path("presents"));
    if (!game.IsReady() || !presents.IsReady()) {
        state.SkipWithError("the scratch copy of the demo cannot be made");
        return;
    }
    const MeasuredProgram program{
        Engine::Ours, {ORVANTE_EXECUTABLE, "-gamedir", game.Folder()}, scratch.Path("ours.log")};
    for (auto _ : state) {
        Rounds runs({"demo"});
        const std::string error = runs.Run([&](size_t, Figures& figures) {
            return MeasureWholeRun(20, framesNeeded, program, presents, figures);
        });
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        runs.Print({"wall ms", "engine CPU ms", "X CPU ms", "CPU ms"}, {});
        for (const char* figure : {"wall ms", "engine CPU ms", "X CPU ms"}) {
            const Spread spread = runs.Of(0, figure);
            state.counters[figure] = spread.median;
            state.counters[std::string(figure) + " least"] = spread.low;
        }
    }
}

void BM_StartupToFirstFrame(benchmark::State& state) { RunStartup(state, "[wait time=0]\n[exit]\n", true); }
BENCHMARK(BM_StartupToFirstFrame)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StartupToFirstUpdate(benchmark::State& state) { RunStartup(state, "[exit]\n", false); }
BENCHMARK(BM_StartupToFirstUpdate)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StartQuitAgainstPeer(benchmark::State& state) {
    BenchPeerFigure(state, AgainstPeer({{"default", Engine::Ours}, {"software", Engine::OursSoftware}}),
                    StartQuitFigure, {"wall ms", "engine CPU ms", "X CPU ms", "CPU ms"},
                    {"CPU ms", "engine CPU ms", "wall ms"});
}
BENCHMARK(BM_StartQuitAgainstPeer)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
