// Start-up as the player meets it: the whole process, from the moment it is started to the
// first presented frame that shows one line of Japanese text over a 1280 x 720 background, in
// an X11 window on an X server without a screen (Xvfb, started here). Next to it the peer
// engine, ONScripter (Debian's "onscripter"), shows the same background and line in the same
// run, the two programs alternating, ours first, for kRounds rounds. The figure is the real
// time from just before the process is spawned to the end of that present, the median of the
// rounds with the range, and the ratio ours / ONScripter (goal: at most 0.5). The process's CPU
// time up to that present is printed beside it.
//
// How "the frame shows the text" is known: by the picture itself. The background has no
// channel above 0xC0 and the text is white, so the line's glyphs are the only near-white pixels
// (three of the four bytes at 0xF0 or above). A preloaded library (preload/PresentCounter.cpp)
// records for each of the first presents when it ended and how many near-white pixels the
// presented picture holds (SDL 2's window surface for ours, SDL 1.2's screen surface for
// ONScripter). The frame taken is the first whose count reaches 90 % of the most any frame of
// that run shows, i.e. the frame that shows the whole line, not a frame before the text nor
// a part of a line typed in pieces. The program is ended half a second after that frame's
// time. Counting the pixels happens after each present's time is taken; a 1280 x 720 count
// delays the later presents by a fraction of a millisecond, in both programs alike.
//
// Both show the text at once: ours has no "in" scene tweens, so the printed line appears at the
// click wait; ONScripter runs with the text speed 0 ("!s0"). Ours: "lyc" and "flip" for the
// background, the line as plain script text, then a click wait. ONScripter: "bg" with effect 1
// (no transition), the line, then a click wait. SDL's x11 video driver and dummy audio driver
// for both; ours draws with the software renderer.
//
// Figures on a shared, busy machine of this kind (medians of 15 rounds): ours 212-230 ms to the
// first text (CPU 165-187 ms), the line in its first presented frame; ONScripter 634-713 ms,
// its 20th present (it presents per character even at speed 0); ratio 0.32-0.34. What start-up
// spent before its cuts, on a script that presents one frame and ends: CPU 118 ms -> 82 ms,
// wall 133 ms -> 101 ms (the frame buffer was zero-filled, a sixth of the CPU; SDL forked for a
// D-Bus launcher that is not installed). SDL 2.26 opens the X input method (and reads the
// compose table, about a tenth) inside its video start-up with no hint to defer it; it stays.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PeerGame.h"
#include "VirtualDisplay.h"
#include "core/TextEncoding.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kRounds = 15;
constexpr double kGiveUpSeconds = 10;
constexpr double kAfterTextSeconds = 0.5;

constexpr const char* kLine = "夜明けの街に、静かな雨が降り始めた。";

constexpr const char* kSystemIni = "[WINDOWS]\n"
                                   "WIDTH=1280\n"
                                   "HEIGHT=720\n"
                                   "CHARSET=UTF-8\n"
                                   "BOOT=main.iet\n"
                                   "FORCE_SOFTWARE_RENDER=1\n"
                                   "DEBUG_MODE=1\n"
                                   "DEBUG_LEVEL=1\n";

constexpr const char* kPeerFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

std::string OurScript() { return std::string("[lyc id=bg file=bg.png]\n[flip]\n") + kLine + "[@]\n"; }

// In Shift_JIS, as ONScripter reads its script.
std::string PeerScript() {
    return ";$V2000G200S1280,720\n*define\ngame\n*start\n!s0\nbg \"bg.png\",1\n" + Utf8ToSjis(kLine) +
           "\\\nend\n";
}

// A dark opaque gradient: no channel reaches the near-white of the text.
SurfacePtr Background() { return GradientBackground(kWidth, kHeight, 0xC0); }

uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

struct Sample {
    double firstPresentMs = 0; // the first present of any picture
    double textMs = 0;         // the first present that shows the line
    double textCpuMs = 0;      // the process's CPU time at that present
    int textPresent = 0;       // which present that was, from 1
};

// The first present that shows the whole line, or -1.
int TextPresent(const PresentLog& log, int presents) {
    uint64_t most = 0;
    for (int i = 0; i < presents; ++i)
        most = std::max(most, log.records[i].lightPixels);
    if (most == 0) return -1;
    for (int i = 0; i < presents; ++i)
        if (log.records[i].lightPixels * 10 >= most * 9) return i;
    return -1;
}

