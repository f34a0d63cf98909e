// The whole program on the peers' moving scene (PeerScene.h) plus one line of message text,
// in a real X11 window on an X server without a screen (Xvfb, started here) with SDL's x11
// video driver and dummy audio driver: once as it starts by default, drawing through OpenGL
// (Mesa's llvmpipe through GLX, the only OpenGL an X server without a screen offers), and
// once forced to the software renderer by the switch "-fsr". The figure is the CPU time of
// all the program's threads per presented frame (llvmpipe's rasterising threads included),
// set against a reference: an engine that players choose instead, drawing the same scene
// through OpenGL on the same llvmpipe, spends 50.6 ms of CPU per frame; the goal is a fifth
// of that, 10.1 ms. The X server's own CPU per frame (it receives every frame's pixels) is
// shown beside it and kept out of the figure, as it is out of the reference's.
//
// Frames are counted where the program hands them to the display, by the preloaded present
// counter (preload/PresentCounter.cpp): SDL_GL_SwapWindow for OpenGL, SDL_UpdateWindowSurface
// for the software renderer. The counter also names the OpenGL renderer that the first swap
// found current; an OpenGL run counts only when every present was a swap and that renderer is
// llvmpipe, a software run only when none was, so the two figures are of what they say.
//
// The CPU time is read as in bench_peer_scene (thread run times over a fixed interval after a
// warm-up, clock ticks as a check). The two runs alternate, OpenGL first, for kRounds rounds;
// each figure is the median of its rounds, with the range.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "PeerScene.h"
#include "VirtualDisplay.h"

namespace {

using namespace peer_scene;

constexpr int kRounds = 5;
constexpr double kReferenceMs = 50.6;
constexpr double kGoalMs = kReferenceMs / 5;

constexpr const char* kSystemIni = "[WINDOWS]\n"
                                   "WIDTH=1280\n"
                                   "HEIGHT=720\n"
                                   "CHARSET=UTF-8\n"
                                   "BOOT=main.iet\n"
                                   "DEBUG_MODE=1\n"
                                   "DEBUG_LEVEL=1\n";

// Message text; a line that started with a Latin letter would read as a line tag.
constexpr const char* kLine = "夜明けの街に、静かな雨が降り始めた。\n";

struct Run {
    const char* name;
    bool openGl;
    std::vector<std::string> arguments;
    std::vector<Sample> samples;
};

// Whether the run drew as it says; empty when it did, else what it did instead.
std::string CheckRenderer(const Run& run, const PresentCount& presents) {
    const PresentLog& log = presents.Log();
    const uint64_t swaps = log.glSwaps.load();
    const uint64_t all = presents.Read();
    if (!run.openGl)
        return swaps == 0 ? "" : "the software run made " + std::to_string(swaps) + " OpenGL swaps";
    // A swap is noted as it starts and counted as it ends: the one the program was ended in
    // may be noted only.
    if (swaps != all && swaps != all + 1)
        return "the OpenGL run made " + std::to_string(swaps) + " swaps for its " + std::to_string(all) +
               " presents";
    const std::string renderer(log.glRenderer);
    if (renderer.find("llvmpipe") == std::string::npos) return "the OpenGL run drew on \"" + renderer + "\"";
    return "";
}

void BM_PeerSceneOpenGl(benchmark::State& state) {
    const SceneFolder folder(
        {{"system.ini", kSystemIni}, {"main.iet", std::string(kOurScene) + kLine + kOurEndlessWait}});
    if (!folder.IsReady()) {
        state.SkipWithError("the scene's game folder cannot be written");
        return;
    }
    MeasuredX11 x11(state, folder.Path("presents"), true);
    if (!x11.IsReady()) return;
    const VirtualDisplay& display = x11.display;
    PresentCount& presents = x11.presents;
    const std::vector<std::string>& environment = x11.environment;
    std::vector<Run> runs = {
        {"OpenGL", true, {ORVANTE_EXECUTABLE, "-gamedir", folder.Path()}, {}},
        {"software", false, {ORVANTE_EXECUTABLE, "-gamedir", folder.Path(), "-fsr"}, {}}};

    std::string renderer;
    for (auto _ : state) {
        for (int round = 1; round <= kRounds; ++round) {
            for (Run& run : runs) {
                Sample sample;
                const std::string output = folder.Path("ours.log");
                std::string error =
                    MeasureOnce(run.arguments, environment, presents, output, sample, display.Pid());
                // The script prints nothing unless a tag failed: a scene that is not what it
                // should be measures nothing useful.
                const std::string complaint = FirstLine(output);
                if (error.empty() && !complaint.empty()) error = "the scene script reported: " + complaint;
                if (error.empty()) error = CheckRenderer(run, presents);
                if (!error.empty()) {
                    error = std::string(run.name) + ": " + error;
                    state.SkipWithError(error.c_str());
                    return;
                }
                if (run.openGl) renderer = presents.Log().glRenderer;
                run.samples.push_back(sample);
                std::printf("round %d %-8s: %.3f ms/frame (ticks %.3f), %.1f fps, X server %.3f ms/frame\n",
                            round, run.name, sample.MsPerFrame(), sample.TickMsPerFrame(), sample.Fps(),
                            sample.ServerMsPerFrame());
                std::fflush(stdout);
            }
        }
        std::printf("OpenGL renderer: %s\n", renderer.c_str());
        for (const Run& run : runs) {
            const Summary cpu = Collect(run.samples, &Sample::MsPerFrame);
            const Summary fps = Collect(run.samples, &Sample::Fps);
            const Summary server = Collect(run.samples, &Sample::ServerMsPerFrame);
            std::printf(
                "%-8s: %.3f ms CPU per frame (%.3f-%.3f), %.1f fps (%.1f-%.1f), X server %.3f ms/frame; "
                "%.3f of the reference's %.1f ms, %.3f of the goal's %.1f ms\n",
                run.name, cpu.median, cpu.low, cpu.high, fps.median, fps.low, fps.high, server.median,
                cpu.median / kReferenceMs, kReferenceMs, cpu.median / kGoalMs, kGoalMs);
            const std::string key = run.openGl ? "gl" : "sw";
            state.counters[key + "_ms_per_frame"] = cpu.median;
            state.counters[key + "_fps"] = fps.median;
            state.counters[key + "_of_reference"] = cpu.median / kReferenceMs;
        }
        state.SetIterationTime(kRounds * 2 * (kWarmUpSeconds + kWindowSeconds));
    }
}
BENCHMARK(BM_PeerSceneOpenGl)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
