// The whole program on a moving scene, next to a peer engine, ONScripter (Debian's
// "onscripter"), playing the same scene in the same run: a 1280 x 720 opaque background
// picture and a 400 x 600 picture (an opaque ellipse with a soft edge on a transparent field)
// at opacity 128 moving linearly from x = 0 to x = 880 over 2 s and back, endlessly. Both run
// in a real X11 window on an X server without a screen (Xvfb, started here), SDL's x11 video
// driver and dummy audio driver; ours draws with the software renderer. The figure is the CPU
// time of all the process's threads per presented frame, and the ratio ours / ONScripter
// (goal: at most 0.4).
//
// The scene is made by tags in ours ("lyc", "lyprop" alpha, "lytween" on "left" with an endless
// yoyo, then "flip") and by a small NScripter script in ONScripter ("bg", "lsp" with opacity
// 128, then a loop of "amsp" to the position the timer gives and "print 1", paced to 60 frames
// per second by "waittimer").
//
// How frames are counted: for both programs, at the point where they hand a frame to the
// display. A preloaded library (preload/PresentCounter.cpp) counts the calls of SDL's present
// functions into a shared counter that this program reads at the start and the end of the
// measured interval. Ours runs its own 60-frames-per-second loop and presents the whole window
// once per drawn frame (SDL_UpdateWindowSurface); a frame that starts late is not drawn and so
// not counted. ONScripter has no frame loop: the screen changes only where the script says so,
// and "print 1" redraws and presents only the changed rectangle (the sprite's old and new
// places, SDL 1.2's SDL_UpdateRect) once per pass of the script's loop, so its frames are the
// loop's frames of animation (a check run of 300 passes counted 303 presents: one a pass, and
// three for the first screens).
//
// The CPU time is read from /proc over a fixed interval after a warm-up: the nanosecond run
// times of the threads (schedstat, the figure used), and the process's clock ticks (which
// also keep the time of threads that ended) as a check. The programs alternate, ours first,
// for kRounds rounds; each side's figure is the median of its rounds, with the range.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "PeerGame.h"
#include "VirtualDisplay.h"
#include "media/Surface.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kSpriteW = 400;
constexpr int kSpriteH = 600;
constexpr double kWarmUpSeconds = 3;
constexpr double kWindowSeconds = 8;
constexpr int kRounds = 5;

constexpr const char* kSystemIni = "[WINDOWS]\n"
                                   "WIDTH=1280\n"
                                   "HEIGHT=720\n"
                                   "CHARSET=UTF-8\n"
                                   "BOOT=main.iet\n"
                                   "FORCE_SOFTWARE_RENDER=1\n"
                                   "DEBUG_MODE=1\n"
                                   "DEBUG_LEVEL=1\n";

// The wait outlasts any measurement; the program is ended after its interval.
constexpr const char* kOurScript = "[lyc id=bg file=bg.png]\n"
                                   "[lyc id=chara file=chara.png]\n"
                                   "[lyprop id=chara alpha=128]\n"
                                   "[lytween id=chara param=left from=0 to=880 time=2000 yoyo=-1]\n"
                                   "[flip]\n"
                                   "[wait time=3600000]\n";

// %0 the time in the 4-second cycle, %1 the place, %3 the frame, %4 the frame's start.
constexpr const char* kPeerScript = ";$V2000G200S1280,720\n"
                                    "*define\n"
                                    "game\n"
                                    "*start\n"
                                    "bg \"bg.png\",1\n"
                                    "lsp 1,\":a;chara.png\",0,0,128\n"
                                    "print 1\n"
                                    "resettimer\n"
                                    "mov %3,0\n"
                                    "*loop\n"
                                    "gettimer %0\n"
                                    "mod %0,4000\n"
                                    "if %0<2000 mov %1,%0*880/2000\n"
                                    "if %0>=2000 mov %1,(4000-%0)*880/2000\n"
                                    "amsp 1,%1,0\n"
                                    "print 1\n"
                                    "inc %3\n"
                                    "mov %4,%3*50/3\n"
                                    "waittimer %4\n"
                                    "goto *loop\n";

