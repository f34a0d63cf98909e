#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "GlyphTestSupport.h"
#include "text/GlyphAtlas.h"

namespace {

class GlyphAtlasTest : public ::testing::Test {
protected:
    void SetUp() override { ResetGlyphTables(); }
    void TearDown() override { ResetGlyphTables(); }

    CFontRenderer::CClippedSurface Allocate(int w, int h) {
        CFontRenderer::CClippedSurface out;
        EXPECT_FALSE(atlas.Allocate(w, h, out));
        return out;
    }

    std::shared_ptr<FakeGraphicsRenderer> renderer = std::make_shared<FakeGraphicsRenderer>();
    CFontRenderer::CAtlas atlas{renderer};
};

void ExpectRect(const TRect<float>& rect, float left, float top, float width, float height) {
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.width, width);
    EXPECT_EQ(rect.height, height);
    EXPECT_EQ(rect.right, left + width - 1);
    EXPECT_EQ(rect.bottom, top + height - 1);
}

TEST_F(GlyphAtlasTest, FillsRowsWithOnePixelGapThenStartsANewPage) {
    const auto first = Allocate(27, 31);
    ExpectRect(first.rect, 0, 0, 27, 31);
    ASSERT_NE(first.surface, nullptr);
    EXPECT_EQ(first.surface->GetWidth(), 512);
    EXPECT_EQ(first.surface->GetHeight(), 512);
    EXPECT_EQ(first.surface->GetFormat(), SURFACE_ARGB32);
    EXPECT_EQ(GetGlyphTextureBytes(), 1048576u);

    ExpectRect(Allocate(20, 40).rect, 28, 0, 20, 40); // 28 to the right of the first

    // Exactly to the page's right edge still fits in the row.
    ExpectRect(Allocate(512 - 49, 10).rect, 49, 0, 463, 10);
    // The next starts a row one pixel below the tallest region of the row.
    const auto wrapped = Allocate(1, 5);
    ExpectRect(wrapped.rect, 0, 41, 1, 5);
    EXPECT_EQ(wrapped.surface, first.surface);

    // Down to the page's bottom edge still fits.
    ExpectRect(Allocate(512, 512 - 47).rect, 0, 47, 512, 465);
    EXPECT_EQ(renderer->created, 1);
    const auto next = Allocate(10, 10);
    ExpectRect(next.rect, 0, 0, 10, 10);
    EXPECT_NE(next.surface, first.surface);
    EXPECT_EQ(GetGlyphTextureBytes(), 2u * 1048576u);
    EXPECT_EQ(atlas.GetCursorX(), 11);
}

TEST_F(GlyphAtlasTest, RegionLargerThanAPageGetsASurfaceOfItsOwn) {
    Allocate(30, 30);
    const SurfacePtr page = atlas.GetPage();
    const auto wide = Allocate(600, 40);
    ASSERT_NE(wide.surface, nullptr);
    EXPECT_NE(wide.surface, page);
    ExpectRect(wide.rect, 0, 0, 600, 40);
    EXPECT_EQ(wide.surface->GetWidth(), 600);
    EXPECT_EQ(wide.surface->GetHeight(), 40);
    EXPECT_EQ(PixelAt(*wide.surface, 599, 39), 0u);
    EXPECT_EQ(GetGlyphTextureBytes(), 1048576u + 600u * 40u * 4u);
    // The page's row cursor goes on where it was.
    EXPECT_EQ(atlas.GetPage(), page);
    ExpectRect(Allocate(5, 5).rect, 31, 0, 5, 5);

    // Beyond the largest region side a glyph is cut to it.
    const auto huge = Allocate(100000, 3);
    EXPECT_EQ(huge.surface->GetWidth(), CFontRenderer::CAtlas::kMaxRegionSide);
    ExpectRect(huge.rect, 0, 0, float(CFontRenderer::CAtlas::kMaxRegionSide), 3);
}

TEST_F(GlyphAtlasTest, FailsWhenTheRendererMakesNoSurface) {
    renderer->fail = true;
    CFontRenderer::CClippedSurface out;
    EXPECT_TRUE(atlas.Allocate(10, 10, out));
    EXPECT_TRUE(atlas.Allocate(700, 10, out));
    EXPECT_EQ(GetGlyphTextureBytes(), 0u);
    renderer->fail = false;
    EXPECT_FALSE(atlas.Allocate(10, 10, out));
    ExpectRect(out.rect, 0, 0, 10, 10);
}

