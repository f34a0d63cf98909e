/*
 * Checks the software blitters against reference formulas written in this file, one pixel at a
 * time, on every instruction set the processor supports. The blitters cover 32-bit blends, copies,
 * tiling and bilinear scaling. Ops pairs each blitter's name with its call and its reference, so
 * the golden-pixel and all-alpha-pairs tests drive every blend through one loop. ForEachIsa
 * switches kernels with SetBlitIsa, and TearDown restores the set active when the fixture was
 * built. Surfaces are filled from pixel vectors by Make and read back through PixelAt.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/software/BlitKernels.h"
#include "render/software/Blitters.h"
#include "support/SurfacePixels.h"

namespace {

// ---- A plain reference of the formulas, one pixel at a time ----

int Ch(uint32_t p, int c) { return int(p >> (8 * c)) & 0xFF; }

// Picks the per-channel numerator that RefBlend forms.
enum class Kind { Normal, Add, Screen, Multiply };

// w is the source weight, 0..255. Result alpha is r = w + ((255 - w) dA >> 8). Each colour byte is
// its numerator divided by r / 255 in single precision, then truncated. Example for Normal, w =
// 255 onto a transparent pixel with source channel 200: r = 255, sw = 199 and dp = 0. The byte is
// 199 (0xC7), as in the golden case.
uint32_t RefBlend(Kind kind, uint32_t d, uint32_t s, int w) {
    const int dA = int(d >> 24);
    // Example: w = 200 and dA = 128 give (55 x 128) >> 8 = 27, so r = 227 (0xE3).
    const int r = w + (((255 - w) * dA) >> 8);
    // r is 0 only when w is 0 and dA is 0; with no alpha there is no colour to divide out, so the
    // pixel stays.
    if (r == 0) return d;
    const float rf = float(r) / 255.0f;
    uint32_t out = uint32_t(r) << 24;
    for (int c = 0; c < 3; ++c) {
        const int dc = Ch(d, c), sc = Ch(s, c);
        // dp is the destination channel premultiplied by its alpha; sw is the source channel
        // scaled by the weight.
        const int dp = (dc * dA) >> 8, sw = (w * sc) >> 8;
        int n = 0;
        switch (kind) {
        case Kind::Normal: n = ((dp * (255 - w)) >> 8) + sw; break;
        case Kind::Add:
            // The saturated sum applies where both pixels overlap. The uncovered destination and
            // the source over the destination's transparent part are added on.
            n = ((w * ((std::min(sc + dc, 255) * dA) >> 8)) >> 8) + ((dp * (255 - w)) >> 8) +
                ((sw * (255 - dA)) >> 8);
            break;
        // The screen formula on premultiplied values: dp grows toward 255 by sw's share of what is
        // left.
        case Kind::Screen: n = dp + ((sw * (255 - dp)) >> 8); break;
        // The product applies where both overlap, plus the same two non-overlap terms as Add.
        case Kind::Multiply: n = ((dp * sw) >> 8) + ((dp * (255 - w)) >> 8) + ((sw * (255 - dA)) >> 8); break;
        }
        // The quotient is truncated to int and only its low byte is kept; the vector kernels must
        // reproduce this exactly (see QuotientMatchesSinglePrecisionDivisionForEveryPair).
        out |= uint32_t(int(float(n) / rf) & 0xFF) << (8 * c);
    }
    return out;
}

// This reference works in floats throughout, rather than the shifts RefBlend uses. Example: sA =
// 192 and dA = 128 give k = 63/255 and rf = 31.6 + 192 = 223.6, so alpha 223 (0xDF).
uint32_t RefNormalAlpha(uint32_t d, uint32_t s) {
    const int sA = int(s >> 24), dA = int(d >> 24);
    const float k = float(255 - sA) / 255.0f;
    const float rf = float(dA) * k + float(sA);
    // Below 0.5 the truncated alpha would be 0; the pixel is left as it was.
    if (rf < 0.5f) return d;
    uint32_t out = uint32_t(int(rf) & 0xFF) << 24;
    for (int c = 0; c < 3; ++c) {
        const float num = float(Ch(s, c)) * (float(sA) / 255.0f) + float(Ch(d, c)) * (float(dA) / 255.0f) * k;
        out |= uint32_t(int(num / (rf / 255.0f)) & 0xFF) << (8 * c);
    }
    return out;
}

// The signed form of the text: d.c + floor(sA (s.c - d.c) / 256).
uint32_t RefAlphaOntoOpaque(uint32_t d, uint32_t s) {
    // Alpha 0 leaves the pixel whole; otherwise the destination alpha is kept and each channel
    // moves toward the source.
    const int a = int(s >> 24);
    if (a == 0) return d;
    uint32_t out = d & 0xFF000000;
    for (int c = 0; c < 3; ++c)
        out |= uint32_t(Ch(d, c) + ((a * (Ch(s, c) - Ch(d, c))) >> 8)) << (8 * c);
    return out;
}

// The source channel is scaled by opacity and then by its alpha; the destination is screened with
// it, capped at 255, and the destination alpha is kept.
uint32_t RefScreenOntoOpaque(uint32_t d, uint32_t s, int o) {
    const int a = int(s >> 24);
    if (a == 0) return d;
    uint32_t out = d & 0xFF000000;
    for (int c = 0; c < 3; ++c) {
        // Example: o = a = 255, source 200 and destination 100. Then t = (255 x 199) >> 8 = 198,
        // and v = 198 + 100 - 77 = 221 (0xDD).
        const int t = (a * ((o * Ch(s, c)) >> 8)) >> 8;
        const int v = t + Ch(d, c) - ((Ch(d, c) * t) >> 8);
        out |= uint32_t(std::min(v, 255)) << (8 * c);
    }
    return out;
}

using BlitFn = std::function<void(ISurface&, ISurface&, const BlitRect&, int opacity, int key)>;
using RefFn = std::function<uint32_t(uint32_t d, uint32_t s, int opacity, int key)>;

// A blitter call paired with the reference that predicts each of its pixels.
struct Op {
    BlitFn blit;
    RefFn ref;
};

// Example for the third weight: opacity 200 with source alpha 192 gives (200 x 192) >> 8 = 150.
RefFn Blend(Kind kind, int weightKind) { // 0 opacity, 1 alpha, 2 alpha x opacity
    return [=](uint32_t d, uint32_t s, int o, int) {
        const int sA = int(s >> 24);
        return RefBlend(kind, d, s, weightKind == 0 ? o : weightKind == 1 ? sA : (o * sA) >> 8);
    };
}

// Built once on first use. Every call takes opacity and key, and each lambda passes on only what
// its blitter uses. The colour-key blitter takes the key before the opacity.
const std::map<std::string, Op>& Ops() {
    static const std::map<std::string, Op> ops = {
        {"Copy",
         {[](auto& t, auto& s, auto& r, int, int) { BlitCopy(t, s, r); },
          [](uint32_t, uint32_t s, int, int) { return s; }}},
        {"Opaque",
         {[](auto& t, auto& s, auto& r, int, int) { BlitOpaque(t, s, r); },
          [](uint32_t, uint32_t s, int, int) { return s | 0xFF000000u; }}},
        {"AlphaOntoOpaque",
         {[](auto& t, auto& s, auto& r, int, int) { BlitAlphaOntoOpaque(t, s, r); },
          [](uint32_t d, uint32_t s, int, int) { return RefAlphaOntoOpaque(d, s); }}},
        {"ScreenAlphaOpacityOntoOpaque",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitScreenAlphaOpacityOntoOpaque(t, s, r, o); },
          [](uint32_t d, uint32_t s, int o, int) { return RefScreenOntoOpaque(d, s, o); }}},
        {"NormalOpacity",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitNormalOpacity(t, s, r, o); },
          Blend(Kind::Normal, 0)}},
        {"NormalAlpha",
         {[](auto& t, auto& s, auto& r, int, int) { BlitNormalAlpha(t, s, r); },
          [](uint32_t d, uint32_t s, int, int) { return RefNormalAlpha(d, s); }}},
        {"NormalAlphaOpacity",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitNormalAlphaOpacity(t, s, r, o); },
          Blend(Kind::Normal, 2)}},
        {"ColorKeyOpacity",
         {[](auto& t, auto& s, auto& r, int o, int key) { BlitColorKeyOpacity(t, s, r, key, o); },
          [](uint32_t d, uint32_t s, int o, int key) {
              // Only the 24 colour bits are compared, so a matching source pixel is skipped
              // whatever its alpha.
              return (s & 0xFFFFFF) == uint32_t(key) ? d : RefBlend(Kind::Normal, d, s, o);
          }}},
        {"AddOpacity",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitAddOpacity(t, s, r, o); }, Blend(Kind::Add, 0)}},
        {"AddAlpha",
         {[](auto& t, auto& s, auto& r, int, int) { BlitAddAlpha(t, s, r); }, Blend(Kind::Add, 1)}},
        {"AddAlphaOpacity",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitAddAlphaOpacity(t, s, r, o); },
          Blend(Kind::Add, 2)}},
        {"ScreenOpacity",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitScreenOpacity(t, s, r, o); },
          Blend(Kind::Screen, 0)}},
        {"ScreenAlpha",
         {[](auto& t, auto& s, auto& r, int, int) { BlitScreenAlpha(t, s, r); }, Blend(Kind::Screen, 1)}},
        {"ScreenAlphaOpacity",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitScreenAlphaOpacity(t, s, r, o); },
          Blend(Kind::Screen, 2)}},
        {"MultiplyOpacity",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitMultiplyOpacity(t, s, r, o); },
          Blend(Kind::Multiply, 0)}},
        {"MultiplyAlpha",
         {[](auto& t, auto& s, auto& r, int, int) { BlitMultiplyAlpha(t, s, r); }, Blend(Kind::Multiply, 1)}},
        {"MultiplyAlphaOpacity",
         {[](auto& t, auto& s, auto& r, int o, int) { BlitMultiplyAlphaOpacity(t, s, r, o); },
          Blend(Kind::Multiply, 2)}},
    };
    return ops;
}

// pixels must hold w x h values in rows. They are written row by row through GetRow, and a false
// from Create means the surface was made.
std::shared_ptr<CSurface> Make(int w, int h, const std::vector<uint32_t>& pixels,
                               int format = SURFACE_ARGB32) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, format, 0));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(s->GetRow(y))[x] = pixels[size_t(y * w + x)];
    }
    return s;
}

// Builds the rectangle directly with notEmpty set, without ClipBlitRects, so the blitters' own
// clipping to both surfaces is exercised.
BlitRect Rect(int srcX, int srcY, int dstX, int dstY, int w, int h) {
    BlitRect r;
    r.srcX = srcX, r.srcY = srcY, r.dstX = dstX, r.dstY = dstY, r.width = w, r.height = h, r.notEmpty = true;
    return r;
}

// Runs a test body once per instruction set this processor has, restoring the choice.
class BlittersTest : public ::testing::Test {
protected:
    // SetBlitIsa returns false when the set was taken.
    void TearDown() override { EXPECT_FALSE(SetBlitIsa(saved)); }
    template <class Body> void ForEachIsa(Body body) {
        for (BlitIsa isa : {BlitIsa::Generic, BlitIsa::Avx2, BlitIsa::Avx512}) {
            // A set the processor lacks is skipped, not failed, so a machine without AVX-512 runs
            // two passes.
            if (SetBlitIsa(isa)) continue;
            SCOPED_TRACE("instruction set " + std::to_string(int(isa)));
            body();
        }
    }
    // Read when the fixture is constructed, before any test body switches sets.
    BlitIsa saved = GetBlitIsa();
};

// Golden pixels (worked out separately from the text of the formulas), each spread over a
// row of 19 pixels so that the vector steps and the row tail both meet it.
TEST_F(BlittersTest, GoldenPixels) {
    struct Case {
        const char* op;
        uint32_t d, s;
        int opacity;
        uint32_t expected;
    };
    const Case cases[] = {
        // Source alpha 255: 255 over 0 gives 254 (255 x 255 / 256); 0 over 255 gives 0.
        {"AlphaOntoOpaque", 0xFF000000u, 0xFFFFFFFFu, 0, 0xFFFEFEFEu},
        {"AlphaOntoOpaque", 0xFFFFFFFFu, 0xFF000000u, 0, 0xFF000000u},
        {"AlphaOntoOpaque", 0x80C86432u, 0x00204080u, 0, 0x80C86432u},
        {"AlphaOntoOpaque", 0x80C86432u, 0xC0204080u, 0, 0x804A496Cu},
        {"ScreenAlphaOpacityOntoOpaque", 0x80C86432u, 0xC0204080u, 200, 0x80CC7B6Fu},
        {"ScreenAlphaOpacityOntoOpaque", 0xFF646464u, 0xFFC8C8C8u, 255, 0xFFDDDDDDu},
        // Opacity 255 onto a transparent pixel: r = 255, the colour truncated by the formula.
        {"NormalOpacity", 0x00000000u, 0x00C86432u, 255, 0xFFC76331u},
        // Opacity 0 onto a transparent pixel: r = 0, the pixel stays.
        {"NormalOpacity", 0x00123456u, 0xFFC86432u, 0, 0x00123456u},
        {"NormalOpacity", 0x80C86432u, 0xC0204080u, 200, 0xE3334375u},
        {"NormalAlpha", 0x80C86432u, 0xC0204080u, 0, 0xDF374574u},
        {"NormalAlpha", 0x40FFFFFFu, 0x01010101u, 0, 0x40FBFBFBu},
        // Both alphas 0: rf = 0 is below 0.5, the pixel is skipped.
        {"NormalAlpha", 0x00112233u, 0x00445566u, 0, 0x00112233u},
        {"NormalAlphaOpacity", 0x80C86432u, 0xC0204080u, 200, 0xCA4A476Bu},
        {"NormalAlphaOpacity", 0x00000000u, 0xFF00FF7Fu, 128, 0x7F00FC7Eu},
        // "Saturates at 255" by the text's summary; the formula gives 253 (255 x 254 / 256).
        {"AddOpacity", 0xFF646464u, 0x00C8C8C8u, 255, 0xFFFDFDFDu},
        {"AddOpacity", 0x80C86432u, 0xC0204080u, 200, 0xE38A6E8Au},
        {"AddAlpha", 0x80C86432u, 0xC0204080u, 0, 0xDF8B6D88u},
        {"AddAlpha", 0x00000000u, 0xFF00FF7Fu, 0, 0xFF00FD7Du},
        {"AddAlphaOpacity", 0x80C86432u, 0xC0204080u, 200, 0xCA926C7Cu},
        {"AddAlphaOpacity", 0xFF646464u, 0xFFC8C8C8u, 255, 0xFEFCFCFCu},
        {"ScreenOpacity", 0x80C86432u, 0xC0204080u, 200, 0xE3816580u},
        {"ScreenOpacity", 0xFF646464u, 0xFFC8C8C8u, 255, 0xFFDCDCDCu},
        {"ScreenAlpha", 0x80C86432u, 0xC0204080u, 0, 0xDF82647Eu},
        {"ScreenAlpha", 0xFF102030u, 0x7FFFFFFFu, 0, 0xFE858D95u},
        {"ScreenAlphaOpacity", 0x80C86432u, 0xC0204080u, 200, 0xCA8A6374u},
        {"ScreenAlphaOpacity", 0x40FFFFFFu, 0x01010101u, 1, 0x3FFFFFFFu},
        {"MultiplyOpacity", 0x80C86432u, 0xC0204080u, 200, 0xE32F3046u},
        {"MultiplyOpacity", 0xFF646464u, 0xFFC8C8C8u, 255, 0xFF4C4C4Cu},
        {"MultiplyAlpha", 0x80C86432u, 0xC0204080u, 0, 0xDF323246u},
        {"MultiplyAlpha", 0xFF102030u, 0x7FFFFFFFu, 0, 0xFE0E1E2Eu},
        {"MultiplyAlphaOpacity", 0x80C86432u, 0xC0204080u, 200, 0xCA463844u},
        {"MultiplyAlphaOpacity", 0xFF102030u, 0x7FFFFFFFu, 255, 0xFE0E1E2Du},
        // The colour key skips matching source pixels whatever their alpha.
        {"ColorKeyOpacity", 0x80C86432u, 0xFF00FF00u, 255, 0x80C86432u},
        {"ColorKeyOpacity", 0x80C86432u, 0x0000FF00u, 255, 0x80C86432u},
        {"ColorKeyOpacity", 0x80C86432u, 0xC0204080u, 200, 0xE3334375u},
    };
    // 19 is 2 x 8 + 3 and 16 + 3, so both 8-pixel and 16-pixel vector steps leave a 3-pixel tail.
    constexpr int kWidth = 19;
    ForEachIsa([&] {
        for (const Case& c : cases) {
            // The pointer difference is the case's index in the table.
            SCOPED_TRACE(std::string(c.op) + " case " + std::to_string(&c - cases));
            auto target = Make(kWidth, 1, std::vector<uint32_t>(kWidth, c.d));
            auto source = Make(kWidth, 1, std::vector<uint32_t>(kWidth, c.s));
            // The key 0x00FF00 is passed to every blitter; only the colour-key blitter reads it,
            // and its golden cases use that colour.
            Ops().at(c.op).blit(*target, *source, Rect(0, 0, 0, 0, kWidth, 1), c.opacity, 0x00FF00);
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(PixelAt(*target, x, 0), c.expected) << "column " << x;
        }
    });
}

// Every pair of alphas (source alpha = column, target alpha = row) with random colours, a
// few opacities, and a rectangle that leaves a border untouched: each instruction set gives
// the reference's pixel everywhere.
TEST_F(BlittersTest, EveryAlphaPairMatchesTheFormulas) {
    // Alpha comes from x & 0xFF and y & 0xFF, so 258 runs through all 256 values with two to
    // spare.
    constexpr int kSize = 258;
    // A fixed seed, so a failure names the same pixels on every run.
    std::mt19937 rng(7);
    std::vector<uint32_t> sourcePixels(kSize * kSize), targetPixels(kSize * kSize);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            sourcePixels[size_t(y * kSize + x)] = (uint32_t(x & 0xFF) << 24) | (rng() & 0xFFFFFF);
            targetPixels[size_t(y * kSize + x)] = (uint32_t(y & 0xFF) << 24) | (rng() & 0xFFFFFF);
        }
    }
    // Some source colours equal the key and some channels sit at 0 and 255.
    const uint32_t key = 0x123456;
    // Every seventh source pixel takes the key colour and keeps its random alpha.
    for (size_t i = 0; i < sourcePixels.size(); i += 7)
        sourcePixels[i] = (sourcePixels[i] & 0xFF000000) | key;
    // Red and blue at 255 in every eleventh source pixel.
    for (size_t i = 3; i < sourcePixels.size(); i += 11)
        sourcePixels[i] |= 0x00FF00FF;
    // Red and blue at 0 in every thirteenth target pixel; alpha and green stay.
    for (size_t i = 5; i < targetPixels.size(); i += 13)
        targetPixels[i] &= 0xFF00FF00;
    // The blitter writes destination columns 2..256 and rows 1..256 from source columns 1..255 and
    // rows 1..256. Column 0, column 1, column 257 and row 0 must come back unchanged.
    const BlitRect rect = Rect(1, 1, 2, 1, kSize - 3, kSize - 2);
    ForEachIsa([&] {
        for (const auto& [name, op] : Ops()) {
            for (int opacity : {0, 1, 128, 254, 255}) {
                SCOPED_TRACE(name + " opacity " + std::to_string(opacity));
                auto target = Make(kSize, kSize, targetPixels);
                auto source = Make(kSize, kSize, sourcePixels);
                op.blit(*target, *source, rect, opacity, int(key));
                // At most five failures are reported per blitter and opacity.
                int mismatches = 0;
                for (int y = 0; y < kSize && mismatches < 5; ++y) {
                    for (int x = 0; x < kSize && mismatches < 5; ++x) {
                        const uint32_t d = targetPixels[size_t(y * kSize + x)];
                        const bool inside = x >= rect.dstX && x < rect.dstX + rect.width && y >= rect.dstY &&
                                            y < rect.dstY + rect.height;
                        // Outside the rectangle s is unused, since the expectation there is the
                        // original pixel.
                        const uint32_t s = inside ? sourcePixels[size_t((y - rect.dstY + rect.srcY) * kSize +
                                                                        (x - rect.dstX + rect.srcX))]
                                                  : 0;
                        const uint32_t expected = inside ? op.ref(d, s, opacity, int(key)) : d;
                        if (PixelAt(*target, x, y) != expected) {
                            ADD_FAILURE()
                                << "at " << x << "," << y << ": " << std::hex << PixelAt(*target, x, y)
                                << " != " << expected << " (d " << d << ", s " << s << ")";
                            ++mismatches;
                        }
                    }
                }
                // Stops this instruction set's pass at the first failing blitter and opacity,
                // which keeps the output short.
                if (mismatches) return;
            }
        }
    });
}

// The colour byte of every blend is n / (r / 255) in single precision, truncated. The vector
// kernels form it without a division per channel; for every numerator and result alpha the
// formulas can produce they must give the division's value.
TEST_F(BlittersTest, QuotientMatchesSinglePrecisionDivisionForEveryPair) {
    // Each numerator 0..255 with each result alpha 1..255, 65280 pairs. Alpha 0 is left out
    // because RefBlend returns before dividing when r is 0.
    std::vector<uint32_t> num, r, q;
    for (uint32_t alpha = 1; alpha < 256; ++alpha) {
        for (uint32_t n = 0; n < 256; ++n) {
            num.push_back(n);
            r.push_back(alpha);
        }
    }
    ForEachIsa([&] {
        // 0xDEAD is above 0xFF, so any entry quotientRow leaves unwritten shows as a mismatch.
        q.assign(num.size(), 0xDEAD);
        ActiveBlitRows().quotientRow(num.data(), r.data(), q.data(), int(num.size()));
        int mismatches = 0;
        for (size_t i = 0; i < num.size() && mismatches < 5; ++i) {
            const float divisor = float(r[i]) / 255.0f;
            // Formed as RefBlend forms its bytes: divided by r / 255 in float, truncated, low byte
            // kept.
            const uint32_t expected = uint32_t(int(float(num[i]) / divisor)) & 0xFF;
            if (q[i] != expected) {
                ADD_FAILURE() << num[i] << " / (" << r[i] << " / 255): " << q[i] << " != " << expected;
                ++mismatches;
            }
        }
    });
}

// A rectangle reaching past either surface touches only pixels inside both.
TEST_F(BlittersTest, RectangleIsClippedToBothSurfaces) {
    // Rect(1,0,2,1,10,10) asks for 10x10. The 4x3 target leaves destination columns 2..3 and rows
    // 1..2, and the 3x3 source leaves columns 1..2 and rows 0..1: a 2x2 white block.
    auto target = Make(4, 3, std::vector<uint32_t>(12, 0xFF000000u));
    auto source = Make(3, 3, std::vector<uint32_t>(9, 0xFFFFFFFFu));
    BlitOpaque(*target, *source, Rect(1, 0, 2, 1, 10, 10));
    const uint32_t expected[3][4] = {{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u},
                                     {0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu},
                                     {0xFF000000u, 0xFF000000u, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(*target, x, y), expected[y][x]) << x << "," << y;
    }
    BlitCopy(*target, *source, Rect(-2, -2, 0, 0, 3, 3)); // only the source's (0,0) lands, at (2,2)
    EXPECT_EQ(PixelAt(*target, 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(*target, 0, 0), 0xFF000000u);
    // An 8-bit surface never meets a 32-bit blitter.
    auto mask = std::make_shared<CSurface>();
    // false from Create means the 8-bit surface was made.
    EXPECT_FALSE(mask->Create(4, 3, SURFACE_A8, 0));
    mask->Fill(7);
    BlitNormalAlpha(*mask, *source, Rect(0, 0, 0, 0, 3, 3));
    // The mask keeps the value it was filled with.
    EXPECT_EQ(mask->GetPixel(TPoint<int>(0, 0)), 7);
}

TEST_F(BlittersTest, TileRepeatsTheSourceAcrossAndDown) {
    // Tiled from the origin, target pixel (x,y) is source (x % 3, y % 2). For example, (4,3) holds
    // 1 x 3 + 1 + 1 = 5.
    auto source = Make(3, 2, {1, 2, 3, 4, 5, 6});
    auto target = Make(7, 5, std::vector<uint32_t>(35, 0));
    BlitTile(*target, *source);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(PixelAt(*target, x, y), uint32_t((y % 2) * 3 + x % 3 + 1)) << x << "," << y;
    }
}

// ---- Bilinear scaling ----

// The scaler's fixed point, written straight from the text with the destination fix: target
// pixel (dstX + i, dstY + j) samples source x = srcX + i step, clamped to the source.
void RefScaleDirect(int w, int h, float sx, float sy, float sw, float sh, int dx, int dy, ISurface& src,
                    ISurface& dst) {
    // Steps are 16.16 fixed point with 65535 as the unit. Example: 40 source columns over 67
    // target columns give 2621400 / 67, truncated to 39125.
    const int64_t stepX = int64_t(sw * 65535.0f / float(w)), stepY = int64_t(sh * 65535.0f / float(h));
    // t is the high byte of the fraction. a is the integer part clamped into the source, and b is
    // the next column capped at the last. A negative position sets b to a, so both taps read the
    // edge.
    auto span = [](int64_t f, int size, int& a, int& b, int& t) {
        t = int((f >> 8) & 255);
        a = int(std::clamp<int64_t>(f >> 16, 0, size - 1));
        b = std::min(a + 1, size - 1);
        if ((f >> 16) < 0) b = a;
    };
    // The signed product is floored before adding, so moving from p toward q never reaches q.
    // Example: p = 255, q = 0, t = 255 gives 255 - 255 = 0, while p = 0, q = 255 gives 254.
    auto lerp = [](int p, int q, int t) { return p + int(std::floor(double((q - p) * t) / 256.0)); };
    for (int j = 0; j < h; ++j) {
        // Rows off the destination are skipped, but j still counts from the rectangle's corner.
        if (dy + j < 0 || dy + j >= dst.GetHeight()) continue;
        int y0, y1, ty;
        // The position starts at the source corner plus j steps, independent of dy, so a moved
        // drawing samples the same source points.
        span(int64_t(sy * 65535.0f) + j * stepY, src.GetHeight(), y0, y1, ty);
        for (int i = 0; i < w; ++i) {
            if (dx + i < 0 || dx + i >= dst.GetWidth()) continue;
            int x0, x1, tx;
            span(int64_t(sx * 65535.0f) + i * stepX, src.GetWidth(), x0, x1, tx);
            uint32_t out = 0;
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int x, int y) { return Ch(PixelAt(src, x, y), c); };
                const int top = lerp(at(x0, y0), at(x1, y0), tx), bottom = lerp(at(x0, y1), at(x1, y1), tx);
                out |= uint32_t(lerp(top, bottom, ty)) << (8 * c);
            }
            // All four channels are written, alpha interpolated like the colours.
            reinterpret_cast<uint32_t*>(dst.GetRow(dy + j))[dx + i] = out;
        }
    }
}

// Random alpha as well as colour, from a fixed seed.
std::shared_ptr<CSurface> RandomSurface(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> pixels(size_t(w * h));
    for (auto& p : pixels)
        p = rng();
    return Make(w, h, pixels);
}

// ASSERT stops at the first differing pixel, so one failure is reported per comparison.
void ExpectSame(ISurface& a, ISurface& b) {
    ASSERT_EQ(a.GetWidth(), b.GetWidth());
    ASSERT_EQ(a.GetHeight(), b.GetHeight());
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x)
            ASSERT_EQ(PixelAt(a, x, y), PixelAt(b, x, y)) << "at " << x << "," << y;
    }
}

TEST_F(BlittersTest, ScaledBilinearMatchesTheFixedPointFormula) {
    struct Case {
        int srcW, srcH, w, h;
        float sx, sy, sw, sh;
    };
    const Case cases[] = {
        {40, 30, 67, 45, 0.0f, 0.0f, 40.0f, 30.0f},  // enlarge
        {40, 30, 29, 17, 0.0f, 0.0f, 40.0f, 30.0f},  // reduce, above half
        {40, 30, 33, 21, 5.5f, 3.25f, 20.0f, 14.0f}, // a part of the source
        {40, 30, 9, 7, 36.0f, 25.0f, 8.0f, 6.0f},    // samples past the last column and row
    };
    ForEachIsa([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE("case " + std::to_string(&c - cases));
            auto source = RandomSurface(c.srcW, c.srcH, 3);
            // Both start with the same seeded random pixels and are 4 columns and 3 rows larger
            // than the drawn area. That margin must match too, so writes outside the rectangle
            // would show.
            auto expected = RandomSurface(c.w + 4, c.h + 3, 4);
            auto actual = RandomSurface(c.w + 4, c.h + 3, 4);
            RefScaleDirect(c.w, c.h, c.sx, c.sy, c.sw, c.sh, 0, 0, *source, *expected);
            BlitScaledBilinear(c.w, c.h, c.sx, c.sy, c.sw, c.sh, 0.0f, 0.0f, *source, *actual);
            ExpectSame(*actual, *expected);
        }
    });
}

// 100 pixels to 20: halved to 50, halved to 25, then scaled 25 to 20.
TEST_F(BlittersTest, ScaledBilinearHalvesBelowHalfSize) {
    // step draws the reference scaling of the whole of from into a new w x h surface.
    auto source = RandomSurface(100, 8, 5);
    auto step = [](ISurface& from, int w, int h) {
        auto to = std::make_shared<CSurface>();
        EXPECT_FALSE(to->Create(w, h, SURFACE_ARGB32, 0));
        RefScaleDirect(w, h, 0, 0, float(from.GetWidth()), float(from.GetHeight()), 0, 0, from, *to);
        return to;
    };
    // Widths 100 to 50 to 25, then 25 to 20. Heights 8 to 4 to 2, then unchanged.
    auto half = step(*source, 50, 4);
    auto quarter = step(*half, 25, 2);
    auto expected = step(*quarter, 20, 2);
    auto direct = step(*source, 20, 2);
    ForEachIsa([&] {
        auto actual = RandomSurface(20, 2, 6);
        BlitScaledBilinear(20, 2, 0.0f, 0.0f, 100.0f, 8.0f, 0.0f, 0.0f, *source, *actual);
        ExpectSame(*actual, *expected);
    });
    bool differs = false;
    for (int x = 0; x < 20; ++x)
        differs |= PixelAt(*direct, x, 0) != PixelAt(*expected, x, 0);
    // Without a difference here, the halving path could be skipped and the test would still pass.
    EXPECT_TRUE(differs) << "the source should be such that skipping the halving shows";
}

// Drawing at a destination offset gives the same picture, moved: the first target pixel
// samples the source rectangle's corner (the literal formula shifted it by step x offset and
// read past the source).
TEST_F(BlittersTest, ScaledBilinearAtAnOffsetDrawsTheSamePicture) {
    // An 8x8 picture drawn at 16x16: once at the origin, and once at (13,7) on a 32x32 target
    // filled with 0xAAAAAAAA.
    auto source = RandomSurface(8, 8, 9);
    ForEachIsa([&] {
        auto atOrigin = Make(16, 16, std::vector<uint32_t>(256, 0));
        BlitScaledBilinear(16, 16, 0.0f, 0.0f, 8.0f, 8.0f, 0.0f, 0.0f, *source, *atOrigin);
        auto moved = Make(32, 32, std::vector<uint32_t>(1024, 0xAAAAAAAAu));
        BlitScaledBilinear(16, 16, 0.0f, 0.0f, 8.0f, 8.0f, 13.0f, 7.0f, *source, *moved);
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                const bool inside = x >= 13 && x < 29 && y >= 7 && y < 23;
                ASSERT_EQ(PixelAt(*moved, x, y), inside ? PixelAt(*atOrigin, x - 13, y - 7) : 0xAAAAAAAAu)
                    << x << "," << y;
            }
        }
        // Partly outside the target: only the visible part is written, the same pixels again.
        auto clipped = Make(10, 10, std::vector<uint32_t>(100, 0));
        // At x -4, target column x shows column x + 4 of the origin drawing. Rows 0 and 1 lie
        // above the drawing and keep their 0.
        BlitScaledBilinear(16, 16, 0.0f, 0.0f, 8.0f, 8.0f, -4.0f, 2.0f, *source, *clipped);
        for (int y = 2; y < 10; ++y) {
            for (int x = 0; x < 10; ++x)
                ASSERT_EQ(PixelAt(*clipped, x, y), PixelAt(*atOrigin, x + 4, y - 2)) << x << "," << y;
        }
        EXPECT_EQ(PixelAt(*clipped, 0, 0), 0u);
    });
}

// A source rectangle starting left of and above the source (as the side picture asks) takes
// the edge pixels there instead of reading outside the surface.
TEST_F(BlittersTest, ScaledBilinearClampsSourceCoordinates) {
    // Black at (0,0), blue at (1,0), green at (0,1) and red at (1,1), all opaque.
    auto source = Make(2, 2, {0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u});
    ForEachIsa([&] {
        auto target = Make(4, 4, std::vector<uint32_t>(16, 0));
        // The step is 4 x 65535 / 4 = 65535, so column i starts at (i - 2) x 65535. Columns 0 and
        // 1 clamp to x = 0, column 2 lands on 0 with fraction 0, and column 3 lands on 0 with
        // fraction 255.
        BlitScaledBilinear(4, 4, -2.0f, -2.0f, 4.0f, 4.0f, 0.0f, 0.0f, *source, *target);
        // Columns 0-1 and rows 0-1 fall left of and above the source: they repeat its first
        // column and row. (The unit is 65535, so column 3 samples x = 0 at fraction 255.)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(PixelAt(*target, 0, k), PixelAt(*target, 1, k)) << k;
            EXPECT_EQ(PixelAt(*target, k, 0), PixelAt(*target, k, 1)) << k;
        }
        EXPECT_EQ(PixelAt(*target, 1, 1), 0xFF000000u);
        EXPECT_EQ(PixelAt(*target, 2, 2), 0xFF000000u);
        // Column 0 clamps to x = 0. Row 3 mixes black toward green at fraction 255: 0 + floor(255
        // x 255 / 256) = 254, so 0xFE.
        EXPECT_EQ(PixelAt(*target, 0, 3), 0xFF00FE00u);
        // Row 1 is the last: y1 stays on it; column 1 is the last: x1 stays on it.
        auto enlarged = Make(4, 1, std::vector<uint32_t>(4, 0));
        // Row y = 1.5 uses source row 1 only (green, red). The step of 2 x 65535 / 4 = 32767 puts
        // column 2 at 65534: x 0 with fraction 255, between green and red.
        BlitScaledBilinear(4, 1, 0.0f, 1.5f, 2.0f, 1.0f, 0.0f, 0.0f, *source, *enlarged);
        EXPECT_EQ(PixelAt(*enlarged, 0, 0), 0xFF00FF00u);
        EXPECT_EQ(PixelAt(*enlarged, 2, 0), 0xFFFE0000u) << "green 255 + floor(-255 x 255 / 256) = 0";
        EXPECT_EQ(PixelAt(*enlarged, 3, 0), 0xFFFF0000u);
    });
}

TEST_F(BlittersTest, ScaledBilinearRejectsUnusableArguments) {
    auto source = RandomSurface(8, 8, 1);
    auto target = Make(4, 4, std::vector<uint32_t>(16, 5));
    BlitScaledBilinear(4, 4, 0, 0, 0.0f, 8.0f, 0, 0, *source, *target); // empty source
    BlitScaledBilinear(0, 4, 0, 0, 8.0f, 8.0f, 0, 0, *source, *target); // empty target size
    BlitScaledBilinear(4, 4, 0, 0, NAN, 8.0f, 0, 0, *source, *target);  // not a number
    BlitScaledBilinear(4, 4, 0, 0, 8.0f, 1e9f, 0, 0, *source, *target); // beyond the fixed point
    auto mask = std::make_shared<CSurface>();
    EXPECT_FALSE(mask->Create(4, 4, SURFACE_A8, 0));
    BlitScaledBilinear(4, 4, 0, 0, 8.0f, 8.0f, 0, 0, *source, *mask); // other pixel size
    // None of the five calls may write: the target keeps its fill of 5.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(PixelAt(*target, x, y), 5u);
    }
}

} // namespace