constexpr const char* kPeerFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// An opaque gradient.
SurfacePtr Background() { return GradientBackground(kWidth, kHeight, 255); }

// A character-like picture: an opaque patterned ellipse with a soft edge on a transparent field.
SurfacePtr Sprite() {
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

// The game folder both programs play, in a fresh temporary folder removed at the end.
class SceneFolder {
public:
    SceneFolder() {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "orvante-peer-scene-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return;
        root = pattern;
        const SurfacePtr background = Background();
        const SurfacePtr sprite = Sprite();
        if (!background || !sprite || WritePng(background, root / "bg.png") ||
            WritePng(sprite, root / "chara.png"))
            return;
        std::ofstream(root / "system.ini", std::ios::binary) << kSystemIni;
        std::ofstream(root / "main.iet", std::ios::binary) << kOurScript;
        std::ofstream(root / "0.txt", std::ios::binary) << kPeerScript;
        ready = true;
    }
    ~SceneFolder() {
        std::error_code error;
        if (!root.empty()) std::filesystem::remove_all(root, error);
    }
    SceneFolder(const SceneFolder&) = delete;
    SceneFolder& operator=(const SceneFolder&) = delete;

    bool IsReady() const { return ready; }
    std::string Path(const std::string& name = "") const { return (root / name).string(); }

private:
    std::filesystem::path root;
    bool ready = false;
};

struct Sample {
    double cpuSeconds = 0;  // thread run times
    double tickSeconds = 0; // process clock ticks
    double frames = 0;
    double wallSeconds = 0;
    double MsPerFrame() const { return frames > 0 ? 1000.0 * cpuSeconds / frames : 0; }
    double TickMsPerFrame() const { return frames > 0 ? 1000.0 * tickSeconds / frames : 0; }
    double Fps() const { return wallSeconds > 0 ? frames / wallSeconds : 0; }
};

// Runs one program over the warm-up and the measured interval. Empty on success, else why not.
std::string MeasureOnce(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, PresentCount& presents,
                        const std::string& output, Sample& sample) {
    using Clock = std::chrono::steady_clock;
    presents.Reset();
    ChildProcess child;
    const auto started = Clock::now();
    if (child.Start(arguments, environment, output)) return "cannot start " + arguments[0];
    std::this_thread::sleep_until(started + std::chrono::duration<double>(kWarmUpSeconds));
    const double runBefore = child.ThreadRunSeconds();
    const double ticksBefore = child.CpuSeconds();
    const uint64_t framesBefore = presents.Read();
    const auto wallBefore = Clock::now();
    std::this_thread::sleep_until(wallBefore + std::chrono::duration<double>(kWindowSeconds));
    const double runAfter = child.ThreadRunSeconds();
    const double ticksAfter = child.CpuSeconds();
    const uint64_t framesAfter = presents.Read();
    const auto wallAfter = Clock::now();
    const bool sat = child.IsRunning();
    child.Kill();
    if (!sat || runBefore < 0 || runAfter < 0 || ticksBefore < 0 || ticksAfter < 0)
        return arguments[0] + " ended before its interval did: " + FirstLine(output);
    sample.cpuSeconds = runAfter - runBefore;
    sample.tickSeconds = ticksAfter - ticksBefore;
    sample.frames = double(framesAfter - framesBefore);
    sample.wallSeconds = std::chrono::duration<double>(wallAfter - wallBefore).count();
    if (sample.frames <= 0) return arguments[0] + " presented no frame";
    return "";
}

struct Summary {
    double median = 0, low = 0, high = 0;
};

Summary Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0) return {};
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void BM_PeerScene(benchmark::State& state) {
    const std::string peer = FindPeerProgram();
    if (peer.empty()) {
        state.SkipWithError("ONScripter is not installed (Debian package onscripter)");
        return;
    }
    const SceneFolder folder;
    if (!folder.IsReady()) {
        state.SkipWithError("the scene's game folder cannot be written");
        return;
    }
    const VirtualDisplay display;
    if (display.Name().empty()) {
        state.SkipWithError("Xvfb cannot be started (Debian package xvfb)");
        return;
    }
    PresentCount presents(folder.Path("presents"));
    if (!presents.IsReady()) {
        state.SkipWithError("the present counter's file cannot be mapped");
        return;
    }
    const std::vector<std::string> environment = {
        "DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
        "LD_PRELOAD=" PRESENT_COUNTER_LIBRARY, "PRESENT_COUNTER_FILE=" + presents.File()};
    const std::vector<std::string> ours = {ORVANTE_EXECUTABLE, "-gamedir", folder.Path()};
    const std::vector<std::string> theirs = {peer, "--window", "-r", folder.Path(), "-f", kPeerFont};

    for (auto _ : state) {
        std::vector<Sample> ourSamples, peerSamples;
        for (int round = 1; round <= kRounds; ++round) {
            Sample our, their;
            std::string error = MeasureOnce(ours, environment, presents, folder.Path("ours.log"), our);
            // Our script prints nothing unless a tag failed: a scene that is not what it should
            // be measures nothing useful.
            const std::string complaint = FirstLine(folder.Path("ours.log"));
            if (error.empty() && !complaint.empty()) error = "the scene script reported: " + complaint;
            if (error.empty())
                error = MeasureOnce(theirs, environment, presents, folder.Path("peer.log"), their);
            if (!error.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
            ourSamples.push_back(our);
            peerSamples.push_back(their);
            std::printf(
                "round %d: ours %.3f ms/frame (ticks %.3f), %.1f fps; ONScripter %.3f ms/frame (ticks "
                "%.3f), %.1f fps; ratio %.3f\n",
                round, our.MsPerFrame(), our.TickMsPerFrame(), our.Fps(), their.MsPerFrame(),
                their.TickMsPerFrame(), their.Fps(), our.MsPerFrame() / their.MsPerFrame());
            std::fflush(stdout);
        }
        auto collect = [](const std::vector<Sample>& samples, double (Sample::*figure)() const) {
            std::vector<double> values;
            for (const Sample& s : samples)
                values.push_back((s.*figure)());
            return Summarise(values);
        };
        std::vector<double> ratios;
        for (size_t i = 0; i < ourSamples.size(); ++i)
            ratios.push_back(ourSamples[i].MsPerFrame() / peerSamples[i].MsPerFrame());
        const Summary ourCpu = collect(ourSamples, &Sample::MsPerFrame);
        const Summary peerCpu = collect(peerSamples, &Sample::MsPerFrame);
        const Summary ourFps = collect(ourSamples, &Sample::Fps);
        const Summary peerFps = collect(peerSamples, &Sample::Fps);
        const Summary ratio = Summarise(ratios);
        std::printf("ours:       %.3f ms CPU per frame (%.3f-%.3f), %.1f fps (%.1f-%.1f)\n", ourCpu.median,
                    ourCpu.low, ourCpu.high, ourFps.median, ourFps.low, ourFps.high);
        std::printf("ONScripter: %.3f ms CPU per frame (%.3f-%.3f), %.1f fps (%.1f-%.1f)\n", peerCpu.median,
                    peerCpu.low, peerCpu.high, peerFps.median, peerFps.low, peerFps.high);
        std::printf("ratio ours / ONScripter: %.3f of the medians; per round %.3f-%.3f (goal: at most 0.4)\n",
                    ourCpu.median / peerCpu.median, ratio.low, ratio.high);
        state.counters["ours_ms_per_frame"] = ourCpu.median;
        state.counters["peer_ms_per_frame"] = peerCpu.median;
        state.counters["ours_fps"] = ourFps.median;
        state.counters["peer_fps"] = peerFps.median;
        state.counters["ratio"] = ourCpu.median / peerCpu.median;
        state.SetIterationTime(kRounds * 2 * (kWarmUpSeconds + kWindowSeconds));
    }
}
BENCHMARK(BM_PeerScene)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