// Painting, on a small surface whose pixels outside the region are a marker value.
class GlyphPaintTest : public ::testing::Test {
protected:
    static constexpr int kMarker = 0x5A5A5A5A;

    void SetUp() override {
        EXPECT_FALSE(surface.Create(40, 40, SURFACE_ARGB32, 0));
        surface.Fill(kMarker);
    }

    // A w x h 8-bit bitmap of `pixels`, at (left, top) in a cell of `cellWidth` x `cellHeight`.
    CFont::CGlyph Glyph(int cellWidth, int cellHeight, int left, int top, int w, int h,
                        const std::vector<uint8_t>& pixels, int bytesPerPixel = 1) {
        bitmap = pixels;
        CFont::CGlyph glyph;
        glyph.pixels = bitmap.data();
        glyph.cellWidth = cellWidth;
        glyph.cellHeight = cellHeight;
        glyph.left = left;
        glyph.top = top;
        glyph.bitmapWidth = w;
        glyph.bitmapHeight = h;
        glyph.bytesPerPixel = bytesPerPixel;
        glyph.pitch = w * bytesPerPixel;
        return glyph;
    }

    uint32_t At(int x, int y) { return PixelAt(surface, region.left + x, region.top + y); }

    void ExpectOutsideUntouched() {
        for (int y = 0; y < surface.GetHeight(); ++y)
            for (int x = 0; x < surface.GetWidth(); ++x) {
                const bool inside =
                    x >= region.left && x <= region.right && y >= region.top && y <= region.bottom;
                if (!inside) {
                    ASSERT_EQ(PixelAt(surface, x, y), uint32_t(kMarker)) << x << "," << y;
                }
            }
    }

    CSurface surface;
    TRect<int> region{5, 7, 10, 12};
    std::vector<uint8_t> bitmap;
};

TEST_F(GlyphPaintTest, PlainGlyphTakesItsCoverageAsAlphaAndTheColourEverywhere) {
    GlyphPaint paint;
    paint.color = 0x123456;
    PaintGlyph(surface, region, Glyph(10, 12, 1, 2, 2, 1, {128, 255}), paint);
    EXPECT_EQ(At(1, 2), 0x80123456u);
    EXPECT_EQ(At(2, 2), 0xFF123456u);
    EXPECT_EQ(At(0, 0), 0x00123456u);
    EXPECT_EQ(At(9, 11), 0x00123456u);
    ExpectOutsideUntouched();
}

TEST_F(GlyphPaintTest, ColourGlyphIsCopiedAndLinesTakeTheColour) {
    GlyphPaint paint;
    paint.color = 0x00FF00;
    paint.underline = true;
    paint.underlinePosition = 10;
    paint.underlineSize = 2;
    // One B, G, R, A pixel.
    PaintGlyph(surface, region, Glyph(10, 12, 3, 4, 1, 1, {0x11, 0x22, 0x33, 0x44}, 4), paint);
    EXPECT_EQ(At(3, 4), 0x44332211u);
    EXPECT_EQ(At(0, 0), 0x0000FF00u);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(At(x, 10), 0xFF00FF00u);
        EXPECT_EQ(At(x, 11), 0xFF00FF00u);
    }
    EXPECT_EQ(At(0, 9), 0x0000FF00u);
    ExpectOutsideUntouched();
}

TEST_F(GlyphPaintTest, LineRowsOnlyWhenTheirEndIsBelowTheTop) {
    struct Case {
        int position, size;
        std::vector<int> rows;
    };
    for (const Case& c :
         std::vector<Case>{{-3, 2, {}}, {-3, 4, {0}}, {11, 5, {11}}, {0, 0, {}}, {20, 3, {}}}) {
        surface.Fill(kMarker);
        GlyphPaint paint;
        paint.strikeout = true;
        paint.strikeoutPosition = c.position;
        paint.strikeoutSize = c.size;
        PaintGlyph(surface, region, CFont::CGlyph{nullptr, 10, 12, 0, 0, 0, 0, 0, 0}, paint);
        for (int y = 0; y < region.height; ++y) {
            const bool line = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
            EXPECT_EQ(At(4, y) >> 24, line ? 255u : 0u) << c.position << "+" << c.size << " row " << y;
        }
        ExpectOutsideUntouched();
    }
}

