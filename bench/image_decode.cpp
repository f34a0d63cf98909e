// Decoding rates of a 1280 x 720 picture in megapixels per second: PNG (written by the
// engine's own encoder, opaque and with alpha) and JPEG 4:2:0 (written by libjpeg's encoder
// here, since the engine never writes JPEG), decoded from memory.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchCheck.h"
#include "media/Jpg.h"
#include "media/Png.h"
#include "platform/null/MemoryFileSystem.h"
#include "support/JpegEncoder.h"

namespace {

// Each decode counts as 1280 x 720 = 921,600 pixels, 0.9216 megapixels, in ReportRate; Sample and
// Picture use the same size.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Smooth gradients with a little noise, like a drawn background: neither trivial to compress
// nor pure noise.
uint8_t Sample(int x, int y, int channel) {
    // The pixel index is hashed and the shift by 29 keeps the top three bits, so noise is 0 to 7
    // and only wobbles the gradients; the sum wraps at 256, so channel 0 at x = 1792 would repeat
    // x = 0.
    uint32_t hash = uint32_t(y * kWidth + x) * 2654435761u;
    hash ^= hash >> 15;
    const uint32_t noise = (hash * 2246822519u) >> 29;
    return uint8_t((x * (channel + 1) / 7 + y * (3 - channel) / 5 + int(noise)) & 0xFF);
}

SurfacePtr Picture(int format) {
    auto surface = std::make_shared<CSurface>();
    RequireStep(surface->Create(kWidth, kHeight, format, 0), "surface->Create(kWidth, kHeight, format, 0)");
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = surface->GetRow(y);
        // The fourth byte of each pixel gets a left-to-right ramp, x * 255 / 1280, from 0 at x = 0
        // to 254 at x = 1279; the other three bytes come from Sample.
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                row[x * 4 + c] = c == 3 ? uint8_t(x * 255 / kWidth) : Sample(x, y, c);
    }
    return surface;
}

std::string EncodePng(int format) {
    PngWriteBuffer buffer;
    // A nonzero result from Save counts as failure; without an encoded picture no decode can be
    // timed, so the run stops here.
    if (CPng().Save(Picture(format), buffer, -1)) std::abort();
    return std::string(reinterpret_cast<const char*>(buffer.data.get()), size_t(buffer.size));
}

// The leading "::" calls the global encoder, since this function has the same name and an
// unqualified call would recurse; Sample gives the JPEG the same colour pattern as the PNG.
std::string EncodeJpeg() { return ::EncodeJpeg(kWidth, kHeight, false, 90, Sample); }

void ReportRate(benchmark::State& state, size_t bytes) {
    // kIsRate divides by the elapsed time, so this is megapixels decoded per second.
    state.counters["Mpixels"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
    state.counters["file_KiB"] = double(bytes) / 1024.0;
}

void PngDecode(benchmark::State& state, int format) {
    const std::string bytes = EncodePng(format);
    auto fileSystem = std::make_shared<CMemoryFileSystem>();
    fileSystem->AddFile("/picture.png", bytes);
    // The memory file system is installed globally so that CFile::Open finds "/picture.png"; it is
    // removed again at the end of the function.
    SetFileSystem(fileSystem);
    auto file = std::make_shared<CFile>();
    if (file->Open("/picture.png")) std::abort();
    CPng png;
    auto surface = std::make_shared<CSurface>();
    for (auto _ : state) {
        if (png.Load(surface, file)) state.SkipWithError("decode failed");
        // DoNotOptimize keeps the decoded surface in use, so the decode is not treated as dead
        // work.
        benchmark::DoNotOptimize(surface->GetRow(0));
    }
    ReportRate(state, bytes.size());
    SetFileSystem(nullptr);
}

void BM_PngDecodeRgb(benchmark::State& state) { PngDecode(state, SURFACE_RGB32); }
void BM_PngDecodeRgba(benchmark::State& state) { PngDecode(state, SURFACE_ARGB32); }

void BM_JpegDecode420(benchmark::State& state) {
    const std::string bytes = EncodeJpeg();
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    for (auto _ : state) {
        // The JPEG is decoded straight from the string's bytes, without the file system the PNG
        // cases need.
        if (jpg.LoadFromMemory(surface, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()),
                               nullptr, 0))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(surface->GetRow(0));
    }
    ReportRate(state, bytes.size());
}

} // namespace

BENCHMARK(BM_PngDecodeRgb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecodeRgba)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode420)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
