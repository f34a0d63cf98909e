#pragma once

// One measured run of a program, ours or the peer's, in an X11 window on an X server without
// a screen that is started fresh for that run alone (VirtualDisplay.h): no run inherits a
// server that another program has filled with its windows, pictures and glyphs, and the
// server's CPU time in a run is all that run's. Programs and server run on the measured cores
// (ProcessStats.h). Frames are counted where a program hands them to the display, by the
// preloaded present counter (preload/PresentCounter.cpp). The kinds of run:
// - over a window of time after a warm-up (MeasureWindow): the CPU of the program's threads
//   (nanosecond run times) and of the X server (its utime + stime), per second and per frame,
//   and how often a second the program's threads but the main one were woken and its main thread
//   lost its core to another (ProcessStats.h);
// - to the first frame that shows a text (MeasureFirstText): its time from the spawn, the time
//   the window was mapped, and the CPU of the program and of the server up to that frame;
// - from start to end (MeasureWholeRun): the wall time, the CPU of the ended process with the
//   children it waited for, and the server's over the same time;
// - memory (MeasurePeakMemory): the resident high-water mark after a settling time.
// Every run also checks that the program drew as it should: ours on the software renderer and
// the peer with no OpenGL swap, ours with OpenGL forced with nothing but swaps on llvmpipe.
// Each takes its own parameters first, then the program, the present counter and the figures
// to fill. All return empty on success, else why the run measured nothing.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "PeerGame.h"
#include "PeerRounds.h"
#include "VirtualDisplay.h"

struct MeasuredProgram {
    Engine engine;
    std::vector<std::string> arguments;
    std::string output; // the file that takes its output
};

// Whether the run drew as its engine should; empty when it did, else what it did instead.
// Needs a counter with its log.
inline std::string CheckRenderer(const MeasuredProgram& program, const PresentCount& presents,
                                 Figures& figures) {
    if (!presents.HasLog()) return "";
    const PresentLog& log = presents.Log();
    const uint64_t swaps = log.glSwaps.load();
    const uint64_t all = presents.Read();
    figures["opengl"] = swaps > 0 ? 1 : 0;
    const bool software = program.engine == Engine::OursSoftware || program.engine == Engine::Peer;
    if (software) return swaps == 0 ? "" : "made " + std::to_string(swaps) + " OpenGL swaps";
    // A swap is noted as it starts and counted as it ends: the one the program was ended in
    // may be noted only.
    const bool allSwaps = swaps == all || swaps == all + 1;
    if (program.engine == Engine::Ours && swaps == 0) return "";
    if (!allSwaps)
        return "made " + std::to_string(swaps) + " OpenGL swaps for its " + std::to_string(all) + " presents";
    const std::string renderer(log.glRenderer);
    if (renderer.find("llvmpipe") == std::string::npos) return "drew with OpenGL on \"" + renderer + "\"";
    return "";
}

// Our scripts print nothing but the renderer the program chose unless a tag failed: a scene
// that is not what it should be measures nothing useful. The peer's output is its own business.
inline std::string CheckQuiet(const MeasuredProgram& program) {
    if (program.engine == Engine::Peer) return "";
    std::ifstream in(program.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("レンダラー: ", 0) != 0) return "the script reported: " + line;
    return "";
}

inline std::string MeasureWindow(double warmUpSeconds, double windowSeconds, const MeasuredProgram& program,
                                 PresentCount& presents, Figures& figures) {
    using Clock = std::chrono::steady_clock;
    const VirtualDisplay display;
    if (display.Name().empty()) return "Xvfb cannot be started (Debian package xvfb)";
    presents.Reset();
    ChildProcess child;
    const auto started = Clock::now();
    if (child.Start(program.arguments, X11Environment(display, presents), program.output))
        return "cannot start " + program.arguments[0];
    std::this_thread::sleep_until(started + std::chrono::duration<double>(warmUpSeconds));
    const double engineBefore = child.ThreadRunSeconds();
    const ThreadSwitches switchesBefore = ReadThreadSwitches(child.Pid());
    const double serverBefore = display.CpuSeconds();
    const uint64_t framesBefore = presents.Read();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_until(wallBefore + std::chrono::duration<double>(windowSeconds));
    const double engineAfter = child.ThreadRunSeconds();
    const ThreadSwitches switchesAfter = ReadThreadSwitches(child.Pid());
    const double serverAfter = display.CpuSeconds();
    const uint64_t framesAfter = presents.Read();
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const bool ran = child.IsRunning();
    child.Kill();
    if (!ran || engineBefore < 0 || engineAfter < 0 || serverBefore < 0 || serverAfter < 0 ||
        switchesBefore.othersWoken < 0 || switchesAfter.othersWoken < 0)
        return program.arguments[0] + " ended before its interval did: " + FirstLine(program.output);
    const double engine = engineAfter - engineBefore;
    const double server = serverAfter - serverBefore;
    const double frames = double(framesAfter - framesBefore);
    figures["engine ms/s"] = 1000 * engine / wall;
    figures["X ms/s"] = 1000 * server / wall;
    figures["ms/s"] = 1000 * (engine + server) / wall;
    figures["fps"] = frames / wall;
    figures["woken/s"] = (switchesAfter.othersWoken - switchesBefore.othersWoken) / wall;
    figures["main preempted/s"] = (switchesAfter.mainPreempted - switchesBefore.mainPreempted) / wall;
    if (frames > 0) {
        figures["engine ms/frame"] = 1000 * engine / frames;
        figures["X ms/frame"] = 1000 * server / frames;
        figures["ms/frame"] = 1000 * (engine + server) / frames;
    }
    std::string error = CheckQuiet(program);
    if (error.empty()) error = CheckRenderer(program, presents, figures);
    return error;
}

