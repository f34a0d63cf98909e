// The whole program on the peers' moving scene (PeerScene.h), next to the peer engine,
// ONScripter (Debian's "onscripter"), playing the same scene in the same run
// (MovingSpriteFigure in PeerTable.h). Ours draws with the software renderer ("-fsr"). Each
// run has an X11 window on an X server without a screen of its own (Xvfb), SDL's x11 video
// driver and dummy audio driver. The figure is the CPU time of the program's threads plus the
// X server's per presented frame, and the ratio ours / ONScripter (goal: at most 0.4), the
// median of interleaved rounds with the per-round spread (PeerRounds.h); per second and the
// engine's share alone are printed beside it.
//
// How frames are counted: for both programs, where they hand a frame to the display, by a
// preloaded library (preload/PresentCounter.cpp) that counts the calls of SDL's present
// functions. Ours runs its own 60-frames-per-second loop and presents the whole window once
// per drawn frame (SDL_UpdateWindowSurface); a frame that starts late is not drawn and so not
// counted. ONScripter has no frame loop: its script's loop moves the sprite and "print 1"
// presents only the changed rectangle (SDL 1.2's SDL_UpdateRect) once a pass, paced to 60 a
// second, so its frames are the loop's frames of animation (a check run of 300 passes counted
// 303 presents: one a pass, and three for the first screens).

#include <benchmark/benchmark.h>

#include "PeerTable.h"

namespace {

void BM_PeerScene(benchmark::State& state) {
    BenchPeerFigure(
        state, AgainstPeer({{"software", Engine::OursSoftware}}),
        [](const std::vector<PeerSide>& sides, Rounds& rounds) { return MovingSpriteFigure(sides, rounds); },
        {"engine ms/s", "X ms/s", "ms/s", "fps", "engine ms/frame", "X ms/frame", "ms/frame"},
        {"ms/frame", "ms/s", "engine ms/frame"});
}
BENCHMARK(BM_PeerScene)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
