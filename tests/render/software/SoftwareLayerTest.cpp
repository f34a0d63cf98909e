// Golden pictures of the software layer drawing: placement, transforms about anchors, blend
// modes and opacity onto both kinds of target, masks and rule wipes, clips and the colour key.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display/LayerTestKit.h"
#include "render/software/LayerComposite.h"
#include "render/software/LayerKernels.h"
#include "render/software/LayerSimd.h"
#include "support/TestColours.h"

namespace {

// Compares the whole screen with a function of the position; reports the first few misses.
::testing::AssertionResult ScreenIs(CSoftwareScreen& screen,
                                    const std::function<uint32_t(int, int)>& expected,
                                    uint32_t mask = 0xFFFFFFu) {
    // Misses after the fourth still add to the count, so a failure gives the full number of
    // differing pixels but only four positions.
    std::ostringstream misses;
    int count = 0;
    ISurface& target = *screen.renderer->GetRenderTarget();
    for (int y = 0; y < target.GetHeight(); ++y) {
        for (int x = 0; x < target.GetWidth(); ++x) {
            // The default mask drops the top byte, so alpha and unused bytes only matter when a
            // caller passes a mask that keeps them.
            const uint32_t got = PixelAt(target, x, y) & mask;
            const uint32_t want = expected(x, y) & mask;
            if (got != want && ++count <= 4)
                misses << " (" << x << "," << y << "): got 0x" << std::hex << got << " want 0x" << want
                       << std::dec;
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ:" << misses.str();
}

// The coded 4 x 4 picture seen through `source`, which maps a screen pixel to the picture
// pixel shown there (none: the background).
std::function<uint32_t(int, int)> Shows(std::function<std::optional<std::pair<int, int>>(int, int)> source) {
    return [source](int x, int y) {
        const auto p = source(x, y);
        // Picture coordinates outside 0..3 give background, so these helpers assume the 4 x 4
        // coded picture.
        if (!p || p->first < 0 || p->first > 3 || p->second < 0 || p->second > 3) return kBackground;
        return Coded(p->first, p->second);
    };
}

// Screen pixels in [x0, x1] x [y0, y1] show picture pixel f(x, y); the rest is background.
std::function<uint32_t(int, int)> Region(int x0, int y0, int x1, int y1,
                                         std::function<std::pair<int, int>(int, int)> f) {
    // Outside the box, both ends included, the source gives nothing, and Shows turns that into
    // background.
    return Shows([=](int x, int y) -> std::optional<std::pair<int, int>> {
        if (x < x0 || x > x1 || y < y0 || y > y1) return std::nullopt;
        return f(x, y);
    });
}

TEST(SoftwareLayerTest, UntransformedLayersArePlacedByTheirPixelCentres) {
    // Positions round as floor(v + 0.5): 0.5 -> 1, 2.5 -> 3, 1.49 -> 1, -0.4 -> 0, -0.5 -> 0 and
    // -0.6 -> -1.
    struct Case {
        float left, top;
        int dx, dy; // where picture pixel (0, 0) lands
    } cases[] = {
        {0, 0, 0, 0},        {2, 3, 2, 3},     {0.4f, 0, 0, 0},   {0.5f, 0, 1, 0},
        {1.49f, 2.5f, 1, 3}, {-3, -1, -3, -1}, {-0.6f, 0, -1, 0}, {-0.4f, -0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.left << "," << c.top);
        CSoftwareScreen screen;
        auto picture = CodedPicture(4, 4);
        auto layer = screen.MakeLayer(picture);
        layer->SetLeft(c.left);
        layer->SetTop(c.top);
        screen.Draw(*layer);
        // With no transform, no copy is made: the cache is the picture itself.
        EXPECT_EQ(layer->GetCachedSurface(), picture) << "drawn straight from the picture";
        // The draw rectangle keeps its unclipped place, so it can start at negative coordinates,
        // as in the (-3, -1) case.
        EXPECT_EQ(layer->GetDrawRect(), TRect<int>(c.dx, c.dy, 4, 4));
        EXPECT_TRUE(ScreenIs(screen, Shows([&c](int x, int y) {
                                 return std::optional<std::pair<int, int>>({x - c.dx, y - c.dy});
                             })));
    }
}

TEST(SoftwareLayerTest, TransformsAboutAnchorsGiveExactPictures) {
    using P = std::pair<int, int>;
    // Left and top place the unturned picture's corner, and the anchor is the turning point in
    // picture pixels. Anchor (2, 2) at left/top (2, 2) turns the picture in place over screen
    // 2..5, where screen (5, 2) shows picture (0, 0): the top-left corner ends at the top right.
    struct Case {
        const char* what;
        std::function<void(CLayer&)> set;
        std::function<uint32_t(int, int)> expected;
    } cases[] = {
        {"rotate 90 about the centre",
         [](CLayer& l) { l.SetRotate(90), l.SetAnchorX(2), l.SetAnchorY(2), l.SetLeft(2), l.SetTop(2); },
         Region(2, 2, 5, 5, [](int x, int y) { return P(y - 2, 5 - x); })},
        {"rotate 450 is rotate 90",
         [](CLayer& l) { l.SetRotate(450), l.SetAnchorX(2), l.SetAnchorY(2), l.SetLeft(2), l.SetTop(2); },
         Region(2, 2, 5, 5, [](int x, int y) { return P(y - 2, 5 - x); })},
        {"rotate 90, sub-pixel left snaps to the pixel grid",
         [](CLayer& l) { l.SetRotate(90), l.SetAnchorX(2), l.SetAnchorY(2), l.SetLeft(2.3f), l.SetTop(2); },
         Region(2, 2, 5, 5, [](int x, int y) { return P(y - 2, 5 - x); })},
        {"rotate 180 about the centre",
         [](CLayer& l) { l.SetRotate(180), l.SetAnchorX(2), l.SetAnchorY(2), l.SetLeft(2), l.SetTop(2); },
         Region(2, 2, 5, 5, [](int x, int y) { return P(5 - x, 5 - y); })},
        {"rotate -90 about the centre",
         [](CLayer& l) { l.SetRotate(-90), l.SetAnchorX(2), l.SetAnchorY(2), l.SetLeft(2), l.SetTop(2); },
         Region(2, 2, 5, 5, [](int x, int y) { return P(5 - y, x - 2); })},
        {"rotate 90 about the origin", [](CLayer& l) { l.SetRotate(90), l.SetLeft(4); },
         Region(0, 0, 3, 3, [](int x, int y) { return P(y, 3 - x); })},
        {"horizontal flip about x = 2", [](CLayer& l) { l.SetReverseX(true), l.SetAnchorX(2); },
         Region(0, 0, 3, 3, [](int x, int y) { return P(3 - x, y); })},
        {"vertical flip about y = 2, moved",
         [](CLayer& l) { l.SetReverseY(true), l.SetAnchorY(2), l.SetLeft(3); },
         Region(3, 0, 6, 3, [](int x, int y) { return P(x - 3, 3 - y); })},
        {"both flips are rotate 180",
         [](CLayer& l) {
             // Flipping both ways about (2, 2) at left 2 shows picture (5 - x, 3 - y), as a turn
             // of 180 degrees about the centre would.
             l.SetReverseX(true), l.SetReverseY(true), l.SetAnchorX(2), l.SetAnchorY(2), l.SetLeft(2);
         },
         Region(2, 0, 5, 3, [](int x, int y) { return P(5 - x, 3 - y); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSoftwareScreen screen;
        auto layer = screen.MakeLayer(CodedPicture(4, 4));
        c.set(*layer);
        screen.Draw(*layer);
        // Each of these transforms makes the layer draw from a resampled cache rather than from
        // the picture.
        EXPECT_NE(layer->GetCachedSurface(), layer->GetSurface()) << "resampled";
        EXPECT_TRUE(ScreenIs(screen, c.expected));
    }
}

TEST(SoftwareLayerTest, ScaledLayerCoversEveryPixelOfItsFootprint) {
    // The picture is snapped so that its first pixel centre lands on a pixel centre; a pixel is
    // drawn when its centre lies in the snapped picture (left and top edges in).
    struct Case {
        int size;
        float scale, left, top;
        TRect<int> covered; // the draw rectangle: left, top, width, height
        TRect<int> drawn;
    } cases[] = {
        // enlarged: the first row and column are drawn too
        {2, 2.0f, 0, 0, TRect<int>(0, 0, 4, 4), TRect<int>(0, 0, 4, 4)},
        {2, 3.0f, 0, 0, TRect<int>(0, 0, 6, 6), TRect<int>(0, 0, 6, 6)},
        {2, 2.0f, 0.3f, 0.7f, TRect<int>(0, 0, 4, 4), TRect<int>(0, 0, 4, 4)},
        {2, 2.0f, 0.5f, 2, TRect<int>(0, 2, 4, 4), TRect<int>(0, 2, 4, 4)},
        {3, 1.5f, 0, 0, TRect<int>(0, 0, 4, 4), TRect<int>(0, 0, 4, 4)},
        // reduced: a pixel holding a mapped centre stays in the rectangle, though its own centre
        // is past the snapped picture's edge and nothing is drawn there
        {4, 0.5f, 0.6f, 0, TRect<int>(0, 0, 3, 2), TRect<int>(0, 0, 2, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.size << " px at scale " << c.scale << " at " << c.left << "," << c.top);
        CSoftwareScreen screen;
        // A uniform picture makes every drawn pixel the same colour, so only coverage and edge
        // rounding are tested.
        auto layer = screen.MakeLayer(Uniform(c.size, c.size, SURFACE_RGB32, 0xFF20C040u));
        layer->SetXScale(c.scale), layer->SetYScale(c.scale);
        layer->SetLeft(c.left), layer->SetTop(c.top);
        screen.Draw(*layer);
        // The draw rectangle is checked exactly. A 3-pixel picture at scale 1.5 spans 4.5 pixels
        // and covers 4.
        EXPECT_EQ(layer->GetDrawRect(), c.covered);
        // Bilinear weights may round a uniform colour down by one.
        const TRect<int> r = c.drawn;
        ISurface& target = *screen.renderer->GetRenderTarget();
        int misses = 0;
        for (int y = 0; y < target.GetHeight(); ++y) {
            for (int x = 0; x < target.GetWidth(); ++x) {
                const uint32_t got = PixelAt(target, x, y) & 0xFFFFFFu;
                const bool inside = x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
                // Each of the three colour bytes may be off by at most one from the wanted colour;
                // outside, the pixel must equal the background exactly.
                auto near = [got](uint32_t want) {
                    for (int shift : {0, 8, 16})
                        if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 1) return false;
                    return true;
                };
                const bool ok = inside ? near(0x20C040u) : got == (kBackground & 0xFFFFFFu);
                // Only the first four misses of a case add a failure.
                if (!ok && ++misses <= 4) ADD_FAILURE() << "(" << x << "," << y << "): 0x" << std::hex << got;
            }
        }
    }
}

TEST(SoftwareLayerTest, TurnedOpaquePictureLeavesItsCornersUntouched) {
    // An opaque picture at 45 degrees: the corners of its drawn rectangle are outside the
    // picture and keep the background, while its centre shows it.
    CSoftwareScreen screen(16, 16);
    auto layer = screen.MakeLayer(Uniform(8, 8, SURFACE_RGB32, 0xFFFF0000u));
    // Anchor (4, 4) at left/top (4, 4) turns the 8 x 8 picture about screen (8, 8), the middle of
    // the 16 x 16 screen, which is why (8, 8) is checked as the centre.
    layer->SetAnchorX(4), layer->SetAnchorY(4), layer->SetLeft(4), layer->SetTop(4), layer->SetRotate(45);
    screen.Draw(*layer);
    const TRect<int>& r = layer->GetDrawRect();
    // The corners of the draw rectangle lie outside a square turned 45 degrees, so they keep the
    // background exactly.
    EXPECT_EQ(screen.At(r.left, r.top), kBackground);
    EXPECT_EQ(screen.At(r.right, r.bottom), kBackground);
    // Inside, the picture is drawn opaque (the 8-bit interpolation weights may lose one step).
    EXPECT_GE(screen.At(8, 8) >> 16 & 0xFF, 254u);
    // Green and blue must stay zero; only red may lose a step.
    EXPECT_EQ(screen.At(8, 8) & 0xFFFF, 0u);
}

TEST(SoftwareLayerTest, BlendModesAndOpacityOnBothTargets) {
    // Target pixel B 40, G 200, R 120 (alpha 160, or 0x33 unused on the opaque target); source
    // pixel B 220, G 30, R 100 (alpha 128, or 0x77 unused on an opaque picture); partial
    // opacity 0.75 (o = 191).
    struct Case {
        // targetFormat and sourceFormat are compared with SURFACE_RGB32 below; the other value
        // gives an ARGB32 offscreen target, or an ARGB32 picture.
        int targetFormat;
        int mode;
        int sourceFormat;
        bool full;
        uint32_t expected;
    } cases[] = {
        {1, BLEND_NORMAL, 1, true, 0x77641EDCu},   {1, BLEND_NORMAL, 1, false, 0x336949AEu},
        {1, BLEND_NORMAL, 2, true, 0x336E7382u},   {1, BLEND_NORMAL, 2, false, 0x3370886Bu},
        {1, BLEND_ADD, 1, true, 0x33DCE6FFu},      {1, BLEND_ADD, 1, false, 0x33C2DECCu},
        {1, BLEND_ADD, 2, true, 0x33AAD796u},      {1, BLEND_ADD, 2, false, 0x339DD37Au},
        {1, BLEND_MULTIPLY, 1, true, 0x332E1722u}, {1, BLEND_MULTIPLY, 1, false, 0x33414423u},
        {1, BLEND_MULTIPLY, 2, true, 0x33536F25u}, {1, BLEND_MULTIPLY, 2, false, 0x335C8625u},
        {1, BLEND_SCREEN, 1, true, 0x33AECFE2u},   {1, BLEND_SCREEN, 1, false, 0x33A0CDB3u},
        {1, BLEND_SCREEN, 2, true, 0x3393CC85u},   {1, BLEND_SCREEN, 2, false, 0x338CCB6Eu},
        {1, BLEND_COLORKEY, 1, true, 0x33641EDCu}, {1, BLEND_COLORKEY, 1, false, 0x336949AEu},
        {1, BLEND_COLORKEY, 2, true, 0x33641EDCu}, {1, BLEND_COLORKEY, 2, false, 0x336949AEu},
        {2, BLEND_NORMAL, 1, true, 0xFF641EDCu},   {2, BLEND_NORMAL, 1, false, 0xE7653ABBu},
        {2, BLEND_NORMAL, 2, true, 0xCF6B5F96u},   {2, BLEND_NORMAL, 2, false, 0xC36C747Du},
        {2, BLEND_ADD, 1, true, 0xFFAE9AF0u},      {2, BLEND_ADD, 1, false, 0xE7A2A0CBu},
        {2, BLEND_ADD, 2, true, 0xCF97AAA1u},      {2, BLEND_ADD, 2, false, 0xC38EB088u},
        {2, BLEND_MULTIPLY, 1, true, 0xFF421966u}, {2, BLEND_MULTIPLY, 1, false, 0xE748365Au},
        {2, BLEND_MULTIPLY, 2, true, 0xCF555B4Cu}, {2, BLEND_MULTIPLY, 2, false, 0xC35A7144u},
        {2, BLEND_SCREEN, 1, true, 0xFF918CDEu},   {2, BLEND_SCREEN, 1, false, 0xE78C96BDu},
        {2, BLEND_SCREEN, 2, true, 0xCF87A297u},   {2, BLEND_SCREEN, 2, false, 0xC384AA7Eu},
        {2, BLEND_COLORKEY, 1, true, 0xFF641EDCu}, {2, BLEND_COLORKEY, 1, false, 0xE7653ABBu},
        {2, BLEND_COLORKEY, 2, true, 0xFF641EDCu}, {2, BLEND_COLORKEY, 2, false, 0xE7653ABBu},
    };
    // Forty cases: two targets, five modes, two sources, and full or 0.75 opacity. Each is checked
    // at one covered pixel and at two corners that must stay as filled.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "target " << c.targetFormat << ", mode " << c.mode << ", source "
                                          << c.sourceFormat << (c.full ? ", full" : ", partial"));
        CSoftwareScreen screen(4, 4);
        SurfacePtr offscreen;
        // The opaque target is the renderer's own buffer, filled with the stated colour. The other
        // target is an ARGB32 offscreen surface set as the render target.
        if (c.targetFormat == SURFACE_RGB32) {
            screen.renderer->Fill(static_cast<int>(0x3378C828u));
        } else {
            offscreen = Uniform(4, 4, SURFACE_ARGB32, 0xA078C828u);
            screen.renderer->SetRenderTarget(offscreen.get());
        }
        // The opaque source's unused top byte is 0x77 rather than 0xFF, so a mode that passes it
        // through shows it. Normal at full opacity onto the opaque target copies the whole pixel.
        const uint32_t source = c.sourceFormat == SURFACE_RGB32 ? 0x77641EDCu : 0x80641EDCu;
        auto layer = screen.MakeLayer(Uniform(2, 2, c.sourceFormat, source));
        layer->SetBlendMode(c.mode);
        // No pixel here equals 0x000001, so colour-key mode keys nothing out. Its rows match
        // normal with the opaque source in the colour bytes, whatever the source alpha.
        layer->SetColorKey(0x000001);
        layer->SetAlpha(c.full ? 1.0f : 0.75f);
        // Left/top 1 puts the 2 x 2 layer over pixels 1..2, so (2, 2) is covered and (0, 0) and
        // (3, 3) are not.
        layer->SetLeft(1.0f);
        layer->SetTop(1.0f);
        screen.Draw(*layer);
        ISurface& target = *screen.renderer->GetRenderTarget();
        EXPECT_EQ(PixelAt(target, 2, 2), c.expected);
        EXPECT_EQ(PixelAt(target, 0, 0), c.targetFormat == SURFACE_RGB32 ? 0x3378C828u : 0xA078C828u);
        EXPECT_EQ(PixelAt(target, 3, 3), PixelAt(target, 0, 0));
    }
}

TEST(SoftwareLayerTest, OpacityRoundsToTheNearestStepAndMultipliesDownTheTree) {
    CSoftwareScreen screen(2, 1);
    screen.renderer->Fill(static_cast<int>(0x3378C828u));
    // An opaque source at o = 128 gives the same pixel as the blend table's source alpha of 128 at
    // full opacity, 0x336E7382.
    auto layer = screen.MakeLayer(Uniform(1, 1, SURFACE_RGB32, 0xFF641EDCu));
    // 0.5 x 255 = 127.5, and rounding to the nearest step gives o = 128.
    layer->SetAlpha(0.5f);
    screen.Draw(*layer);
    EXPECT_EQ(screen.At(0, 0), 0x336E7382u) << "0.5 gives o = 128";
    screen.renderer->Fill(static_cast<int>(0x3378C828u));
    layer->SetAlpha(1.0f);
    // The second argument is a parent's opacity; it multiplies the layer's 1.0 to the same o.
    screen.Draw(*layer, 0.5f);
    EXPECT_EQ(screen.At(0, 0), 0x336E7382u) << "a parent's 0.5 is the same";
}

TEST(SoftwareLayerTest, FirstLayerIntoAFreshTargetIsCopiedNotBlended) {
    CSoftwareScreen screen(4, 4);
    auto offscreen = Uniform(4, 4, SURFACE_ARGB32, 0xFFFFFFFFu);
    screen.renderer->SetRenderTarget(offscreen.get());
    // A pending clear marks the target as fresh, so the first layer is copied rather than blended.
    screen.renderer->SetClearPending(1);
    auto layer = screen.MakeLayer(Uniform(2, 2, SURFACE_ARGB32, 0x80102030u));
    layer->SetAlpha(0.5f);
    layer->SetLeft(1.0f);
    screen.Draw(*layer);
    EXPECT_EQ(PixelAt(*offscreen, 1, 0), 0x80102030u) << "copied with its own alpha, opacity ignored";
    EXPECT_EQ(PixelAt(*offscreen, 0, 0), 0u) << "the rest of the target is cleared";
    // Drawing the first layer uses up the pending clear.
    EXPECT_EQ(screen.renderer->IsClearPending(), 0);

    // A first layer that covers the whole target is copied without clearing first.
    *reinterpret_cast<uint32_t*>(offscreen->GetRow(0)) = 0xFFFFFFFFu;
    screen.renderer->SetClearPending(1);
    auto cover = screen.MakeLayer(Uniform(4, 4, SURFACE_ARGB32, 0x11223344u));
    screen.Draw(*cover);
    // The white pixel written just before is replaced by the covering layer's pixel, alpha
    // included, with no blend against white.
    EXPECT_EQ(PixelAt(*offscreen, 0, 0), 0x11223344u);
}

TEST(SoftwareLayerTest, ClipShowsItsPartOfThePictureAtTheLayersPlace) {
    CSoftwareScreen screen;
    auto layer = screen.MakeLayer(CodedPicture(4, 4));
    // The clip is in picture pixels, x 1..2 and y 2..3, drawn with its corner at screen (5, 1).
    // Screen (5, 1) shows picture (1, 2), which is x - 4, y + 1.
    layer->SetClip(TRect<float>(1, 2, 2, 2));
    layer->SetLeft(5);
    layer->SetTop(1);
    screen.Draw(*layer);
    EXPECT_TRUE(ScreenIs(screen, Region(5, 1, 6, 2, [](int x, int y) { return std::pair(x - 4, y + 1); })));

    // Only a clip with both sizes is used; a clip of width 0 shows the whole picture.
    CSoftwareScreen whole;
    auto wide = whole.MakeLayer(CodedPicture(4, 4));
    wide->SetClip(TRect<float>(1, 2, 0, 2));
    whole.Draw(*wide);
    // A clip ignored this way leaves the layer drawing straight from its picture.
    EXPECT_EQ(wide->GetCachedSurface(), wide->GetSurface());
    EXPECT_TRUE(ScreenIs(whole, Region(0, 0, 3, 3, [](int x, int y) { return std::pair(x, y); })));
}

// A white opaque picture through a mask whose value at column x is masks[x], drawn onto black;
// returns the blue channel per column.
std::vector<int> MaskedRow(const std::vector<int>& masks, int vague, int step) {
    const int n = static_cast<int>(masks.size());
    // The third argument makes the background black. White gives equal channels, so only the blue
    // byte is returned per column.
    CSoftwareScreen screen(n, 1, 0xFF000000u);
    auto layer = screen.MakeLayer(Uniform(n, 1, SURFACE_RGB32, 0xFFFFFFFFu));
    layer->SetMaskSurface(MakeSurface(n, 1, SURFACE_A8, [&masks](int x, int) { return uint32_t(masks[x]); }));
    // vague and step go straight to SetMaskTransition; the plain-mask callers pass -1 and 0.
    layer->SetMaskTransition(vague, step);
    screen.Draw(*layer);
    std::vector<int> out;
    for (int x = 0; x < n; ++x)
        out.push_back(static_cast<int>(screen.At(x, 0) & 0xFF));
    return out;
}

// Worked: m = 127 gives alpha 255 x 128 / 256 = 127 after truncation, then 127 x 255 / 256 = 126.
// m = 1 gives 1, then 0; m = 255 gives 255, then 254.
TEST(SoftwareLayerTest, MaskScalesTheSourceAlpha) {
    // alpha = 255 (m + 1) / 256, then blended onto black: (alpha 255) / 256.
    EXPECT_EQ(MaskedRow({0, 1, 127, 128, 255}, -1, 0), (std::vector<int>{0, 0, 126, 127, 254}));

    // A picture with its own alpha: both multiply.
    CSoftwareScreen screen(2, 1, 0xFF000000u);
    auto layer = screen.MakeLayer(Uniform(2, 1, SURFACE_ARGB32, 0x80FFFFFFu));
    layer->SetMaskSurface(MakeSurface(2, 1, SURFACE_A8, [](int x, int) { return x == 0 ? 255u : 127u; }));
    screen.Draw(*layer);
    // Column 0: mask 255 keeps the picture's 128 (128 x 256 / 256), then 128 x 255 / 256 = 127.
    EXPECT_EQ(screen.At(0, 0) & 0xFF, 127u);
    EXPECT_EQ(screen.At(1, 0) & 0xFF, 63u); // 128 x 128 / 256 = 64, then 64 x 255 / 256
}

TEST(SoftwareLayerTest, RuleWipeOpensFromTheLowestMaskValues) {
    // Mask values rise along the row, so the wipe opens left to right as the step grows.
    const std::vector<int> masks = {0, 40, 50, 56, 60, 64, 68, 72, 80, 255};
    // vague 0: a hard edge at the step.
    EXPECT_EQ(MaskedRow(masks, 0, 60), (std::vector<int>{254, 254, 254, 254, 254, 0, 0, 0, 0, 0}));
    // vague 8 at step 64: opaque up to 56, transparent from 72, floor((72 - m) x 16) between.
    // 60 -> 192, 64 -> 128, 68 -> 64; each then blended onto black as (alpha' x 255) / 256,
    // alpha' = 255 (a + 1) / 256.
    EXPECT_EQ(MaskedRow(masks, 8, 64), (std::vector<int>{254, 254, 254, 254, 191, 127, 63, 0, 0, 0}));
    // The step beyond every value shows everything; below every value nothing.
    EXPECT_EQ(MaskedRow(masks, 4, 300), (std::vector<int>(10, 254)));
    // Step -10 lies below 0, the lowest value, so no column shows.
    EXPECT_EQ(MaskedRow(masks, 4, -10), (std::vector<int>(10, 0)));

    // Moving the step redraws the wipe from the same rule image.
    CSoftwareScreen screen(10, 1, 0xFF000000u);
    auto layer = screen.MakeLayer(Uniform(10, 1, SURFACE_RGB32, 0xFFFFFFFFu));
    layer->SetMaskSurface(
        MakeSurface(10, 1, SURFACE_A8, [&masks](int x, int) { return uint32_t(masks[x]); }));
    // Step 0 already hides mask value 40 at column 1.
    layer->SetMaskTransition(0, 0);
    screen.Draw(*layer);
    EXPECT_EQ(screen.At(1, 0) & 0xFF, 0u);
    // At step 79, mask 72 (column 7) shows and mask 80 (column 8) stays hidden. The same mask
    // surface is used, with no need to set it again.
    layer->SetMaskTransition(0, 79);
    screen.Draw(*layer);
    EXPECT_EQ(screen.At(7, 0) & 0xFF, 254u);
    EXPECT_EQ(screen.At(8, 0) & 0xFF, 0u);
}

TEST(SoftwareLayerTest, ColourKeyIsAppliedWhileDrawingAndLeavesSharedPicturesAlone) {
    // Key pixels leave the target unchanged whatever their alpha; the others are drawn opaque.
    auto shared = MakeSurface(3, 1, SURFACE_ARGB32, [](int x, int) {
        // Column 0 is the key colour, opaque; column 1 is the key colour with zero alpha; column 2
        // is red with alpha 0x10, which colour-key mode still draws opaque.
        return x == 0 ? 0xFF00FF00u : x == 1 ? 0x0000FF00u : 0x10FF0000u;
    });
    // Three pixels of four bytes. The raw row is saved so the check can show that drawing with a
    // key leaves the shared picture's bytes unchanged.
    std::vector<uint8_t> before(12);
    std::memcpy(before.data(), shared->GetRow(0), 12);
    CSoftwareScreen screen(3, 1);
    auto keyed = screen.MakeLayer(shared);
    keyed->SetBlendMode(BLEND_COLORKEY);
    keyed->SetColorKey(0x00FF00);
    screen.Draw(*keyed);
    EXPECT_EQ(screen.At(0, 0), kBackground);
    EXPECT_EQ(screen.At(1, 0), kBackground);
    EXPECT_EQ(screen.At(2, 0) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(std::memcmp(before.data(), shared->GetRow(0), 12), 0) << "the shared picture is not rewritten";

    // Another layer showing the same picture normally still sees its own alpha.
    CSoftwareScreen other(3, 1, 0xFF000000u);
    auto plain = other.MakeLayer(shared);
    other.Draw(*plain);
    // Drawn normally onto black, full alpha gives 255 x 255 / 256 = 254 (0xFE), and alpha 0x10
    // gives 15 in red.
    EXPECT_EQ(other.At(0, 0) & 0xFFFFFF, 0x00FE00u);
    EXPECT_EQ(other.At(2, 0) & 0xFFFFFF, 0x0F0000u);

    // Onto a target with alpha, partial opacity: the key is still skipped.
    auto offscreen = Uniform(3, 1, SURFACE_ARGB32, 0x00000000u);
    screen.renderer->SetRenderTarget(offscreen.get());
    keyed->SetAlpha(0.5f);
    // The keyed layer is drawn again into a transparent ARGB32 target at opacity 0.5: the key
    // pixel stays 0, and the other gets alpha 128.
    screen.Draw(*keyed);
    EXPECT_EQ(PixelAt(*offscreen, 0, 0), 0u);
    EXPECT_EQ(PixelAt(*offscreen, 2, 0) >> 24, 128u);
}

TEST(SoftwareLayerTest, PartlyOffTheTargetCachesOnlyTheVisiblePart) {
    CSoftwareScreen screen;
    auto layer = screen.MakeLayer(CodedPicture(4, 4));
    // Flipped about x = 2 at left -2, the picture spans screen columns -2..1. Only columns 0 and 1
    // are visible, and screen column 0 shows picture column 1.
    layer->SetReverseX(true);
    layer->SetAnchorX(2);
    layer->SetLeft(-2);
    screen.Draw(*layer);
    EXPECT_EQ(layer->GetDrawRect().left, 0);
    EXPECT_EQ(layer->GetCachedSurface()->GetWidth(), 2) << "only the two visible columns";
    EXPECT_TRUE(ScreenIs(screen, Region(0, 0, 1, 3, [](int x, int y) { return std::pair(1 - x, y); })));

    // Moving it fully on screen rebuilds the cache although its shape did not change.
    layer->SetLeft(1);
    // At left 1 the flipped picture covers columns 1..4, showing picture column 4 - x, and the
    // cache grows to all four columns.
    screen.Draw(*layer);
    EXPECT_EQ(layer->GetCachedSurface()->GetWidth(), 4);
    EXPECT_TRUE(ScreenIs(screen, [](int x, int y) {
        if (x >= 1 && x <= 4 && y <= 3) return Coded(4 - x, y);
        return x <= 1 && y <= 3 ? Coded(1 - x, y) : kBackground; // column 0 from the first draw
    }));

    // Once complete, a pure move keeps the cache and only moves its place.
    const SurfacePtr cache = layer->GetCachedSurface();
    layer->SetTop(2);
    screen.Draw(*layer);
    EXPECT_EQ(layer->GetCachedSurface(), cache);
    EXPECT_EQ(layer->GetDrawRect(), TRect<int>(1, 2, 4, 4));
}

// A gray value as the opaque pixel an 8-bit picture shows.
uint32_t Gray(uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; }

TEST(SoftwareLayerTest, EightBitPicturesAreDrawnAsOpaqueGray) {
    // Value 40 x + 10 y + 5 at picture pixel (x, y).
    auto valueAt = [](int x, int y) { return uint32_t(40 * x + 10 * y + 5); };
    // Values run from 5 to 95 over the 3 x 2 picture, one byte per pixel.
    const SurfacePtr gray = MakeSurface(3, 2, SURFACE_A8, valueAt);
    CSoftwareScreen screen(8, 8);
    auto layer = screen.MakeLayer(gray);
    layer->SetLeft(2);
    layer->SetTop(1);
    screen.Draw(*layer);
    EXPECT_TRUE(ScreenIs(screen, [&](int x, int y) {
        // At left 2, top 1 the picture covers exactly columns 2..4 and rows 1..2, each pixel as
        // the opaque gray of its byte.
        return x >= 2 && x < 5 && y >= 1 && y < 3 ? Gray(valueAt(x - 2, y - 1)) : kBackground;
    }));
    EXPECT_EQ(layer->GetSurface(), gray) << "the layer keeps the 8-bit picture it was given";
    EXPECT_EQ(gray->GetFormat(), SURFACE_A8);

    // Under every transform, opacity, blend and mask it draws as the same gray picture in 32
    // bits would.
    const SurfacePtr same =
        MakeSurface(3, 2, SURFACE_RGB32, [&](int x, int y) { return Gray(valueAt(x, y)); });
    // Mask values fall from 250 to 69 across the picture, so the mask changes each pixel by a
    // different amount.
    const SurfacePtr mask =
        MakeSurface(3, 2, SURFACE_A8, [](int x, int y) { return uint32_t(250 - 90 * x - y); });
    struct Case {
        const char* what;
        std::function<void(ILayer&)> set;
    };
    const Case cases[] = {
        {"scaled and turned",
         [](ILayer& l) {
             l.SetXScale(2.5f);
             l.SetYScale(2.0f);
             l.SetRotate(20.0f);
         }},
        {"at half opacity in the screen blend",
         [](ILayer& l) {
             l.SetAlpha(0.5f);
             l.SetBlendMode(BLEND_SCREEN);
         }},
        {"multiplied", [](ILayer& l) { l.SetBlendMode(BLEND_MULTIPLY); }},
        {"through a mask", [&](ILayer& l) { l.SetMaskSurface(mask); }},
        {"clipped", [](ILayer& l) { l.SetClip(TRect<float>(1, 0, 2, 2)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two fresh 8 x 8 screens per case: one draws the 8-bit picture and the other its 32-bit
        // gray twin, with the same settings applied to both.
        CSoftwareScreen eightBit(8, 8), thirtyTwoBit(8, 8);
        auto a = eightBit.MakeLayer(gray);
        auto b = thirtyTwoBit.MakeLayer(same);
        for (ILayer* l : {static_cast<ILayer*>(a.get()), static_cast<ILayer*>(b.get())}) {
            l->SetLeft(2);
            l->SetTop(2);
            c.set(*l);
        }
        ASSERT_EQ(a->GetMaskSurface() != nullptr, b->GetMaskSurface() != nullptr)
            << "an 8-bit picture takes a mask as any other";
        eightBit.Draw(*a);
        thirtyTwoBit.Draw(*b);
        // Every pixel of the 8-bit screen, without its top byte, must equal the 32-bit screen's
        // pixel at the same place.
        EXPECT_TRUE(ScreenIs(eightBit, [&](int x, int y) { return thirtyTwoBit.At(x, y); }));
        // Guards against both screens staying blank and so matching trivially.
        EXPECT_FALSE(ScreenIs(eightBit, [](int, int) { return kBackground; })) << "something is drawn";
    }
}

TEST(SoftwareLayerTest, AnEightBitPictureChangedInPlaceIsDrawnAnewWithAChangeOfShape) {
    // As a video decodes its next frame into the layer's picture and marks the change.
    CSoftwareScreen screen(2, 1);
    // An A8 row holds one byte per pixel, so GetRow(0)[1] below is pixel 1.
    const SurfacePtr frame = Uniform(2, 1, SURFACE_A8, 30);
    auto layer = screen.MakeLayer(frame);
    screen.Draw(*layer);
    EXPECT_EQ(screen.At(1, 0), Gray(30));
    frame->GetRow(0)[1] = 200;
    // The byte is changed without the layer's knowledge, so the change is marked with CHANGE_SHAPE
    // before drawing again.
    layer->AddChangeFlags(CHANGE_SHAPE);
    screen.Draw(*layer);
    EXPECT_EQ(screen.At(0, 0), Gray(30));
    EXPECT_EQ(screen.At(1, 0), Gray(200));
    // A new picture of another size replaces the copy at once.
    layer->SetSurface(Uniform(1, 1, SURFACE_A8, 90));
    // The 1 x 1 replacement is drawn at (0, 0) as gray 90.
    screen.Draw(*layer);
    EXPECT_EQ(screen.At(0, 0), Gray(90));
}

TEST(SoftwareLayerTest, NothingIsDrawnOffTheTargetOrWithoutAPicture) {
    CSoftwareScreen screen(4, 4);
    // At left 10, a 2 x 2 picture, even turned 30 degrees, lies wholly to the right of the 4 x 4
    // screen.
    auto far = screen.MakeLayer(Uniform(2, 2, SURFACE_RGB32, 0xFFFFFFFFu));
    far->SetLeft(10);
    far->SetRotate(30);
    screen.Draw(*far);
    // A layer with a null picture draws nothing.
    auto none = screen.MakeLayer(nullptr);
    screen.Draw(*none);
    EXPECT_TRUE(ScreenIs(screen, [](int, int) { return kBackground; }));
}

TEST(SoftwareLayerTest, ExtremeTransformsStayInsideThePictures) {
    // The sanitizer build checks that nothing reads or writes outside the pixels.
    struct Case {
        const char* what;
        float left, top, scale, rotate;
        bool onScreen;
    } cases[] = {
        {"far away", 1e30f, -1e30f, 1.0f, 10.0f, false},
        {"tiny", 3.0f, 3.0f, 1e-20f, 30.0f, true},
        {"huge", -5.0f, -5.0f, 1e20f, 45.0f, true},
        {"not a number", std::nanf(""), 0.0f, 2.0f, 0.0f, false},
        {"infinite scale", 0.0f, 0.0f, INFINITY, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSoftwareScreen screen;
        auto layer = screen.MakeLayer(CodedPicture(4, 4, SURFACE_ARGB32));
        layer->SetLeft(c.left), layer->SetTop(c.top), layer->SetRotate(c.rotate);
        layer->SetXScale(c.scale), layer->SetYScale(c.scale);
        screen.Draw(*layer);
        // A second draw, at half opacity and through a mask, takes the other drawing paths with
        // the same transform.
        layer->SetAlpha(0.5f);
        layer->SetMaskSurface(Uniform(4, 4, SURFACE_A8, 200));
        screen.Draw(*layer);
        if (const SurfacePtr cache = layer->GetCachedSurface()) {
            // Whatever the scale, the cache must not exceed 8 x 8 pixels.
            EXPECT_LE(cache->GetWidth(), 8);
            EXPECT_LE(cache->GetHeight(), 8);
        }
        // The tiny and huge cases may draw something; only the off-screen cases must leave the
        // screen blank.
        if (!c.onScreen) {
            EXPECT_TRUE(ScreenIs(screen, [](int, int) { return kBackground; }));
        }
    }
}

TEST(SoftwareLayerTest, LayersDrawIntoOffscreenTargets) {
    CSoftwareScreen screen(2, 2);
    auto offscreen = Uniform(4, 4, SURFACE_ARGB32, 0);
    // The screen is 2 x 2, but the target set here is 4 x 4, and drawing is bounded by the target.
    screen.renderer->SetRenderTarget(offscreen.get());
    auto layer = screen.MakeLayer(CodedPicture(4, 4));
    layer->SetRotate(180);
    layer->SetAnchorX(2);
    layer->SetAnchorY(2);
    screen.Draw(*layer);
    // Turned 180 degrees about (2, 2) at left/top 0, target (x, y) shows picture (3 - x, 3 - y);
    // so (3, 1) shows (0, 2).
    EXPECT_EQ(PixelAt(*offscreen, 0, 0), Coded(3, 3));
    EXPECT_EQ(PixelAt(*offscreen, 3, 1), Coded(0, 2));
    EXPECT_EQ(layer->GetDrawRect(), TRect<int>(0, 0, 4, 4))
        << "clamped to the offscreen target, not the screen";
}

} // namespace

// ---- The vector kernels against the plain rows that define the results ----

namespace {

// Gives n pixels of random colour: about a quarter with alpha cleared, a quarter opaque and the
// rest with random alpha, then a run of up to 40 cleared pixels from a random start. n must be
// positive, since the start is taken modulo n.
std::vector<uint32_t> RandomPixels(std::mt19937& rng, int n) {
    std::vector<uint32_t> pixels(static_cast<size_t>(n));
    for (auto& p : pixels) {
        p = static_cast<uint32_t>(rng());
        // Runs of transparent and opaque pixels, as in real pictures.
        const uint32_t kind = rng() % 4;
        if (kind == 0) p &= 0x00FFFFFFu;
        if (kind == 1) p |= 0xFF000000u;
    }
    const int run = static_cast<int>(rng() % static_cast<unsigned>(n));
    for (int i = run; i < std::min(n, run + 40); ++i)
        pixels[static_cast<size_t>(i)] &= 0x00FFFFFFu;
    return pixels;
}

TEST(LayerKernelTest, VectorCompositesMatchThePlainRows) {
    const LayerRowFunctions& plain = GetScalarLayerRows();
    std::mt19937 rng(7);
    // A width for which GetLayerSimdRowsFor returns null is skipped.
    for (LayerSimdWidth width : {LayerSimdWidth::Avx2, LayerSimdWidth::Avx512}) {
        const LayerSimdRows* simd = GetLayerSimdRowsFor(width);
        if (!simd) continue;
        const std::pair<LayerRowFn, LayerRowFn> pairs[] = {
            {simd->normalOpacityOnto1, plain.normalOpacityOnto1},
            {simd->normalAlphaOpacityOnto1, plain.normalAlphaOpacityOnto1},
            {simd->alphaOntoOpaque, plain.alphaOntoOpaque}};
        for (int trial = 0; trial < 200; ++trial) {
            // Lengths 1..70 cover rows shorter than one AVX2 or AVX-512 vector and tails after
            // whole vectors; o spans all of 0..255.
            const int n = 1 + static_cast<int>(rng() % 70);
            const int o = static_cast<int>(rng() % 256);
            const auto s = RandomPixels(rng, n);
            const auto d = RandomPixels(rng, n);
            for (const auto& [vector, scalar] : pairs) {
                // Each pair starts from its own copy of the same destination, with the last
                // argument 0 for both.
                auto a = d, b = d;
                vector(a.data(), s.data(), n, o, 0);
                scalar(b.data(), s.data(), n, o, 0);
                ASSERT_EQ(a, b) << "width " << int(width) << " n " << n << " o " << o;
            }
            // A row copied from under and faded over in one pass, as the two in turn.
            const auto under = RandomPixels(rng, n);
            auto fused = d, inTurn = under;
            // crossFadeOnto1 takes destination, under and source. The destination's old content
            // (d) must not affect the result, because the reference starts from under itself.
            simd->crossFadeOnto1(fused.data(), under.data(), s.data(), n, o);
            plain.normalOpacityOnto1(inTurn.data(), s.data(), n, o, 0);
            ASSERT_EQ(fused, inTurn) << "width " << int(width) << " n " << n << " o " << o;
        }
    }
    // The plain row of the alpha composite is the shared blitter's formula.
    for (int trial = 0; trial < 50; ++trial) {
        const auto s = RandomPixels(rng, 33);
        const auto d = RandomPixels(rng, 33);
        CSurface target, source;
        EXPECT_FALSE(target.Create(33, 1, SURFACE_RGB32, 0));
        EXPECT_FALSE(source.Create(33, 1, SURFACE_ARGB32, 0));
        std::memcpy(target.GetRow(0), d.data(), 33 * 4);
        std::memcpy(source.GetRow(0), s.data(), 33 * 4);
        BlitRect r;
        // A 33 x 1 rectangle at the origin of both surfaces.
        r.width = 33, r.height = 1, r.notEmpty = true;
        BlitAlphaOntoOpaque(target, source, r);
        auto mine = d;
        // Opacity 255 makes the plain row comparable with the blitter, which takes no opacity.
        plain.alphaOntoOpaque(mine.data(), s.data(), 33, 255, 0);
        ASSERT_EQ(std::memcmp(mine.data(), target.GetRow(0), 33 * 4), 0);
    }
}

// A cross-fade's two composites, run in one pass, against the same two run in turn; and the
// pairs that must be left to run in turn.
TEST(LayerKernelTest, CrossFadeCompositesGiveThePixelsOfTheTwoInTurn) {
    std::mt19937 rng(5);
    // Makes a surface of the given format and size with random rows; Create returns false on
    // success.
    auto picture = [&rng](int format, int w, int h) {
        auto surface = std::make_shared<CSurface>();
        EXPECT_FALSE(surface->Create(w, h, format, 0));
        for (int y = 0; y < h; ++y) {
            const auto row = RandomPixels(rng, w);
            std::memcpy(surface->GetRow(y), row.data(), size_t(w) * 4);
        }
        return surface;
    };
    // Builds a composite that copies a w x h block from (srcX, srcY) of the cache to (dstX, dstY),
    // leaving the other fields at their defaults.
    auto composite = [](SurfacePtr cache, int srcX, int srcY, int dstX, int dstY, int w, int h) {
        LayerComposite c;
        c.cache = std::move(cache);
        c.rect.srcX = srcX, c.rect.srcY = srcY, c.rect.dstX = dstX, c.rect.dstY = dstY;
        c.rect.width = w, c.rect.height = h, c.rect.notEmpty = true;
        return c;
    };
    struct Case {
        const char* name;
        std::function<void(LayerComposite& under, LayerComposite& over)> change;
        bool fused;
    };
    // By default, under and over are RGB32 pictures drawn onto the same 30 x 20 block of the
    // target, with over at opacity 100. Each case changes one thing, and fused says whether the
    // pair still runs in one pass.
    const Case cases[] = {
        {"a copy, then an opaque picture at opacity 100", [](LayerComposite&, LayerComposite&) {}, true},
        {"a plain copy of a picture with alpha under it",
         [&](LayerComposite& under, LayerComposite&) {
             under.cache = picture(SURFACE_ARGB32, 40, 30);
             under.plainCopy = true;
         },
         true},
        {"opacity 0 over it", [](LayerComposite&, LayerComposite& over) { over.opacity = 0; }, true},
        {"full opacity over it", [](LayerComposite&, LayerComposite& over) { over.opacity = 255; }, false},
        {"a picture with alpha over it",
         [&](LayerComposite&, LayerComposite& over) { over.cache = picture(SURFACE_ARGB32, 40, 30); }, false},
        {"an added picture over it",
         [](LayerComposite&, LayerComposite& over) { over.blendMode = BLEND_ADD; }, false},
        {"under it at half opacity", [](LayerComposite& under, LayerComposite&) { under.opacity = 128; },
         false},
        {"over a part of it", [](LayerComposite&, LayerComposite& over) { over.rect.width -= 1; }, false},
    };
    for (const Case& c : cases) {
        // Each case runs over all rows, and again limited to the band of rows 9..14.
        for (const bool banded : {false, true}) {
            LayerComposite under = composite(picture(SURFACE_RGB32, 40, 30), 3, 2, 1, 4, 30, 20);
            LayerComposite over = composite(picture(SURFACE_RGB32, 40, 30), 7, 5, 1, 4, 30, 20);
            over.opacity = 100;
            c.change(under, over);
            const TRect<int> band(0, 9, 36, 6);
            const TRect<int>* limit = banded ? &band : nullptr;
            // Both targets start from the same random 36 x 28 picture, which holds the 30 x 20
            // block at (1, 4).
            const SurfacePtr start = picture(SURFACE_RGB32, 36, 28);
            CSurface fused, inTurn;
            ASSERT_FALSE(fused.Create(36, 28, SURFACE_RGB32, 0));
            ASSERT_FALSE(inTurn.Create(36, 28, SURFACE_RGB32, 0));
            for (int y = 0; y < 28; ++y) {
                std::memcpy(fused.GetRow(y), start->GetRow(y), 36 * 4);
                std::memcpy(inTurn.GetRow(y), start->GetRow(y), 36 * 4);
            }
            // RunCrossFadeComposites returns true when it drew the pair in one pass and false when
            // it declined.
            EXPECT_EQ(RunCrossFadeComposites(fused, under, over, limit), c.fused) << c.name;
            if (!c.fused) {
                // Nothing drawn: the pair is left to run in turn.
                for (int y = 0; y < 28; ++y)
                    ASSERT_EQ(std::memcmp(fused.GetRow(y), start->GetRow(y), 36 * 4), 0)
                        << c.name << " row " << y;
                continue;
            }
            // The reference runs under, then over, each with the same band limit.
            RunLayerComposite(inTurn, under, limit);
            RunLayerComposite(inTurn, over, limit);
            for (int y = 0; y < 28; ++y)
                ASSERT_EQ(std::memcmp(fused.GetRow(y), inTurn.GetRow(y), 36 * 4), 0)
                    << c.name << " row " << y;
        }
    }
}

TEST(LayerKernelTest, VectorResamplingMatchesThePlainRows) {
    std::mt19937 rng(11);
    const int w = 37, h = 23;
    const auto picture = RandomPixels(rng, w * h);
    for (LayerSimdWidth width : {LayerSimdWidth::Avx2, LayerSimdWidth::Avx512}) {
        const LayerSimdRows* simd = GetLayerSimdRowsFor(width);
        if (!simd) continue;
        for (int trial = 0; trial < 300; ++trial) {
            // A random job over a 37 x 23 picture: bounds inset by up to 4 pixels, start points up
            // to 8 pixels outside the picture, and per-column steps in -2..2. Rows therefore cross
            // edges and run in both directions.
            ResampleJob job;
            job.source = reinterpret_cast<const uint8_t*>(picture.data());
            job.sourcePitch = w * 4;
            job.sourceOpaque = rng() % 2 == 0;
            job.smooth = true;
            job.x0 = static_cast<int>(rng() % 5), job.y0 = static_cast<int>(rng() % 5);
            job.x1 = w - 1 - static_cast<int>(rng() % 5), job.y1 = h - 1 - static_cast<int>(rng() % 5);
            // Positions and steps are fixed point with 65536 as one pixel, so 1.5 becomes 98304.
            auto fixed = [&rng](double lo, double hi) {
                return static_cast<int64_t>((lo + (hi - lo) * (rng() % 10000) / 10000.0) * 65536.0);
            };
            job.startX = fixed(-8, w + 8), job.startY = fixed(-8, h + 8);
            job.colX = fixed(-2, 2), job.colY = fixed(-2, 2);
            const int n = 1 + static_cast<int>(rng() % 60);
            std::vector<uint32_t> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            // Both rows start at the job's own start point and must give identical pixels.
            simd->resampleSmooth(a.data(), n, job, job.startX, job.startY);
            ResampleScalarRow(b.data(), n, job, job.startX, job.startY);
            ASSERT_EQ(a, b) << "width " << int(width) << " trial " << trial;
        }
    }
}

} // namespace
