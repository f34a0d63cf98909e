// Start-up as the player meets it: the whole process, from the moment it is started to the
// first presented frame that shows one line of Japanese text over a 1280 x 720 background, in
// an X11 window on an X server without a screen (Xvfb) started fresh for each run. Ours (as it
// starts, and on the software renderer) and the peer engine, ONScripter (Debian's
// "onscripter"), show the same background and line (FirstTextFigure in PeerTable.h) in
// interleaved rounds (PeerRounds.h). The figures: the real time from just before the process
// is spawned to the end of that present ("text ms"), and to the server's notice that the
// window was mapped ("mapped ms"), with the CPU of the process and of the X server up to the
// text's frame; the ratio ours / ONScripter is the median of the per-round ratios, with the
// spread (goal: at most 0.5).
//
// How "the frame shows the text" is known: by the picture itself. The background has no
// channel above 0xC0 and the text is white, so the line's glyphs are the only near-white pixels
// (three of the four bytes at 0xF0 or above). The preloaded present counter
// (preload/PresentCounter.cpp) records for each of the first presents when it ended and how
// many near-white pixels the presented picture holds (SDL 2's window surface or the OpenGL
// back buffer for ours, SDL 1.2's screen surface for ONScripter). The frame taken is the first
// whose count reaches 90 % of the most any frame of that run shows (PeerMeasure.h). Counting a
// surface's pixels happens after each present's time is taken; an OpenGL frame is read back
// before its swap, which delays ours on OpenGL by the read (a few milliseconds a frame).
//
// Both show the text at once: ours has no "in" scene tweens, so the printed line appears at the
// click wait; ONScripter runs with the text speed 0 ("!s0") and presents per character even
// so (its 20th present shows the line). SDL 2.26 opens the X input method (and reads the
// compose table) inside its video start-up with no hint to defer it; it stays.

#include <benchmark/benchmark.h>

#include "PeerTable.h"

namespace {

void BM_FirstText(benchmark::State& state) {
    BenchPeerFigure(state, AgainstPeer({{"default", Engine::Ours}, {"software", Engine::OursSoftware}}),
                    FirstTextFigure,
                    {"text ms", "mapped ms", "first present ms", "engine CPU ms", "X CPU ms", "present"},
                    {"text ms", "mapped ms", "engine CPU ms"});
}
BENCHMARK(BM_FirstText)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
