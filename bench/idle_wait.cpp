// What waiting for the player costs, engine and X server together: a 1280 x 720 background and
// a page of 400 Japanese characters shown at once, then a click wait, in an X11 window on an X
// server without a screen (Xvfb, started here). Ours with POWER_SAVING=0 (the default) and
// POWER_SAVING=1, next to the peer engine, ONScripter (Debian's "onscripter"), at its click
// wait after the same page, in interleaved rounds (PeerRounds.h), each run with an X server of
// its own (PeerMeasure.h). After 3 s the CPU time of the program's threads (nanosecond run
// times) and of the X server (its clock ticks) is read over 8 s, in milliseconds of CPU a
// second (10 ms/s is 1 % of one core). Goals: with power saving under 10 ms/s together;
// without, no more than ONScripter costs together.
//
// The X server's share is what the program makes it do: sending it the same full frame 60
// times a second cost it 2.8 % of a core before frames that cannot have changed were skipped.
// Its share with no client connected is a few hundredths of a percent.
//
// Both show the page at once (ours without "in" scene tweens; ONScripter with "!s0" and a text
// window of 44 x 13 characters over the whole screen), so that the interval measures the wait
// alone. SDL's x11 video driver and dummy audio driver for both; ours draws with the software
// renderer ("-fsr").

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "PeerTable.h"

namespace {

std::string IdleWaitFigure(const std::vector<PeerSide>& sides, Rounds& rounds) {
    using namespace peer_table;
    const GameFolder folder({{"bg.png", DarkBackground()}},
                            Scripts("[lyc id=bg file=bg.png]\n[flip]\n" + JapanesePage() + "[@]\n",
                                    std::string(kPeerHeader) + "!s0\n" + kPeerWindow + "bg \"bg.png\",1\n" +
                                        Utf8ToSjis(JapanesePage()) + "\\\nend\n"));
    return Play(sides, folder, rounds, true, std::bind_front(MeasureWindow, 3.0, 8.0));
}

void BM_IdleAtClickWait(benchmark::State& state) {
    BenchPeerFigure(state,
                    AgainstPeer({{"POWER_SAVING=0", Engine::OursSoftware, "POWER_SAVING=0\n"},
                                 {"POWER_SAVING=1", Engine::OursSoftware, "POWER_SAVING=1\n"}}),
                    IdleWaitFigure, {"engine ms/s", "X ms/s", "ms/s", "fps"}, {"ms/s"});
}
BENCHMARK(BM_IdleAtClickWait)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
