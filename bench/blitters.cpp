// The software blitters at 1280 x 720 against pixman doing the nearest operation on the same
// pixels (pixman works on premultiplied copies; it is only the speed reference).

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchCheck.h"
#include "BenchRatio.h"
#include "media/Surface.h"
#include "render/software/Blitters.h"

namespace {

// The frame size for every blend pair and for the targets of the scaling and tiling benchmarks;
// each run counts kWidth * kHeight items, 921,600 pixels a frame.
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// The opacity on a 0-255 scale, given to our opacity blitters and turned into pixman's solid mask
// in Data so that both sides scale the source by the same 180/255.
constexpr int kOpacity = 180;

// Converts one straight ARGB pixel to premultiplied form, rounding each colour channel to nearest;
// for example, 0x80FF4000 has alpha 128, red (255*128+127)/255 = 128 and green (64*128+127)/255 =
// 32, giving 0x80802000.
uint32_t Premultiply(uint32_t p) {
    const uint32_t a = p >> 24;
    // Division binds tighter than the shift, so the channel is scaled and rounded first and then
    // moved back to its place.
    auto c = [&](int shift) { return (((p >> shift) & 0xFF) * a + 127) / 255 << shift; };
    return (a << 24) | c(16) | c(8) | c(0);
}

// A fixed seed gives the same pixels on every run; with opaque set, the alpha byte is forced to
// 0xFF so that only the colour bytes are random.
std::vector<uint32_t> RandomPixels(size_t n, unsigned seed, bool opaque) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> pixels(n);
    for (auto& p : pixels)
        p = opaque ? (rng() | 0xFF000000u) : rng();
    return pixels;
}

// One image held three ways: our surface with straight pixels, the straight pixels kept for
// resets, and a pixman image that borrows the premultiplied vector's buffer.
struct Image {
    std::unique_ptr<CSurface> surface = std::make_unique<CSurface>();
    std::vector<uint32_t> straight;      // the pixels as our blitters see them
    std::vector<uint32_t> premultiplied; // the same for pixman
    pixman_image_t* pixman = nullptr;

    // Opaque images are given PIXMAN_x8r8g8b8 so pixman ignores the alpha byte, which matches the
    // opaque-source and opaque-target blitters.
    Image(int w, int h, unsigned seed, bool opaque, pixman_format_code_t format = PIXMAN_a8r8g8b8) {
        straight = RandomPixels(size_t(w) * h, seed, opaque);
        // The vector is sized before pixman takes its data pointer and is never resized
        // afterwards, so the borrowed buffer stays valid.
        premultiplied.resize(straight.size());
        for (size_t i = 0; i < straight.size(); ++i)
            premultiplied[i] = Premultiply(straight[i]);
        RequireStep(surface->Create(w, h, SURFACE_ARGB32, 0), "surface->Create(w, h, SURFACE_ARGB32, 0)");
        Reset();
        // The stride is w * 4 bytes, one uint32_t per pixel with no row padding.
        pixman = pixman_image_create_bits(format, w, h, premultiplied.data(), w * 4);
    }
    ~Image() { pixman_image_unref(pixman); }
    // Restores the first contents of both copies (a blend changes its target).
    void Reset() { std::memcpy(surface->GetRow(0), straight.data(), straight.size() * 4); }
    // Writing through premultiplied.data() also restores what target.pixman sees, because pixman
    // draws straight into this buffer; from must hold the same number of pixels.
    void ResetPremultiplied(const std::vector<uint32_t>& from) {
        std::memcpy(premultiplied.data(), from.data(), from.size() * 4);
    }
};