inline uint64_t MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// The first present that shows the whole text: the first whose near-white pixels reach 90 %
// of the most that any present shows (not a frame before the text, nor a part of it typed in
// pieces); -1 for none.
inline int TextPresent(const PresentLog& log, int presents) {
    uint64_t most = 0;
    for (int i = 0; i < presents; ++i)
        most = std::max(most, log.records[i].lightPixels);
    if (most == 0) return -1;
    for (int i = 0; i < presents; ++i)
        if (log.records[i].lightPixels * 10 >= most * 9) return i;
    return -1;
}

// `presents` must keep its log. The program is ended half a second after the text's frame.
inline std::string MeasureFirstText(const MeasuredProgram& program, PresentCount& presents,
                                    Figures& figures) {
    constexpr double kGiveUpSeconds = 10;
    constexpr uint64_t kAfterTextNs = 500000000;
    const VirtualDisplay display;
    if (display.Name().empty()) return "Xvfb cannot be started (Debian package xvfb)";
    WindowMapWatch watch(display.Name());
    if (!watch.IsReady()) return "cannot watch the X server for windows";
    presents.Reset();
    const PresentLog& log = presents.Log();
    // The server's CPU time as each new present is seen, to take it at the text's frame.
    std::vector<std::pair<uint64_t, double>> server;
    const double serverStart = display.CpuSeconds();
    ChildProcess child;
    const uint64_t start = MonotonicNs();
    if (child.Start(program.arguments, X11Environment(display, presents), program.output))
        return "cannot start " + program.arguments[0];
    uint64_t mapped = 0;
    uint64_t seen = 0;
    int text = -1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        const uint64_t now = MonotonicNs();
        if (mapped == 0 && watch.Mapped()) mapped = now;
        const uint64_t count = std::min<uint64_t>(presents.Read(), kPresentRecords);
        if (count != seen) server.emplace_back(now, display.CpuSeconds());
        seen = count;
        text = TextPresent(log, int(count));
        if (text >= 0 && now - log.records[text].monotonicNs > kAfterTextNs) break;
        if (now - start > uint64_t(kGiveUpSeconds * 1e9) || !child.IsRunning()) break;
    }
    child.Kill();
    const int count = int(std::min<uint64_t>(presents.Read(), kPresentRecords));
    text = TextPresent(log, count);
    if (count == 0) return program.arguments[0] + " presented no frame: " + FirstLine(program.output);
    if (text < 0)
        return program.arguments[0] + " presented no frame with the text: " + FirstLine(program.output);
    if (mapped == 0) return program.arguments[0] + " mapped no window";
    const PresentRecord& shown = log.records[text];
    double serverAtText = serverStart;
    for (const auto& [when, seconds] : server)
        if (when >= shown.monotonicNs) {
            serverAtText = seconds;
            break;
        }
    figures["text ms"] = double(shown.monotonicNs - start) / 1e6;
    figures["mapped ms"] = double(mapped - start) / 1e6;
    figures["first present ms"] = double(log.records[0].monotonicNs - start) / 1e6;
    figures["engine CPU ms"] = double(shown.cpuNs) / 1e6;
    figures["X CPU ms"] = 1000 * (serverAtText - serverStart);
    figures["present"] = text + 1;
    std::string error = CheckQuiet(program);
    if (error.empty()) error = CheckRenderer(program, presents, figures);
    return error;
}

// The program must end by itself with status 0 within `limitSeconds`, and present a frame
// unless `framesNeeded` is false.
inline std::string MeasureWholeRun(double limitSeconds, bool framesNeeded, const MeasuredProgram& program,
                                   PresentCount& presents, Figures& figures) {
    const VirtualDisplay display;
    if (display.Name().empty()) return "Xvfb cannot be started (Debian package xvfb)";
    presents.Reset();
    const double serverBefore = display.CpuSeconds();
    ChildProcess child;
    const auto start = std::chrono::steady_clock::now();
    if (child.Start(program.arguments, X11Environment(display, presents), program.output))
        return "cannot start " + program.arguments[0];
    const int status = child.Wait(limitSeconds);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double serverAfter = display.CpuSeconds();
    if (status != 0)
        return program.arguments[0] + " did not end with status 0 (" + std::to_string(status) +
               "): " + FirstLine(program.output);
    if (framesNeeded && presents.Read() == 0) return program.arguments[0] + " presented no frame";
    figures["wall ms"] = 1000 * wall;
    figures["engine CPU ms"] = 1000 * child.EndedCpuSeconds();
    figures["X CPU ms"] = 1000 * (serverAfter - serverBefore);
    figures["CPU ms"] = 1000 * (child.EndedCpuSeconds() + serverAfter - serverBefore);
    figures["frames"] = double(presents.Read());
    std::string error = CheckQuiet(program);
    if (error.empty()) error = CheckRenderer(program, presents, figures);
    return error;
}

inline std::string MeasurePeakMemory(double settleSeconds, const MeasuredProgram& program,
                                     PresentCount& presents, Figures& figures) {
    const VirtualDisplay display;
    if (display.Name().empty()) return "Xvfb cannot be started (Debian package xvfb)";
    presents.Reset();
    ChildProcess child;
    if (child.Start(program.arguments, X11Environment(display, presents), program.output))
        return "cannot start " + program.arguments[0];
    std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
    const double peak = child.PeakResidentMiB();
    const bool ran = child.IsRunning();
    child.Kill();
    if (!ran || peak < 0)
        return program.arguments[0] + " ended while it settled: " + FirstLine(program.output);
    if (presents.Read() == 0) return program.arguments[0] + " presented no frame";
    figures["peak MiB"] = peak;
    std::string error = CheckQuiet(program);
    if (error.empty()) error = CheckRenderer(program, presents, figures);
    return error;
}
