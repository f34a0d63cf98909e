#pragma once

// The peers' moving scene as the whole-program measurements play it: a 1280 x 720 opaque
// background picture and a 400 x 600 picture (an opaque ellipse with a soft edge on a
// transparent field) at opacity 128 moving linearly from x = 0 to x = 880 over 2 s and back,
// endlessly. Here are its pictures, a game folder that holds them with the scripts a
// measurement gives, and one measured run of a program on it: the CPU time of all the
// process's threads and the frames it presented (counted by the preloaded present counter)
// over a fixed interval after a warm-up.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChildProcess.h"
#include "PeerGame.h"
#include "media/Surface.h"

namespace peer_scene {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSpriteW = 400;
constexpr int kSpriteH = 600;
constexpr double kWarmUpSeconds = 3;
constexpr double kWindowSeconds = 8;

// The tags that make the moving scene in ours ("lyc", "lyprop" alpha, "lytween" on "left"
// with an endless yoyo, then "flip"); a measurement adds what follows.
constexpr const char* kOurScene = "[lyc id=bg file=bg.png]\n"
                                  "[lyc id=chara file=chara.png]\n"
                                  "[lyprop id=chara alpha=128]\n"
                                  "[lytween id=chara param=left from=0 to=880 time=2000 yoyo=-1]\n"
                                  "[flip]\n";

// Outlasts any measurement; the program is ended after its interval.
constexpr const char* kOurEndlessWait = "[wait time=3600000]\n";

// An opaque gradient.
inline SurfacePtr Background() { return GradientBackground(kWidth, kHeight, 255); }

// A character-like picture: an opaque patterned ellipse with a soft edge on a transparent field.
inline SurfacePtr Sprite() {
    auto s = std::make_shared<CSurface>();
    if (s->Create(kSpriteW, kSpriteH, SURFACE_ARGB32, 0)) return nullptr;
    const float cx = kSpriteW / 2.0f, cy = kSpriteH / 2.0f;
    for (int y = 0; y < kSpriteH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->GetRow(y));
        for (int x = 0; x < kSpriteW; ++x) {
            const float dx = (x + 0.5f - cx) / (cx - 4.0f), dy = (y + 0.5f - cy) / (cy - 4.0f);
            const float edge = (1.0f - std::sqrt(dx * dx + dy * dy)) * 40.0f;
            const uint32_t a = uint32_t(std::clamp(edge, 0.0f, 1.0f) * 255.0f);
            row[x] =
                a << 24 | uint32_t((x * 3) & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | uint32_t((x + y) & 0xFF);
        }
    }
    return s;
}

// The game folder: "bg.png", "chara.png" and the given files (name, contents), in a fresh
// temporary folder removed at the end.
class SceneFolder {
public:
    explicit SceneFolder(const std::vector<std::pair<std::string, std::string>>& files) {
        if (!folder.IsReady()) return;
        const SurfacePtr background = Background();
        const SurfacePtr sprite = Sprite();
        if (!background || !sprite || WritePng(background, folder.Path("bg.png")) ||
            WritePng(sprite, folder.Path("chara.png")))
            return;
        for (const auto& [name, contents] : files)
            if (!(std::ofstream(folder.Path(name), std::ios::binary) << contents)) return;
        ready = true;
    }

    bool IsReady() const { return ready; }
    std::string Path(const std::string& name = "") const { return folder.Path(name); }

private:
    TemporaryFolder folder{"orvante-peer-scene"};
    bool ready = false;
};

struct Sample {
    double cpuSeconds = 0;    // thread run times
    double tickSeconds = 0;   // process clock ticks
    double serverSeconds = 0; // the X server's thread run times, when it is watched
    double frames = 0;
    double wallSeconds = 0;
    double MsPerFrame() const { return frames > 0 ? 1000.0 * cpuSeconds / frames : 0; }
    double TickMsPerFrame() const { return frames > 0 ? 1000.0 * tickSeconds / frames : 0; }
    double ServerMsPerFrame() const { return frames > 0 ? 1000.0 * serverSeconds / frames : 0; }
    double Fps() const { return wallSeconds > 0 ? frames / wallSeconds : 0; }
};

// Runs one program over the warm-up and the measured interval; with `server` (a process id
// above 0) that process's CPU time over the interval is read too. Empty on success, else why not.
inline std::string MeasureOnce(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment, PresentCount& presents,
                               const std::string& output, Sample& sample, pid_t server = -1) {
    using Clock = std::chrono::steady_clock;
    presents.Reset();
    ChildProcess child;
    const auto started = Clock::now();
    if (child.Start(arguments, environment, output)) return "cannot start " + arguments[0];
    std::this_thread::sleep_until(started + std::chrono::duration<double>(kWarmUpSeconds));
    const double runBefore = child.ThreadRunSeconds();
    const double ticksBefore = child.CpuSeconds();
    const double serverBefore = server > 0 ? ThreadRunSeconds(server) : 0;
    const uint64_t framesBefore = presents.Read();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_until(wallBefore + std::chrono::duration<double>(kWindowSeconds));
    const double runAfter = child.ThreadRunSeconds();
    const double ticksAfter = child.CpuSeconds();
    const double serverAfter = server > 0 ? ThreadRunSeconds(server) : 0;
    const uint64_t framesAfter = presents.Read();
    const auto wallAfter = Clock::now();
    const bool sat = child.IsRunning();
    child.Kill();
    if (!sat || runBefore < 0 || runAfter < 0 || ticksBefore < 0 || ticksAfter < 0)
        return arguments[0] + " ended before its interval did: " + FirstLine(output);
    sample.cpuSeconds = runAfter - runBefore;
    sample.tickSeconds = ticksAfter - ticksBefore;
    sample.serverSeconds = serverAfter - serverBefore;
    sample.frames = double(framesAfter - framesBefore);
    sample.wallSeconds = std::chrono::duration<double>(wallAfter - wallBefore).count();
    if (sample.frames <= 0) return arguments[0] + " presented no frame";
    return "";
}

struct Summary {
    double median = 0, low = 0, high = 0;
};

inline Summary Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return {};
    return {Median(values), values.front(), values.back()};
}

// One figure of every sample, summarised.
inline Summary Collect(const std::vector<Sample>& samples, double (Sample::*figure)() const) {
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back((s.*figure)());
    return Summarise(values);
}

} // namespace peer_scene