// The shared fixture for the blend pairs: a varied-alpha and an opaque image each as source and as
// target, with distinct seeds 1 to 4.
struct Data {
    Image source{kWidth, kHeight, 1, false};
    Image opaqueSource{kWidth, kHeight, 2, true, PIXMAN_x8r8g8b8};
    Image target{kWidth, kHeight, 3, false};
    Image opaqueTarget{kWidth, kHeight, 4, true, PIXMAN_x8r8g8b8};
    // These snapshots are declared after their Image members, so they copy the premultiplied
    // pixels as built, before any composite has changed them.
    std::vector<uint32_t> targetPremultiplied = target.premultiplied;
    std::vector<uint32_t> opaqueTargetPremultiplied = opaqueTarget.premultiplied;
    pixman_image_t* mask = nullptr;
    Data() {
        // Multiplying by 257 widens 8 bits to pixman's 16 bits (255 * 257 = 65535), so 180 becomes
        // 46260.
        const uint16_t o = uint16_t(kOpacity * 257);
        pixman_color_t colour = {o, o, o, o};
        mask = pixman_image_create_solid_fill(&colour);
    }
    ~Data() { pixman_image_unref(mask); }
};

// Built on first use; RunOurs and RunPixman call it before their timed loop, so building it is not
// timed.
Data& D() {
    static Data data;
    return data;
}

// Only the size and the notEmpty flag are set; every other BlitRect field keeps its default.
BlitRect Whole() {
    BlitRect r;
    r.width = kWidth;
    r.height = kHeight;
    r.notEmpty = true;
    return r;
}

using OurBlit = std::function<void(ISurface& target, ISurface& source)>;

