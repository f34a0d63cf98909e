#pragma once

// The figures that set ours against the peer engine, ONScripter, each a game both engines play
// (the same pictures, text and timing in each engine's own script) and interleaved rounds
// (PeerRounds.h) of runs measured as PeerMeasure.h says. The sides are ours in one or more
// renderers, then the peer. Each function runs its rounds into `rounds` (made with the sides'
// names) and returns empty, or why it could not. The figures:
// - FirstText: launch to the first frame that shows a line of text ("text ms"), and to the
//   window being mapped ("mapped ms");
// - StartQuit: a program that shows its background and quits: the CPU of the process with its
//   children plus the X server's ("CPU ms"; "engine CPU ms" without the server);
// - PeakMemory: the resident high-water mark with a background, the 400 x 600 sprite and a
//   page of text on the screen ("peak MiB");
// - Typing: a page typed at 30 ms a character, CPU of engine + X per second ("ms/s") and per
//   frame ("ms/frame");
// - MovingSprite: the moving scene (PeerScene.h), CPU of engine + X per frame and per second;
// - CrossFade: 1-second cross-fades between two backgrounds, CPU of engine + X per frame and
//   per transition ("ms/transition"), from two whole runs, of one and of five transitions: the
//   difference leaves start-up and quitting out.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "JapanesePage.h"
#include "PeerMeasure.h"
#include "PeerRounds.h"
#include "PeerScene.h"
#include "core/TextEncoding.h"

struct PeerSide {
    std::string name;
    Engine engine;
    std::string settings = ""; // lines added to our "system.ini" for this side
};

inline std::vector<std::string> SideNames(const std::vector<PeerSide>& sides) {
    std::vector<std::string> names;
    for (const PeerSide& side : sides)
        names.push_back(side.name);
    return names;
}

// The sides of a figure: ours in the given renderers, then ONScripter.
inline std::vector<PeerSide> AgainstPeer(std::vector<PeerSide> ours) {
    ours.push_back({"ONScripter", Engine::Peer});
    return ours;
}

namespace peer_table {

// A line that starts with a Latin letter would read as a line tag in ours.
constexpr const char* kLine = "夜明けの街に、静かな雨が降り始めた。";

// The peer's message window over the screen: 44 x 13 characters of 26 pixels.
constexpr const char* kPeerWindow = "setwindow 32,32,44,13,26,26,2,12,0,0,0,#999999,0,0,1279,719\n";
constexpr const char* kPeerHeader = ";$V2000G200S1280,720\n*define\ngame\n*start\n";
constexpr const char* kOurPageFont = "[font left=32 top=32 width=1216 height=656 size=26]\n";

using Measure =
    std::function<std::string(const MeasuredProgram& program, PresentCount& presents, Figures& figures)>;

// Plays `folder` for every side in rounds, each run measured by `measure` with a present
// counter that keeps its log when `log` is true (a counter without it records nothing, so it
// costs the programs nothing).
inline std::string Play(const std::vector<PeerSide>& sides, const GameFolder& folder, Rounds& rounds,
                        bool log, const Measure& measure) {
    const std::string peer = FindPeerProgram();
    if (peer.empty()) return "ONScripter is not installed (Debian package onscripter)";
    if (!folder.IsReady()) return "the game folder cannot be written";
    PresentCount presents(folder.Path("presents"), log);
    if (!presents.IsReady()) return "the present counter's file cannot be mapped";
    return rounds.Run([&](size_t side, Figures& figures) {
        const Engine engine = sides[side].engine;
        if (engine != Engine::Peer &&
            !(std::ofstream(folder.Path("system.ini"), std::ios::binary | std::ios::trunc)
              << kPeerGameSystemIni << sides[side].settings))
            return std::string("the settings cannot be written");
        const MeasuredProgram program{engine, EngineArguments(engine, folder.Path(), peer),
                                      folder.Path(engine == Engine::Peer ? "peer.log" : "ours.log")};
        return measure(program, presents, figures);
    });
}

inline std::vector<std::pair<std::string, std::string>> Scripts(const std::string& ours,
                                                                const std::string& peer) {
    return {{"system.ini", kPeerGameSystemIni}, {"main.iet", ours}, {"0.txt", peer}};
}

} // namespace peer_table

