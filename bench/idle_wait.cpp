// What waiting for the player costs, engine and X server together: a 1280 x 720 background and
// a page of 400 Japanese characters shown at once, then a click wait, in an X11 window on an X
// server without a screen (Xvfb, started here). Ours with POWER_SAVING=0 (the default) and
// POWER_SAVING=1, next to the peer engine, ONScripter (Debian's "onscripter"), at its click
// wait after the same page, the three alternating for kRounds rounds. After kSettleSeconds
// the CPU time of the program's threads and of the X server's is read over kWindowSeconds
// (nanosecond run times from /proc/<pid>/task/*/schedstat), in percent of one core. Goals: with
// power saving under 1 % together; without, no more than ONScripter costs together.
//
// The X server's share is what the program makes it do: sending it the same full frame 60
// times a second cost it 2.8 % of a core before frames that cannot have changed were skipped.
// Its share with no client connected is a few hundredths of a percent.
//
// Both show the page at once (ours without "in" scene tweens; ONScripter with "!s0" and a text
// window of 44 x 13 characters over the whole screen), so that the interval measures the wait
// alone. SDL's x11 video driver and dummy audio driver for both; ours draws with the software
// renderer.
//
// Figures (medians of 3 rounds) on a quiet moment of a shared machine: before the cut, without
// power saving 3.04 % program + 2.40 % X server = 5.45 %, with 0.87 %, ONScripter 1.96 %
// (ratio 2.79); after, 1.23 % + 0.00 % without power saving, 1.20 % with, ONScripter 3.56 %
// (ratio 0.35). On a busy moment, after: 2.27 % / 2.13 % / ONScripter 5.23 % (ratio 0.44).
// What is left at the wait is the frame loop itself (60 wake-ups a second: events, input
// polling, the update), the same in both modes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "JapanesePage.h"
#include "PeerGame.h"
#include "VirtualDisplay.h"
#include "core/TextEncoding.h"

namespace {

constexpr double kSettleSeconds = 3;
constexpr double kWindowSeconds = 8;
constexpr int kRounds = 3;

constexpr const char* kPeerFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

std::string SystemIni(int powerSaving) {
    return "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=UTF-8\nBOOT=main.iet\nFORCE_SOFTWARE_RENDER=1\n"
           "DEBUG_MODE=1\nDEBUG_LEVEL=1\nPOWER_SAVING=" +
           std::to_string(powerSaving) + "\n";
}

std::string OurScript() { return "[lyc id=bg file=bg.png]\n[flip]\n" + JapanesePage() + "[@]\n"; }

std::string PeerScript() {
    return ";$V2000G200S1280,720\n*define\ngame\n*start\n!s0\n"
           "setwindow 32,32,44,13,26,26,2,12,0,0,0,#999999,0,0,1279,719\n"
           "bg \"bg.png\",1\n" +
           Utf8ToSjis(JapanesePage()) + "\\\nend\n";
}

struct Sample {
    double program = 0; // percent of one core
    double server = 0;
    double Total() const { return program + server; }
};

std::string MeasureOnce(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, pid_t server, const std::string& output,
                        Sample& sample) {
    using Clock = std::chrono::steady_clock;
    ChildProcess child;
    const auto started = Clock::now();
    if (child.Start(arguments, environment, output)) return "cannot start " + arguments[0];
    std::this_thread::sleep_until(started + std::chrono::duration<double>(kSettleSeconds));
    const double programBefore = child.ThreadRunSeconds();
    const double serverBefore = ThreadRunSeconds(server);
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_until(wallBefore + std::chrono::duration<double>(kWindowSeconds));
    const double programAfter = child.ThreadRunSeconds();
    const double serverAfter = ThreadRunSeconds(server);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const bool sat = child.IsRunning();
    child.Kill();
    if (!sat || programBefore < 0 || programAfter < 0 || serverBefore < 0 || serverAfter < 0)
        return arguments[0] + " did not sit at its wait for the whole window: " + FirstLine(output);
    sample.program = 100 * (programAfter - programBefore) / wall;
    sample.server = 100 * (serverAfter - serverBefore) / wall;
    return "";
}

void BM_IdleAtClickWait(benchmark::State& state) {
    const TemporaryFolder folder("orvante-idle-wait");
    const std::string peer = PreparePeerGame(state, folder, DarkBackground());
    if (peer.empty()) return;
    std::ofstream(folder.Path("main.iet"), std::ios::binary) << OurScript();
    std::ofstream(folder.Path("0.txt"), std::ios::binary) << PeerScript();
    const VirtualDisplay display;
    if (display.Name().empty()) {
        state.SkipWithError("Xvfb cannot be started (Debian package xvfb)");
        return;
    }
    const std::vector<std::string> environment = {"DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11",
                                                  "SDL_AUDIODRIVER=dummy"};
    const std::vector<std::string> ours = {ORVANTE_EXECUTABLE, "-gamedir", folder.Path()};
    const std::vector<std::string> theirs = {peer, "--window", "-r", folder.Path(), "-f", kPeerFont};
    const char* names[3] = {"ours, POWER_SAVING=0", "ours, POWER_SAVING=1", "ONScripter"};

    for (auto _ : state) {
        std::vector<Sample> samples[3];
        for (int round = 1; round <= kRounds; ++round) {
            for (int which = 0; which < 3; ++which) {
                Sample sample;
                std::string error;
                if (which < 2) {
                    std::ofstream(folder.Path("system.ini"), std::ios::binary | std::ios::trunc)
                        << SystemIni(which);
                    error = MeasureOnce(ours, environment, display.Pid(), folder.Path("ours.log"), sample);
                } else {
                    error = MeasureOnce(theirs, environment, display.Pid(), folder.Path("peer.log"), sample);
                }
                if (!error.empty()) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                samples[which].push_back(sample);
                std::printf("round %d, %-21s: program %.2f %%, X server %.2f %%, together %.2f %%\n", round,
                            names[which], sample.program, sample.server, sample.Total());
                std::fflush(stdout);
            }
        }
        double total[3];
        for (int which = 0; which < 3; ++which) {
            std::vector<double> program, server, together;
            for (const Sample& s : samples[which]) {
                program.push_back(s.program);
                server.push_back(s.server);
                together.push_back(s.Total());
            }
            total[which] = Median(together);
            std::printf("%-21s: program %.2f %%, X server %.2f %%, together %.2f %% of one core (medians)\n",
                        names[which], Median(program), Median(server), total[which]);
        }
        std::printf("power saving: %.2f %% together (goal: under 1 %%)\n", total[1]);
        std::printf("ratio without power saving / ONScripter: %.3f (goal: at most 1)\n", total[0] / total[2]);
        state.counters["ours_percent"] = total[0];
        state.counters["ours_saving_percent"] = total[1];
        state.counters["peer_percent"] = total[2];
        state.SetIterationTime(3 * kRounds * (kSettleSeconds + kWindowSeconds));
    }
}
BENCHMARK(BM_IdleAtClickWait)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