// Runs one program until it has shown the line. Empty on success, else why not.
std::string MeasureOnce(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, PresentCount& presents,
                        const std::string& output, Sample& sample) {
    presents.Reset();
    const PresentLog& log = presents.Log();
    ChildProcess child;
    const uint64_t start = MonotonicNs();
    if (child.Start(arguments, environment, output)) return "cannot start " + arguments[0];
    int text = -1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const int count = int(std::min<uint64_t>(presents.Read(), kPresentRecords));
        const uint64_t now = MonotonicNs();
        // A record is complete once the next present began or a moment has passed.
        text = TextPresent(log, count);
        if (text >= 0 && now - log.records[text].monotonicNs > uint64_t(kAfterTextSeconds * 1e9)) break;
        if (double(now - start) > kGiveUpSeconds * 1e9 || !child.IsRunning()) break;
    }
    child.Kill();
    const int count = int(std::min<uint64_t>(presents.Read(), kPresentRecords));
    text = TextPresent(log, count);
    if (count == 0) return arguments[0] + " presented no frame: " + FirstLine(output);
    if (text < 0) return arguments[0] + " presented no frame with the text: " + FirstLine(output);
    sample.firstPresentMs = double(log.records[0].monotonicNs - start) / 1e6;
    sample.textMs = double(log.records[text].monotonicNs - start) / 1e6;
    sample.textCpuMs = double(log.records[text].cpuNs) / 1e6;
    sample.textPresent = text + 1;
    return "";
}

void BM_FirstText(benchmark::State& state) {
    const TemporaryFolder folder("orvante-first-text");
    const std::string peer = PreparePeerGame(state, folder, Background());
    if (peer.empty()) return;
    std::ofstream(folder.Path("system.ini"), std::ios::binary) << kSystemIni;
    std::ofstream(folder.Path("main.iet"), std::ios::binary) << OurScript();
    std::ofstream(folder.Path("0.txt"), std::ios::binary) << PeerScript();
    MeasuredX11 x11(state, folder.Path("presents"), true);
    if (!x11.IsReady()) return;
    PresentCount& presents = x11.presents;
    const std::vector<std::string>& environment = x11.environment;
    const std::vector<std::string> ours = {ORVANTE_EXECUTABLE, "-gamedir", folder.Path()};
    const std::vector<std::string> theirs = {peer, "--window", "-r", folder.Path(), "-f", kPeerFont};

    for (auto _ : state) {
        std::vector<double> ourText, peerText, ourCpu, peerCpu, ourFirst, peerFirst, ratios;
        for (int round = 1; round <= kRounds; ++round) {
            Sample our, their;
            std::string error = MeasureOnce(ours, environment, presents, folder.Path("ours.log"), our);
            if (error.empty())
                error = MeasureOnce(theirs, environment, presents, folder.Path("peer.log"), their);
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
            ourText.push_back(our.textMs);
            peerText.push_back(their.textMs);
            ourCpu.push_back(our.textCpuMs);
            peerCpu.push_back(their.textCpuMs);
            ourFirst.push_back(our.firstPresentMs);
            peerFirst.push_back(their.firstPresentMs);
            ratios.push_back(our.textMs / their.textMs);
            std::printf(
                "round %2d: ours %.1f ms (CPU %.1f ms, present %d, first present %.1f ms); ONScripter "
                "%.1f ms (CPU %.1f ms, present %d, first present %.1f ms); ratio %.3f\n",
                round, our.textMs, our.textCpuMs, our.textPresent, our.firstPresentMs, their.textMs,
                their.textCpuMs, their.textPresent, their.firstPresentMs, our.textMs / their.textMs);
            std::fflush(stdout);
        }
        auto range = [](const std::vector<double>& v) {
            return std::to_string(int(*std::min_element(v.begin(), v.end()) + 0.5)) + "-" +
                   std::to_string(int(*std::max_element(v.begin(), v.end()) + 0.5));
        };
        const double ourMs = Median(ourText), peerMs = Median(peerText);
        std::printf("ours:       %.1f ms to the first text (%s), CPU %.1f ms, first present %.1f ms\n", ourMs,
                    range(ourText).c_str(), Median(ourCpu), Median(ourFirst));
        std::printf("ONScripter: %.1f ms to the first text (%s), CPU %.1f ms, first present %.1f ms\n",
                    peerMs, range(peerText).c_str(), Median(peerCpu), Median(peerFirst));
        std::printf("ratio ours / ONScripter: %.3f of the medians; per round %.3f-%.3f (goal: at most 0.5)\n",
                    ourMs / peerMs, *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
        state.counters["ours_ms"] = ourMs;
        state.counters["peer_ms"] = peerMs;
        state.counters["ratio"] = ourMs / peerMs;
        state.SetIterationTime((ourMs + peerMs) / 1e3 * kRounds);
    }
}
BENCHMARK(BM_FirstText)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