// Ours shows the line at its click wait (no "in" scene tweens), the peer with text speed 0.
inline std::string FirstTextFigure(const std::vector<PeerSide>& sides, Rounds& rounds) {
    using namespace peer_table;
    const GameFolder folder(
        {{"bg.png", DarkBackground()}},
        Scripts(std::string("[lyc id=bg file=bg.png]\n[flip]\n") + kLine + "[@]\n",
                std::string(kPeerHeader) + "!s0\nbg \"bg.png\",1\n" + Utf8ToSjis(kLine) + "\\\nend\n"));
    return Play(sides, folder, rounds, true, MeasureFirstText);
}

inline std::string StartQuitFigure(const std::vector<PeerSide>& sides, Rounds& rounds) {
    using namespace peer_table;
    const GameFolder folder({{"bg.png", DarkBackground()}},
                            Scripts("[lyc id=bg file=bg.png]\n[flip]\n[wait time=0]\n[exit]\n",
                                    std::string(kPeerHeader) + "bg \"bg.png\",1\nend\n"));
    return Play(sides, folder, rounds, false, std::bind_front(MeasureWholeRun, 20.0, true));
}

inline std::string PeakMemoryFigure(const std::vector<PeerSide>& sides, Rounds& rounds) {
    using namespace peer_table;
    const GameFolder folder(
        {{"bg.png", DarkBackground()}, {"chara.png", peer_scene::Sprite()}},
        Scripts("[lyc id=bg file=bg.png]\n[lyc id=chara file=chara.png]\n[lyprop id=chara left=440 "
                "alpha=128]\n[flip]\n" +
                    std::string(kOurPageFont) + JapanesePage() + "[@]\n",
                std::string(kPeerHeader) + kPeerWindow +
                    "!s0\nbg \"bg.png\",1\nlsp 1,\":a;chara.png\",440,0,128\n" + "print 1\n" +
                    Utf8ToSjis(JapanesePage()) + "\\\nend\n"));
    return Play(sides, folder, rounds, false, std::bind_front(MeasurePeakMemory, 2.5));
}

// Ours types with the usual per-character "in" scene tween (each character fades in over
// 160 ms, 30 ms after the one before, so the page takes 12 s) and presents every frame while
// characters fade; the peer types at the same 30 ms a character ("!s30") and presents when a
// character appears. The window, from 1.5 s to 6.5 s, falls while both still type.
inline std::string TypingFigure(const std::vector<PeerSide>& sides, Rounds& rounds) {
    using namespace peer_table;
    const GameFolder folder(
        {{"bg.png", DarkBackground()}},
        Scripts("[lyc id=bg file=bg.png]\n[flip]\n" + std::string(kOurPageFont) +
                    "[scetween mode=init type=in]\n"
                    "[scetween mode=add type=in param=alpha diff=-255 time=160 delay=30]\n" +
                    JapanesePage() + "[@]\n",
                std::string(kPeerHeader) + kPeerWindow + "bg \"bg.png\",1\n!s30\n" +
                    Utf8ToSjis(JapanesePage()) + "\\\nend\n"));
    return Play(sides, folder, rounds, true, std::bind_front(MeasureWindow, 1.5, 5.0));
}

// `withText` adds a line of message text, shown at once, to the scene in both.
inline std::string MovingSpriteFigure(const std::vector<PeerSide>& sides, Rounds& rounds,
                                      bool withText = false) {
    using namespace peer_table;
    using namespace peer_scene;
    const std::string ourText = withText ? std::string(kLine) + "\n" : "";
    const GameFolder folder(
        {{"bg.png", Background()}, {"chara.png", Sprite()}},
        Scripts(kOurScene + ourText + kOurEndlessWait, PeerSceneScript(withText ? Utf8ToSjis(kLine) : "")));
    return Play(sides, folder, rounds, true, std::bind_front(MeasureWindow, kWarmUpSeconds, kWindowSeconds));
}

