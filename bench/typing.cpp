// What typing a page costs: a 1280 x 720 background and a page of 400 Japanese characters typed
// one character after another, in ours (as it starts, and on the software renderer) and in the
// peer engine, ONScripter (Debian's "onscripter"), at the same 30 ms a character
// (TypingFigure in PeerTable.h). Each run has an X11 window on an X server without a screen of
// its own (Xvfb); over 5 s from 1.5 s on, while both still type, the CPU time of the program's
// threads and of the X server is read.
//
// The figure is engine + X CPU per second: the two engines' frames differ (ours presents
// every frame while characters fade, 60 a second; ONScripter presents when a character
// appears, about 30 a second), so a frame of one is not a frame of the other. Per frame is
// printed beside it. The ratio ours / ONScripter is the median of interleaved rounds, with
// the per-round spread (PeerRounds.h).

#include <benchmark/benchmark.h>

#include "PeerTable.h"

namespace {

void BM_TypingAPage(benchmark::State& state) {
    BenchPeerFigure(state, AgainstPeer({{"default", Engine::Ours}, {"software", Engine::OursSoftware}}),
                    TypingFigure,
                    {"engine ms/s", "X ms/s", "ms/s", "fps", "engine ms/frame", "X ms/frame", "ms/frame"},
                    {"ms/s", "ms/frame"});
}
BENCHMARK(BM_TypingAPage)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
