// A 1280 x 720 Ogg Theora clip (ffmpeg's test picture, 25 frames a second, 10 s, made by
// ffmpeg's libtheora encoder at bench time) decoded and converted to B, G, R, A through the video
// layer, every frame shown (no dropping; the clock moves one frame period per Update), against
// `ffmpeg -i CLIP -f null -` decoding the same clip as a child process. Both count frames per
// second of wall time; ffmpeg's includes its start-up. Goal: the ratio of times (layer /
// ffmpeg) at most 1.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "ChildProcess.h"
#include "core/Clock.h"
#include "media/video/Theora.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/TempDir.h"

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kFrames = 250;

struct Clip {
    TempDir folder;
    std::string path = folder / "clip.ogv";
    bool ready = false;

    Clip() {
        SetFileSystem(std::make_shared<CPosixFileSystem>());
        ChildProcess encoder;
        ready = !encoder.Start({kFfmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                "lavfi", "-i", "testsrc=size=1280x720:rate=25:duration=10", "-c:v",
                                "libtheora", "-q:v", "7", path},
                               {}, folder / "encode.log") &&
                encoder.Wait(300) == 0;
    }
};

Clip& TheClip() {
    static Clip clip;
    return clip;
}

void ReportFrames(benchmark::State& state, int64_t frames) {
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_TheoraLayer(benchmark::State& state) {
    Clip& clip = TheClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    uint64_t now = 1;
    SetClockForTesting([&now] { return now; });
    auto surface = std::make_shared<CSurface>();
    int64_t frames = 0;
    for (auto _ : state) {
        auto file = std::make_shared<CFile>();
        auto video = CTheora::Create();
        if (file->Open(clip.path) || video->Open(surface, file, false)) {
            state.SkipWithError("the layer could not open the clip");
            break;
        }
        // 25 frames a second: each Update is one period later and shows the next frame.
        for (int shown = 0; video->IsPlaying(); ++shown) {
            now = 1 + uint64_t(shown) * 40;
            video->Update();
        }
        frames += kFrames;
        benchmark::DoNotOptimize(surface->GetRow(0));
    }
    ReportFrames(state, frames);
    SetClockForTesting({});
}

void BM_FfmpegNull(benchmark::State& state) {
    Clip& clip = TheClip();
    if (!clip.ready) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        ChildProcess decoder;
        if (decoder.Start({kFfmpeg, "-nostdin", "-hide_banner", "-i", clip.path, "-f", "null", "-"}, {},
                          clip.folder / "decode.log") ||
            decoder.Wait(300) != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        frames += kFrames;
    }
    ReportFrames(state, frames);
}

} // namespace

// Wall time: the layer decodes on a thread of its own, ffmpeg in a child process.
BENCHMARK(BM_TheoraLayer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(3);
BENCHMARK(BM_FfmpegNull)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2)->Repetitions(3);

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(argc, argv,
                                   {{"1280x720 Theora, 250 frames: layer / ffmpeg -f null",
                                     "BM_TheoraLayer/min_time:2.000/repeats:3/real_time",
                                     "BM_FfmpegNull/min_time:2.000/repeats:3/real_time"}});
}