inline std::string CrossFadeFigure(const std::vector<PeerSide>& sides, Rounds& rounds) {
    using namespace peer_table;
    constexpr int kFew = 1;
    constexpr int kMany = 5;
    auto game = [](int transitions) {
        std::string ours = "[lyc id=bg file=bg0.png]\n[flip]\n";
        std::string peer = std::string(kPeerHeader) + "bg \"bg0.png\",1\n";
        for (int i = 1; i <= transitions; ++i) {
            const std::string picture = "bg" + std::to_string(i % 2) + ".png";
            ours += "[lyc id=bg file=" + picture + "]\n[trans type=1 time=1000 input=0]\n";
            peer += "bg \"" + picture + "\",10,1000\n";
        }
        return Scripts(ours + "[exit]\n", peer + "end\n");
    };
    const std::vector<std::pair<std::string, SurfacePtr>> pictures = {{"bg0.png", peer_scene::Background()},
                                                                      {"bg1.png", DarkBackground()}};
    const GameFolder few(pictures, game(kFew));
    const GameFolder many(pictures, game(kMany));
    if (!many.IsReady()) return "the game folders cannot be written";
    return Play(sides, few, rounds, true,
                [&](const MeasuredProgram& program, PresentCount& presents, Figures& figures) {
                    Figures once, more;
                    std::string error = MeasureWholeRun(30, true, program, presents, once);
                    MeasuredProgram longer = program;
                    for (std::string& argument : longer.arguments)
                        if (argument == few.Path()) argument = many.Path();
                    if (error.empty()) error = MeasureWholeRun(30, true, longer, presents, more);
                    if (!error.empty()) return error;
                    const double cpu = more["CPU ms"] - once["CPU ms"];
                    const double frames = more["frames"] - once["frames"];
                    if (frames <= 0) return std::string("presented no more frames for more transitions");
                    figures["ms/frame"] = cpu / frames;
                    figures["ms/transition"] = cpu / (kMany - kFew);
                    figures["engine ms/transition"] =
                        (more["engine CPU ms"] - once["engine CPU ms"]) / (kMany - kFew);
                    figures["X ms/transition"] = (more["X CPU ms"] - once["X CPU ms"]) / (kMany - kFew);
                    figures["frames/transition"] = frames / (kMany - kFew);
                    if (more.count("opengl") != 0) figures["opengl"] = more["opengl"];
                    return std::string();
                });
}

using PeerFigure = std::function<std::string(const std::vector<PeerSide>& sides, Rounds& rounds)>;

// A figure as a benchmark: prints every side's medians of `shown`, then the ratios of `ratios`
// to the peer, and keeps each ratio's median and least and greatest per-round value as counters.
inline void BenchPeerFigure(benchmark::State& state, const std::vector<PeerSide>& sides,
                            const PeerFigure& figure, const std::vector<std::string>& shown,
                            const std::vector<std::string>& ratios) {
    for (auto _ : state) {
        std::printf("measured cores: %s; %d rounds\n", BenchCores().empty() ? "any" : BenchCores().c_str(),
                    BenchRounds());
        Rounds rounds(SideNames(sides));
        const std::string error = figure(sides, rounds);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        rounds.Print(shown, ratios);
        for (size_t side = 0; side < rounds.Reference(); ++side)
            for (const std::string& name : ratios) {
                const Spread ratio = rounds.RatioOf(side, name);
                const std::string key = sides[side].name + " " + name;
                state.counters[key] = ratio.median;
                state.counters[key + " least"] = ratio.low;
                state.counters[key + " greatest"] = ratio.high;
            }
    }
}
