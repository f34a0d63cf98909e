// What typing a page costs per frame on the OpenGL renderer, set against the moving-sprite scene
// in the same run: the whole program in a real X11 window on an X server without a screen
// (Xvfb, started here) with SDL's x11 video driver, drawing through OpenGL on Mesa's llvmpipe
// (GLX), forced with -fgr (without a GPU the engine would choose its software renderer). One scene is the
// peers' moving scene (PeerScene.h: a 1280 x 720 background and a 400 x 600 sprite at half opacity sliding
// across it); the other types a page of 400 Japanese characters over the same background, one
// character every 30 ms, each fading in over 160 ms (the usual "in" scene tween), so that
// hundreds of glyph layers are drawn every frame while a few of them change. The goal: typing
// costs no more per frame than the sprite scene.
//
// The figure is the CPU time of all the program's threads (llvmpipe's rasterising threads
// included) per presented frame, over the interval of PeerScene.h after its warm-up, while the
// page is still being typed. The two scenes alternate for kRounds rounds; each figure is the
// median of its rounds, with the range, and the ratio typing / sprites is printed at the end.
// A run counts only when every present was an OpenGL swap on llvmpipe (the preloaded present
// counter names the renderer).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "JapanesePage.h"
#include "PeerScene.h"
#include "VirtualDisplay.h"

namespace {

using namespace peer_scene;

constexpr int kRounds = 5;

constexpr const char* kSystemIni = "[WINDOWS]\n"
                                   "WIDTH=1280\n"
                                   "HEIGHT=720\n"
                                   "CHARSET=UTF-8\n"
                                   "BOOT=main.iet\n"
                                   "DEBUG_MODE=1\n"
                                   "DEBUG_LEVEL=1\n";

// 400 characters at 30 ms each outlast the warm-up and the interval.
std::string TypingScript() {
    return "[lyc id=bg file=bg.png]\n[flip]\n"
           "[font left=32 top=32 width=1216 height=656 size=26]\n"
           "[scetween mode=init type=in]\n"
           "[scetween mode=add type=in param=alpha diff=-255 time=160 delay=30]\n" +
           JapanesePage() + "[@]\n";
}

struct Scene {
    const char* name;
    std::string script; // main.iet, which system.ini boots
    std::vector<Sample> samples;
};

// The first line of the program's output other than its report of the renderer it chose
// ("レンダラー: ..."): empty unless a tag failed.
std::string Complaint(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line.rfind("レンダラー:", 0) != 0) return line;
    return "";
}

// Empty when the run drew through OpenGL on llvmpipe, else what it did instead.
std::string CheckOpenGl(const PresentCount& presents) {
    const PresentLog& log = presents.Log();
    const uint64_t swaps = log.glSwaps.load();
    const uint64_t all = presents.Read();
    // A swap is noted as it starts and counted as it ends: the one the program was ended in
    // may be noted only.
    if (swaps != all && swaps != all + 1)
        return "made " + std::to_string(swaps) + " OpenGL swaps for its " + std::to_string(all) + " presents";
    const std::string renderer(log.glRenderer);
    if (renderer.find("llvmpipe") == std::string::npos) return "drew on \"" + renderer + "\"";
    return "";
}

void BM_TypingAgainstSpritesOpenGl(benchmark::State& state) {
    const SceneFolder folder({{"system.ini", kSystemIni}});
    if (!folder.IsReady()) {
        state.SkipWithError("the scenes' game folder cannot be written");
        return;
    }
    MeasuredX11 x11(state, folder.Path("presents"), true);
    if (!x11.IsReady()) return;
    std::vector<Scene> scenes = {{"sprites", std::string(kOurScene) + kOurEndlessWait, {}},
                                 {"typing", TypingScript(), {}}};

    for (auto _ : state) {
        for (int round = 1; round <= kRounds; ++round) {
            for (Scene& scene : scenes) {
                std::string error;
                if (!(std::ofstream(folder.Path("main.iet"), std::ios::binary) << scene.script))
                    error = "main.iet cannot be written";
                Sample sample;
                const std::string output = folder.Path("ours.log");
                const std::vector<std::string> arguments = {ORVANTE_EXECUTABLE, "-gamedir", folder.Path(),
                                                            "-fgr"};
                if (error.empty())
                    error = MeasureOnce(arguments, x11.environment, x11.presents, output, sample,
                                        x11.display.Pid());
                const std::string complaint = Complaint(output);
                if (error.empty() && !complaint.empty()) error = "the script reported: " + complaint;
                if (error.empty()) error = CheckOpenGl(x11.presents);
                if (!error.empty()) {
                    error = std::string(scene.name) + ": " + error;
                    state.SkipWithError(error.c_str());
                    return;
                }
                scene.samples.push_back(sample);
                std::printf("round %d %-7s: %.3f ms/frame (ticks %.3f), %.1f fps, X server %.3f ms/frame\n",
                            round, scene.name, sample.MsPerFrame(), sample.TickMsPerFrame(), sample.Fps(),
                            sample.ServerMsPerFrame());
                std::fflush(stdout);
            }
        }
        std::printf("OpenGL renderer: %s\n", x11.presents.Log().glRenderer);
        double perFrame[2] = {0, 0};
        for (size_t i = 0; i < scenes.size(); ++i) {
            const Summary cpu = Collect(scenes[i].samples, &Sample::MsPerFrame);
            const Summary fps = Collect(scenes[i].samples, &Sample::Fps);
            std::printf("%-7s: %.3f ms CPU per frame (%.3f-%.3f), %.1f fps (%.1f-%.1f)\n", scenes[i].name,
                        cpu.median, cpu.low, cpu.high, fps.median, fps.low, fps.high);
            perFrame[i] = cpu.median;
            state.counters[std::string(scenes[i].name) + "_ms_per_frame"] = cpu.median;
        }
        const double ratio = perFrame[0] > 0 ? perFrame[1] / perFrame[0] : 0;
        std::printf("typing / sprites, CPU per frame: %.3f (the goal: at most 1)\n", ratio);
        state.counters["typing_over_sprites"] = ratio;
        state.SetIterationTime(kRounds * 2 * (kWarmUpSeconds + kWindowSeconds));
    }
}
BENCHMARK(BM_TypingAgainstSpritesOpenGl)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