TEST_F(GlyphPaintTest, OutlineMixesPartialCoverageAndSpreadsTheStrongestNeighbour) {
    GlyphPaint paint;
    paint.outline = 1;
    paint.color = 0xFFFFFF;
    paint.outlineColor = 0x000000;
    // Cell 8 x 10 plus 2 outline = region 10 x 12; bitmap at (left + 1, top + 1) = (3, 3).
    PaintGlyph(surface, region, Glyph(8, 10, 2, 2, 3, 1, {128, 255, 0}), paint);
    // Half covered: 128/255 white over 127/255 black, opaque.
    EXPECT_EQ(At(3, 3), 0xFF808080u);
    EXPECT_EQ(At(4, 3), 0xFFFFFFFFu);
    // Uncovered pixel of the bitmap and pixels around: outline colour, alpha the strongest
    // coverage within one pixel.
    EXPECT_EQ(At(5, 3), 0xFF000000u);
    EXPECT_EQ(At(2, 2), 0x80000000u);
    EXPECT_EQ(At(5, 4), 0xFF000000u);
    EXPECT_EQ(At(6, 3), 0x00000000u);
    EXPECT_EQ(At(2, 5), 0x00000000u);
    ExpectOutsideUntouched();
}

TEST_F(GlyphPaintTest, OutlineOfALineCoversTheRowsNextToIt) {
    GlyphPaint paint;
    paint.outline = 2;
    paint.color = 0x0000FF;
    paint.outlineColor = 0xFF0000;
    paint.underline = true;
    paint.underlinePosition = 5;
    paint.underlineSize = 1;
    PaintGlyph(surface, region, CFont::CGlyph{nullptr, 6, 8, 0, 0, 0, 0, 0, 0}, paint);
    for (int x = 0; x < region.width; ++x) {
        EXPECT_EQ(At(x, 5), 0xFF0000FFu);
        EXPECT_EQ(At(x, 3), 0xFFFF0000u);
        EXPECT_EQ(At(x, 7), 0xFFFF0000u);
        EXPECT_EQ(At(x, 2) >> 24, 0u);
        EXPECT_EQ(At(x, 8) >> 24, 0u);
    }
}

TEST_F(GlyphPaintTest, ShadowLiesBehindTheGlyphAndStaysInsideTheRegion) {
    GlyphPaint paint;
    paint.shadow = 2;
    paint.color = 0xFFFFFF;
    paint.shadowColor = 0x000000;
    // Opaque pixel at (1, 1), half pixel at (3, 3), and the region's last column and row
    // covered, whose shadow would fall outside.
    std::vector<uint8_t> pixels(10 * 12, 0);
    pixels[1 * 10 + 1] = 255;
    pixels[3 * 10 + 3] = 128;
    pixels[11 * 10 + 9] = 255;
    PaintGlyph(surface, region, Glyph(8, 10, 0, 0, 10, 12, pixels), paint);
    EXPECT_EQ(At(1, 1), 0xFFFFFFFFu);
    // The opaque pixel's shadow lands on the half pixel: a = 1, d = 128/255, so A = 255 and
    // each channel (0 * 127 + 255 * 128) / 255 = 128.
    EXPECT_EQ(At(3, 3), 0xFF808080u);
    // The half pixel's shadow on clear ground: the shadow colour at its alpha.
    EXPECT_EQ(At(5, 5), 0x80000000u);
    EXPECT_EQ(At(2, 2), 0x00FFFFFFu);
    ExpectOutsideUntouched();
}

TEST_F(GlyphPaintTest, RegionOffTheSurfaceOrWithoutPixelsIsNotPainted) {
    GlyphPaint paint;
    paint.outline = 3;
    paint.shadow = 3;
    const CFont::CGlyph glyph = Glyph(10, 12, 0, 0, 1, 1, {255});
    for (const TRect<int>& rect :
         {TRect<int>(35, 0, 10, 10), TRect<int>(-1, 0, 5, 5), TRect<int>(0, 38, 2, 3)}) {
        region = rect;
        PaintGlyph(surface, rect, glyph, paint);
        region = TRect<int>(0, 0, 0, 0);
        ExpectOutsideUntouched();
    }
    CSurface noPixels;
    PaintGlyph(noPixels, TRect<int>(0, 0, 1, 1), glyph, paint);
    CSurface eightBit;
    EXPECT_FALSE(eightBit.Create(4, 4, SURFACE_A8, 0));
    eightBit.Fill(7);
    PaintGlyph(eightBit, TRect<int>(0, 0, 4, 4), glyph, paint);
    EXPECT_EQ(eightBit.GetPixel(TPoint<int>(0, 0)), 7);
}

} // namespace
