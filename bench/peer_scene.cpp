// The whole program on the peers' moving scene (PeerScene.h), next to a peer engine,
// ONScripter (Debian's "onscripter"), playing the same scene in the same run. Both run
// in a real X11 window on an X server without a screen (Xvfb, started here), SDL's x11 video
// driver and dummy audio driver; ours draws with the software renderer. The figure is the CPU
// time of all the process's threads per presented frame, and the ratio ours / ONScripter
// (goal: at most 0.4).
//
// The scene is made by tags in ours ("lyc", "lyprop" alpha, "lytween" on "left" with an endless
// yoyo, then "flip") and by a small NScripter script in ONScripter ("bg", "lsp" with opacity
// 128, then a loop of "amsp" to the position the timer gives and "print 1", paced to 60 frames
// per second by "waittimer").
//
// How frames are counted: for both programs, at the point where they hand a frame to the
// display. A preloaded library (preload/PresentCounter.cpp) counts the calls of SDL's present
// functions into a shared counter that this program reads at the start and the end of the
// measured interval. Ours runs its own 60-frames-per-second loop and presents the whole window
// once per drawn frame (SDL_UpdateWindowSurface); a frame that starts late is not drawn and so
// not counted. ONScripter has no frame loop: the screen changes only where the script says so,
// and "print 1" redraws and presents only the changed rectangle (the sprite's old and new
// places, SDL 1.2's SDL_UpdateRect) once per pass of the script's loop, so its frames are the
// loop's frames of animation (a check run of 300 passes counted 303 presents: one a pass, and
// three for the first screens).
//
// The CPU time is read from /proc over a fixed interval after a warm-up: the nanosecond run
// times of the threads (schedstat, the figure used), and the process's clock ticks (which
// also keep the time of threads that ended) as a check. The programs alternate, ours first,
// for kRounds rounds; each side's figure is the median of its rounds, with the range.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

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
                                   "FORCE_SOFTWARE_RENDER=1\n"
                                   "DEBUG_MODE=1\n"
                                   "DEBUG_LEVEL=1\n";

// %0 the time in the 4-second cycle, %1 the place, %3 the frame, %4 the frame's start.
constexpr const char* kPeerScript = ";$V2000G200S1280,720\n"
                                    "*define\n"
                                    "game\n"
                                    "*start\n"
                                    "bg \"bg.png\",1\n"
                                    "lsp 1,\":a;chara.png\",0,0,128\n"
                                    "print 1\n"
                                    "resettimer\n"
                                    "mov %3,0\n"
                                    "*loop\n"
                                    "gettimer %0\n"
                                    "mod %0,4000\n"
                                    "if %0<2000 mov %1,%0*880/2000\n"
                                    "if %0>=2000 mov %1,(4000-%0)*880/2000\n"
                                    "amsp 1,%1,0\n"
                                    "print 1\n"
                                    "inc %3\n"
                                    "mov %4,%3*50/3\n"
                                    "waittimer %4\n"
                                    "goto *loop\n";

constexpr const char* kPeerFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void BM_PeerScene(benchmark::State& state) {
    const std::string peer = FindPeerProgram();
    if (peer.empty()) {
        state.SkipWithError("ONScripter is not installed (Debian package onscripter)");
        return;
    }
    const SceneFolder folder({{"system.ini", kSystemIni},
                              {"main.iet", std::string(kOurScene) + kOurEndlessWait},
                              {"0.txt", kPeerScript}});
    if (!folder.IsReady()) {
        state.SkipWithError("the scene's game folder cannot be written");
        return;
    }
    MeasuredX11 x11(state, folder.Path("presents"));
    if (!x11.IsReady()) return;
    PresentCount& presents = x11.presents;
    const std::vector<std::string>& environment = x11.environment;
    const std::vector<std::string> ours = {ORVANTE_EXECUTABLE, "-gamedir", folder.Path()};
    const std::vector<std::string> theirs = {peer, "--window", "-r", folder.Path(), "-f", kPeerFont};

    for (auto _ : state) {
        std::vector<Sample> ourSamples, peerSamples;
        for (int round = 1; round <= kRounds; ++round) {
            Sample our, their;
            std::string error = MeasureOnce(ours, environment, presents, folder.Path("ours.log"), our);
            // Our script prints nothing unless a tag failed: a scene that is not what it should
            // be measures nothing useful.
            const std::string complaint = FirstLine(folder.Path("ours.log"));
            if (error.empty() && !complaint.empty()) error = "the scene script reported: " + complaint;
            if (error.empty())
                error = MeasureOnce(theirs, environment, presents, folder.Path("peer.log"), their);
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
            ourSamples.push_back(our);
            peerSamples.push_back(their);
            std::printf(
                "round %d: ours %.3f ms/frame (ticks %.3f), %.1f fps; ONScripter %.3f ms/frame (ticks "
                "%.3f), %.1f fps; ratio %.3f\n",
                round, our.MsPerFrame(), our.TickMsPerFrame(), our.Fps(), their.MsPerFrame(),
                their.TickMsPerFrame(), their.Fps(), our.MsPerFrame() / their.MsPerFrame());
            std::fflush(stdout);
        }
        std::vector<double> ratios;
        for (size_t i = 0; i < ourSamples.size(); ++i)
            ratios.push_back(ourSamples[i].MsPerFrame() / peerSamples[i].MsPerFrame());
        const Summary ourCpu = Collect(ourSamples, &Sample::MsPerFrame);
        const Summary peerCpu = Collect(peerSamples, &Sample::MsPerFrame);
        const Summary ourFps = Collect(ourSamples, &Sample::Fps);
        const Summary peerFps = Collect(peerSamples, &Sample::Fps);
        const Summary ratio = Summarise(ratios);
        std::printf("ours:       %.3f ms CPU per frame (%.3f-%.3f), %.1f fps (%.1f-%.1f)\n", ourCpu.median,
                    ourCpu.low, ourCpu.high, ourFps.median, ourFps.low, ourFps.high);
        std::printf("ONScripter: %.3f ms CPU per frame (%.3f-%.3f), %.1f fps (%.1f-%.1f)\n", peerCpu.median,
                    peerCpu.low, peerCpu.high, peerFps.median, peerFps.low, peerFps.high);
        std::printf("ratio ours / ONScripter: %.3f of the medians; per round %.3f-%.3f (goal: at most 0.4)\n",
                    ourCpu.median / peerCpu.median, ratio.low, ratio.high);
        state.counters["ours_ms_per_frame"] = ourCpu.median;
        state.counters["peer_ms_per_frame"] = peerCpu.median;
        state.counters["ours_fps"] = ourFps.median;
        state.counters["peer_fps"] = peerFps.median;
        state.counters["ratio"] = ourCpu.median / peerCpu.median;
        state.SetIterationTime(kRounds * 2 * (kWarmUpSeconds + kWindowSeconds));
    }
}
BENCHMARK(BM_PeerScene)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
