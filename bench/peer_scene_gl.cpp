// The whole program on the peers' moving scene (PeerScene.h) plus one line of message text, in
// ours drawing through OpenGL (Mesa's llvmpipe through GLX, the only OpenGL an X server without
// a screen offers; forced by "-fgr" where the program has that switch, else as it starts), in
// ours forced to the software renderer ("-fsr"), and in the peer engine, ONScripter (Debian's
// "onscripter"), with the same line, all in the same run (MovingSpriteFigure in PeerTable.h).
// The figure is the CPU time of the program's threads (llvmpipe's rasterising threads
// included) plus the X server's per presented frame (the server receives every frame's
// pixels), and its ratio to ONScripter's in the same round: the median of interleaved rounds
// with the per-round spread (PeerRounds.h). Per second and the engine's share alone are
// printed beside it.
//
// Frames are counted where the program hands them to the display, by the preloaded present
// counter (preload/PresentCounter.cpp): SDL_GL_SwapWindow for OpenGL, SDL_UpdateWindowSurface
// for the software renderer. The counter also names the OpenGL renderer that the first swap
// found current; an OpenGL run counts only when every present was a swap and that renderer is
// llvmpipe, a software run only when none was, so the figures are of what they say.

#include <benchmark/benchmark.h>

#include "PeerTable.h"

namespace {

void BM_PeerSceneOpenGl(benchmark::State& state) {
    BenchPeerFigure(state, AgainstPeer({{"gpu", Engine::OursOpenGl}, {"software", Engine::OursSoftware}}),
                    [](const std::vector<PeerSide>& sides, Rounds& rounds) {
                        return MovingSpriteFigure(sides, rounds, true);
                    },
                    {"engine ms/s", "X ms/s", "ms/s", "fps", "engine ms/frame", "X ms/frame", "ms/frame"},
                    {"ms/frame", "ms/s", "engine ms/frame"});
}
BENCHMARK(BM_PeerSceneOpenGl)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
