// What typing a page costs per frame: a 1280 x 720 background and a page of 400 Japanese
// characters typed one character after another, in an X11 window on an X server without a
// screen (Xvfb, started here). Ours types with the usual per-character "in" scene tween (each
// character fades in over 160 ms, 30 ms after the one before, so the page takes 12 s); the
// peer engine, ONScripter (Debian's "onscripter"), types the same page at the same 30 ms a
// character ("!s30"; at its default speed it is done before the window opens). The two alternate for kRounds
// rounds. Over a window from kSettleSeconds on, while both still type, the CPU time of the program's threads
// (nanosecond run times from /proc/<pid>/task/*/schedstat) is divided by the frames it presented meanwhile,
// counted by the preloaded present counter (preload/PresentCounter.cpp), and given in milliseconds per frame;
// the share of one core is printed beside it, for ours and the X server's.
//
// Ours draws with the software renderer and presents every frame while characters fade (60 a
// second); ONScripter presents when a character appears.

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

constexpr double kSettleSeconds = 1.5;
constexpr double kWindowSeconds = 5;
constexpr int kRounds = 3;

constexpr const char* kPeerFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

constexpr const char* kSystemIni = "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=UTF-8\nBOOT=main.iet\n"
                                   "FORCE_SOFTWARE_RENDER=1\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n";

std::string OurScript() {
    return "[lyc id=bg file=bg.png]\n[flip]\n"
           "[font left=32 top=32 width=1216 height=656 size=26]\n"
           "[scetween mode=init type=in]\n"
           "[scetween mode=add type=in param=alpha diff=-255 time=160 delay=30]\n" +
           JapanesePage() + "[@]\n";
}

std::string PeerScript() {
    return ";$V2000G200S1280,720\n*define\ngame\n*start\n"
           "setwindow 32,32,44,13,26,26,2,12,0,0,0,#999999,0,0,1279,719\n"
           "bg \"bg.png\",1\n!s30\n" +
           Utf8ToSjis(JapanesePage()) + "\\\nend\n";
}

struct Sample {
    double msPerFrame = 0;
    double framesPerSecond = 0;
    double programPercent = 0;
    double serverPercent = 0;
};

std::string MeasureOnce(const std::vector<std::string>& arguments, std::vector<std::string> environment,
                        pid_t server, PresentCount& presents, const std::string& output, Sample& sample) {
    using Clock = std::chrono::steady_clock;
    presents.Reset();
    environment.push_back("LD_PRELOAD=" PRESENT_COUNTER_LIBRARY);
    environment.push_back("PRESENT_COUNTER_FILE=" + presents.File());
    ChildProcess child;
    const auto started = Clock::now();
    if (child.Start(arguments, environment, output)) return "cannot start " + arguments[0];
    std::this_thread::sleep_until(started + std::chrono::duration<double>(kSettleSeconds));
    const double programBefore = child.ThreadRunSeconds();
    const double serverBefore = ThreadRunSeconds(server);
    const uint64_t framesBefore = presents.Read();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_until(wallBefore + std::chrono::duration<double>(kWindowSeconds));
    const double programAfter = child.ThreadRunSeconds();
    const double serverAfter = ThreadRunSeconds(server);
    const uint64_t frames = presents.Read() - framesBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const bool running = child.IsRunning();
    child.Kill();
    if (!running || programBefore < 0 || programAfter < 0 || serverBefore < 0 || serverAfter < 0)
        return arguments[0] + " did not run for the whole window: " + FirstLine(output);
    if (frames == 0) return arguments[0] + " presented no frame while typing";
    sample.msPerFrame = 1000 * (programAfter - programBefore) / double(frames);
    sample.framesPerSecond = double(frames) / wall;
    sample.programPercent = 100 * (programAfter - programBefore) / wall;
    sample.serverPercent = 100 * (serverAfter - serverBefore) / wall;
    return "";
}

void BM_TypingAPage(benchmark::State& state) {
    const TemporaryFolder folder("orvante-typing");
    const std::string peer = PreparePeerGame(state, folder, DarkBackground());
    if (peer.empty()) return;
    std::ofstream(folder.Path("main.iet"), std::ios::binary) << OurScript();
    std::ofstream(folder.Path("system.ini"), std::ios::binary) << kSystemIni;
    std::ofstream(folder.Path("0.txt"), std::ios::binary) << PeerScript();
    PresentCount presents(folder.Path("presents"));
    const VirtualDisplay display;
    if (!presents.IsReady() || display.Name().empty()) {
        state.SkipWithError("the present counter or Xvfb (Debian package xvfb) cannot be started");
        return;
    }
    const std::vector<std::string> environment = {"DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11",
                                                  "SDL_AUDIODRIVER=dummy"};
    const std::vector<std::string> ours = {ORVANTE_EXECUTABLE, "-gamedir", folder.Path()};
    const std::vector<std::string> theirs = {peer, "--window", "-r", folder.Path(), "-f", kPeerFont};
    const char* names[2] = {"ours", "ONScripter"};

    for (auto _ : state) {
        std::vector<Sample> samples[2];
        for (int round = 1; round <= kRounds; ++round) {
            for (int which = 0; which < 2; ++which) {
                Sample sample;
                const std::string error =
                    MeasureOnce(which == 0 ? ours : theirs, environment, display.Pid(), presents,
                                folder.Path(which == 0 ? "ours.log" : "peer.log"), sample);
                if (!error.empty()) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                samples[which].push_back(sample);
                std::printf("round %d, %-10s: %.3f ms a frame, %.1f frames a second, program %.2f %%, "
                            "X server %.2f %%\n",
                            round, names[which], sample.msPerFrame, sample.framesPerSecond,
                            sample.programPercent, sample.serverPercent);
                std::fflush(stdout);
            }
        }
        double perFrame[2];
        for (int which = 0; which < 2; ++which) {
            std::vector<double> ms, fps, program, server;
            for (const Sample& s : samples[which]) {
                ms.push_back(s.msPerFrame);
                fps.push_back(s.framesPerSecond);
                program.push_back(s.programPercent);
                server.push_back(s.serverPercent);
            }
            perFrame[which] = Median(ms);
            std::printf("%-10s: %.3f ms of CPU a frame at %.1f frames a second; program %.2f %%, X server "
                        "%.2f %% of one core (medians)\n",
                        names[which], perFrame[which], Median(fps), Median(program), Median(server));
        }
        std::printf("ratio of CPU a frame, ours / ONScripter: %.3f\n", perFrame[0] / perFrame[1]);
        state.counters["ours_ms_per_frame"] = perFrame[0];
        state.counters["peer_ms_per_frame"] = perFrame[1];
        state.SetIterationTime(2 * kRounds * (kSettleSeconds + kWindowSeconds));
    }
}
BENCHMARK(BM_TypingAPage)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