// Each iteration restores the target outside the timed part, so every blend starts from the same
// pixels rather than from the previous result; ClobberMemory keeps the blit's writes from being
// optimised away.
void RunOurs(benchmark::State& state, bool opaqueTarget, bool opaqueSource, const OurBlit& blit) {
    Image& target = opaqueTarget ? D().opaqueTarget : D().target;
    Image& source = opaqueSource ? D().opaqueSource : D().source;
    for (auto _ : state) {
        state.PauseTiming();
        target.Reset();
        state.ResumeTiming();
        blit(*target.surface, *source.surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// This mirrors RunOurs for pixman: the premultiplied target is restored from its snapshot untimed,
// and the solid mask is passed only when withMask is set.
void RunPixman(benchmark::State& state, pixman_op_t op, bool opaqueTarget, bool opaqueSource, bool withMask) {
    Image& target = opaqueTarget ? D().opaqueTarget : D().target;
    Image& source = opaqueSource ? D().opaqueSource : D().source;
    const auto& first = opaqueTarget ? D().opaqueTargetPremultiplied : D().targetPremultiplied;
    for (auto _ : state) {
        state.PauseTiming();
        target.ResetPremultiplied(first);
        state.ResumeTiming();
        // All source, mask and destination offsets are zero and the area is the whole frame,
        // matching Whole() on our side.
        pixman_image_composite32(op, source.pixman, withMask ? D().mask : nullptr, target.pixman, 0, 0, 0, 0,
                                 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Defines and registers BM_<name>; the capture-free lambda exposes the target as t and the source
// as s to the call argument.
#define OURS(name, opaqueTarget, opaqueSource, call)                                                         \
    void BM_##name(benchmark::State& state) {                                                                \
        RunOurs(state, opaqueTarget, opaqueSource, [](ISurface& t, ISurface& s) { call; });                  \
    }                                                                                                        \
    BENCHMARK(BM_##name)->Unit(benchmark::kMicrosecond);

// The registered names carry the BM_Pixman prefix that the ratio table in main refers to.
#define PIXMAN(name, op, opaqueTarget, opaqueSource, mask)                                                   \
    void BM_Pixman##name(benchmark::State& state) {                                                          \
        RunPixman(state, op, opaqueTarget, opaqueSource, mask);                                              \
    }                                                                                                        \
    BENCHMARK(BM_Pixman##name)->Unit(benchmark::kMicrosecond);

// Each OURS line is followed by its pixman reference with the same opaque flags; ColorKeyOpacity,
// which passes 0x00FF00 as the key, has no reference of its own and is compared in main against
// PixmanOverOpaqueMask.
OURS(Copy, false, false, BlitCopy(t, s, Whole()))
PIXMAN(Src, PIXMAN_OP_SRC, false, false, false)
OURS(Opaque, false, true, BlitOpaque(t, s, Whole()))
PIXMAN(SrcOpaque, PIXMAN_OP_SRC, false, true, false)
OURS(AlphaOntoOpaque, true, false, BlitAlphaOntoOpaque(t, s, Whole()))
PIXMAN(OverOntoOpaque, PIXMAN_OP_OVER, true, false, false)
OURS(ScreenAlphaOpacityOntoOpaque, true, false, BlitScreenAlphaOpacityOntoOpaque(t, s, Whole(), kOpacity))
PIXMAN(ScreenMaskOntoOpaque, PIXMAN_OP_SCREEN, true, false, true)
OURS(NormalAlpha, false, false, BlitNormalAlpha(t, s, Whole()))
PIXMAN(Over, PIXMAN_OP_OVER, false, false, false)
OURS(NormalAlphaOpacity, false, false, BlitNormalAlphaOpacity(t, s, Whole(), kOpacity))
PIXMAN(OverMask, PIXMAN_OP_OVER, false, false, true)
OURS(NormalOpacity, false, true, BlitNormalOpacity(t, s, Whole(), kOpacity))
PIXMAN(OverOpaqueMask, PIXMAN_OP_OVER, false, true, true)
OURS(ColorKeyOpacity, false, true, BlitColorKeyOpacity(t, s, Whole(), 0x00FF00, kOpacity))
OURS(AddOpacity, false, true, BlitAddOpacity(t, s, Whole(), kOpacity))
PIXMAN(AddOpaqueMask, PIXMAN_OP_ADD, false, true, true)
OURS(AddAlpha, false, false, BlitAddAlpha(t, s, Whole()))
PIXMAN(Add, PIXMAN_OP_ADD, false, false, false)
OURS(AddAlphaOpacity, false, false, BlitAddAlphaOpacity(t, s, Whole(), kOpacity))
PIXMAN(AddMask, PIXMAN_OP_ADD, false, false, true)
OURS(ScreenOpacity, false, true, BlitScreenOpacity(t, s, Whole(), kOpacity))
PIXMAN(ScreenOpaqueMask, PIXMAN_OP_SCREEN, false, true, true)
OURS(ScreenAlpha, false, false, BlitScreenAlpha(t, s, Whole()))
PIXMAN(Screen, PIXMAN_OP_SCREEN, false, false, false)
OURS(ScreenAlphaOpacity, false, false, BlitScreenAlphaOpacity(t, s, Whole(), kOpacity))
PIXMAN(ScreenMask, PIXMAN_OP_SCREEN, false, false, true)
OURS(MultiplyOpacity, false, true, BlitMultiplyOpacity(t, s, Whole(), kOpacity))
PIXMAN(MultiplyOpaqueMask, PIXMAN_OP_MULTIPLY, false, true, true)
OURS(MultiplyAlpha, false, false, BlitMultiplyAlpha(t, s, Whole()))
PIXMAN(Multiply, PIXMAN_OP_MULTIPLY, false, false, false)
OURS(MultiplyAlphaOpacity, false, false, BlitMultiplyAlphaOpacity(t, s, Whole(), kOpacity))
PIXMAN(MultiplyMask, PIXMAN_OP_MULTIPLY, false, false, true)

// A 1920 x 1080 picture scaled to 1280 x 720 (one bilinear pass, no halving).
struct ScaleData {
    Image source{1920, 1080, 5, true};
    Image target{kWidth, kHeight, 6, true};
    ScaleData() {
        pixman_transform_t transform;
        // pixman's transform maps destination coordinates to source ones, so the factors are
        // 1920/1280 = 1.5 and 1080/720 = 1.5.
        pixman_transform_init_scale(&transform, pixman_double_to_fixed(1920.0 / kWidth),
                                    pixman_double_to_fixed(1080.0 / kHeight));
        pixman_image_set_transform(source.pixman, &transform);
        pixman_image_set_filter(source.pixman, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        // PAD repeats the edge pixels, so bilinear samples that fall just outside the source take
        // the nearest edge colour.
        pixman_image_set_repeat(source.pixman, PIXMAN_REPEAT_PAD);
    }
};

ScaleData& S() {
    static ScaleData data;
    return data;
}

// The target is not reset between iterations, as in the other scaling and tiling runs: each pass
// writes the whole frame again.
void BM_ScaledBilinear(benchmark::State& state) {
    for (auto _ : state) {
        BlitScaledBilinear(kWidth, kHeight, 0.0f, 0.0f, 1920.0f, 1080.0f, 0.0f, 0.0f, *S().source.surface,
                           *S().target.surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_ScaledBilinear)->Unit(benchmark::kMicrosecond);

void BM_PixmanScaledBilinear(benchmark::State& state) {
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, S().source.pixman, nullptr, S().target.pixman, 0, 0, 0, 0, 0,
                                 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixmanScaledBilinear)->Unit(benchmark::kMicrosecond);

// A 256 x 256 tile repeated over 1280 x 720.
struct TileData {
    // The tile covers 1280 / 256 = 5 columns and 720 / 256 = 2.8 rows of the target, so the last
    // row of tiles is cut off.
    Image tile{256, 256, 7, false};
    Image target{kWidth, kHeight, 8, false};
    // NORMAL repeat makes pixman wrap source coordinates, so one SRC composite of the full frame
    // tiles the image.
    TileData() { pixman_image_set_repeat(tile.pixman, PIXMAN_REPEAT_NORMAL); }
};

TileData& T() {
    static TileData data;
    return data;
}

void BM_Tile(benchmark::State& state) {
    for (auto _ : state) {
        BlitTile(*T().target.surface, *T().tile.surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Tile)->Unit(benchmark::kMicrosecond);

void BM_PixmanTile(benchmark::State& state) {
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, T().tile.pixman, nullptr, T().target.pixman, 0, 0, 0, 0, 0, 0,
                                 kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_PixmanTile)->Unit(benchmark::kMicrosecond);

} // namespace

// Each entry names a label, our benchmark and its pixman reference, and the ratio for that pair is
// reported after the run.
int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {
            {"copy / SRC", "BM_Copy", "BM_PixmanSrc"},
            {"opaque / SRC x8r8g8b8", "BM_Opaque", "BM_PixmanSrcOpaque"},
            {"alpha onto opaque / OVER", "BM_AlphaOntoOpaque", "BM_PixmanOverOntoOpaque"},
            {"screen alpha opacity onto opaque / SCREEN mask", "BM_ScreenAlphaOpacityOntoOpaque",
             "BM_PixmanScreenMaskOntoOpaque"},
            {"normal alpha / OVER", "BM_NormalAlpha", "BM_PixmanOver"},
            {"normal alpha opacity / OVER mask", "BM_NormalAlphaOpacity", "BM_PixmanOverMask"},
            {"normal opacity / OVER opaque mask", "BM_NormalOpacity", "BM_PixmanOverOpaqueMask"},
            {"colour key opacity / OVER opaque mask", "BM_ColorKeyOpacity", "BM_PixmanOverOpaqueMask"},
            {"add opacity / ADD opaque mask", "BM_AddOpacity", "BM_PixmanAddOpaqueMask"},
            {"add alpha / ADD", "BM_AddAlpha", "BM_PixmanAdd"},
            {"add alpha opacity / ADD mask", "BM_AddAlphaOpacity", "BM_PixmanAddMask"},
            {"screen opacity / SCREEN opaque mask", "BM_ScreenOpacity", "BM_PixmanScreenOpaqueMask"},
            {"screen alpha / SCREEN", "BM_ScreenAlpha", "BM_PixmanScreen"},
            {"screen alpha opacity / SCREEN mask", "BM_ScreenAlphaOpacity", "BM_PixmanScreenMask"},
            {"multiply opacity / MULTIPLY opaque mask", "BM_MultiplyOpacity", "BM_PixmanMultiplyOpaqueMask"},
            {"multiply alpha / MULTIPLY", "BM_MultiplyAlpha", "BM_PixmanMultiply"},
            {"multiply alpha opacity / MULTIPLY mask", "BM_MultiplyAlphaOpacity", "BM_PixmanMultiplyMask"},
            {"bilinear 1920x1080 -> 1280x720", "BM_ScaledBilinear", "BM_PixmanScaledBilinear"},
            {"tile 256x256", "BM_Tile", "BM_PixmanTile"},
        });
}
