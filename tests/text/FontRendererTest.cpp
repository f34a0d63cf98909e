/*
 * Tests how CFontRenderer picks a font from its list, reads one character code from text bytes,
 * and draws glyphs into shared atlas pages made by a fake graphics renderer. It caches each drawn
 * glyph under its code, style and colours. The glyph cache, the atlas table and the texture byte
 * count are global, so every fixture resets them before and after each test. The main fixture
 * loads one FakeFont as "fake" at size 24 in Shift_JIS. The last test draws with a real outline
 * face served from an in-memory game folder, and it is skipped when that face is not installed on
 * the host.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "FontTestSupport.h"
#include "GlyphTestSupport.h"
#include "text/FontRenderer.h"
#include "text/FreeTypeFont.h"
#include "text/GlyphAtlas.h"

namespace {

class FontRendererTest : public ::testing::Test {
protected:
    // The tables are reset before SetFont so that no glyph cached by another test can answer a
    // request here. SetFont returns false on success, so the assert checks that the fake face
    // loaded.
    void SetUp() override {
        ResetGlyphTables();
        font->SetCharset(SHIFT_JIS);
        renderer.charset = SHIFT_JIS;
        ASSERT_FALSE(renderer.SetFont("fake", 24, false, false));
    }
    void TearDown() override { ResetGlyphTables(); }

    std::shared_ptr<FakeGraphicsRenderer> graphics = std::make_shared<FakeGraphicsRenderer>();
    std::shared_ptr<FakeFont> font = std::make_shared<FakeFont>();
    // Brace initialisation runs in declaration order, so the renderer is built after graphics and
    // font, the two members it takes.
    CFontRenderer renderer{{font}, graphics};
};

TEST_F(FontRendererTest, SetFontAsksTheFontsInOrderAndKeepsTheLastGoodOne) {
    auto outline = std::make_shared<FakeFont>("outline");
    auto rendered = std::make_shared<FakeFont>("rendered");
    auto system = std::make_shared<FakeFont>("rendered");
    CFontRenderer fonts({outline, rendered, system}, graphics);
    fonts.SetUnderline(true);
    fonts.flags |= CFontRenderer::FLAG_RESERVED;

    // The "outline" font lacks this face and "rendered" loads it, so system is never asked. The
    // renderer keeps the full size 280, but the font gets 280 & 0xFF = 24. The flags are rebuilt
    // from the bold and italic arguments, keeping the underline and dropping the reserved bit.
    EXPECT_FALSE(fonts.SetFont("rendered", 280, true, false));
    EXPECT_EQ(fonts.currentFont, rendered);
    EXPECT_EQ(system->loads, 0);
    EXPECT_EQ(rendered->GetSize(), 24); // the fonts keep the low 8 bits
    EXPECT_EQ(fonts.size, 280);
    EXPECT_EQ(fonts.flags, CFontRenderer::FLAG_BOLD | CFontRenderer::FLAG_UNDERLINE);

    // No font has the face: the call fails, the face and style are taken, the font stays.
    EXPECT_TRUE(fonts.SetFont("none", 30, false, true));
    EXPECT_EQ(fonts.currentFont, rendered);
    EXPECT_EQ(fonts.face, "none");
    EXPECT_EQ(fonts.size, 30);
    EXPECT_EQ(fonts.flags, CFontRenderer::FLAG_ITALIC | CFontRenderer::FLAG_UNDERLINE);
    // On a failing call every font in the list is tried, so system counts one load.
    EXPECT_EQ(system->loads, 1);

    // The renderer's charset is passed on to each font in its list.
    fonts.SetCharset(UTF_8);
    EXPECT_EQ(fonts.charset, UTF_8);
    EXPECT_EQ(outline->GetCharset(), UTF_8);
    EXPECT_EQ(system->GetCharset(), UTF_8);
}

// A renderer whose SetFont was never called has no current font, and code 0 is refused before any
// font is asked. Both give a null surface with no glyph request.
TEST_F(FontRendererTest, NothingWithoutAFontForCodeZeroOrACharacterTheFontCannotDraw) {
    CFontRenderer empty({font}, graphics);
    EXPECT_EQ(empty.RenderGlyph('A', 0, 0, 0).surface, nullptr);
    EXPECT_EQ(renderer.RenderGlyph(0, 0, 0, 0).surface, nullptr);
    EXPECT_EQ(font->glyphRequests, 0);

    // The fake fails GetGlyph for codes in missing. A failure is not cached, which is why the
    // second call counts as a second request.
    font->missing.insert(0x889F);
    const auto missing = renderer.RenderGlyph(0x889F, 0, 0, 0);
    EXPECT_EQ(missing.surface, nullptr);
    EXPECT_EQ(missing.rect, TRect<float>());
    renderer.RenderGlyph(0x889F, 0, 0, 0); // not cached: asked again
    EXPECT_EQ(font->glyphRequests, 2);
    EXPECT_TRUE(GlyphCache().empty());
    EXPECT_EQ(graphics->created, 0);
}

// The fake's cell is 20 wide and the size, 24, tall. The glyph colour fills the whole region, with
// the coverage as alpha, so a pixel outside the ink is 0x00FFFFFF.
TEST_F(FontRendererTest, AGlyphIsDrawnOncePerStyleAndColours) {
    const auto first = renderer.RenderGlyph(0x82A0, 0xFFFFFF, 0, 0);
    ASSERT_NE(first.surface, nullptr);
    EXPECT_EQ(first.rect, TRect<float>(0, 0, 20, 24));
    // The fake's block: 10 x 12 at (2, 3).
    EXPECT_EQ(PixelAt(*first.surface, 2, 3), 0xFFFFFFFFu);
    EXPECT_EQ(PixelAt(*first.surface, 1, 3), 0x00FFFFFFu);

    const auto again = renderer.RenderGlyph(0x82A0, 0xFFFFFF, 0, 0);
    EXPECT_EQ(again.surface, first.surface);
    EXPECT_EQ(again.rect, first.rect);
    EXPECT_EQ(font->glyphRequests, 1);

    // Each key field draws anew, into the next region of the row.
    float left = 21;
    const auto expectNew = [&](const CFontRenderer::CClippedSurface& glyph, const char* what) {
        EXPECT_EQ(glyph.rect.left, left) << what;
        left += glyph.rect.width + 1;
    };
    expectNew(renderer.RenderGlyph(0x82A0, 0x01FFFFFF, 0, 0), "colour's top byte");
    expectNew(renderer.RenderGlyph(0x82A0, 0xFFFFFF, 1, 0), "shadow colour");
    expectNew(renderer.RenderGlyph(0x82A0, 0xFFFFFF, 0, 1), "outline colour");
    renderer.SetUnderline(true);
    expectNew(renderer.RenderGlyph(0x82A0, 0xFFFFFF, 0, 0), "underline");
    renderer.SetUnderline(false);
    renderer.shadow = 1;
    expectNew(renderer.RenderGlyph(0x82A0, 0xFFFFFF, 0, 0), "shadow");
    renderer.shadow = 0;
    renderer.outline = 1;
    expectNew(renderer.RenderGlyph(0x82A0, 0xFFFFFF, 0, 0), "outline");
    renderer.outline = 0;
    ASSERT_FALSE(renderer.SetFont("fake", 24, true, false));
    expectNew(renderer.RenderGlyph(0x82A0, 0xFFFFFF, 0, 0), "bold");
    // One first request and seven variants, each a cache miss. Eight requests give eight cache
    // entries.
    EXPECT_EQ(font->glyphRequests, 8);
    EXPECT_EQ(GlyphCache().size(), 8u);
}

// The outline widens both sides and the shadow one side: 20 + 2 × 2 + 3 = 27 wide and 24 + 4 + 3 =
// 31 tall. The next region starts at 27 + 1 = 28.
TEST_F(FontRendererTest, ShadowAndOutlineWidenTheRegion) {
    font->advance = 20;
    renderer.outline = 2;
    renderer.shadow = 3;
    const auto first = renderer.RenderGlyph('A', 0xFFFFFF, 0, 0x0000FF);
    EXPECT_EQ(first.rect, TRect<float>(0, 0, 27, 31));
    EXPECT_EQ(renderer.RenderGlyph('B', 0xFFFFFF, 0, 0x0000FF).rect.left, 28);
}

// A negative shadow and outline clamp to 0, so the cache key equals the undecorated key. The
// second render is therefore a hit, and the count stays at one request.
TEST_F(FontRendererTest, NegativeOrHugeShadowAndOutlineAreClamped) {
    font->inkLeft = 0;
    font->inkTop = 0;
    font->inkWidth = 20;
    font->inkHeight = 24;
    renderer.shadow = -5;
    renderer.outline = -100;
    const auto clamped = renderer.RenderGlyph('A', 0xFFFFFF, 0, 0);
    EXPECT_EQ(clamped.rect, TRect<float>(0, 0, 20, 24));
    // The same glyph as with no decoration at all.
    renderer.shadow = renderer.outline = 0;
    EXPECT_EQ(renderer.RenderGlyph('A', 0xFFFFFF, 0, 0).rect, clamped.rect);
    EXPECT_EQ(font->glyphRequests, 1);
    // Nothing was written outside the region on the page.
    for (int y = 0; y < 512; y += 3)
        for (int x = 0; x < 512; x += 3)
            if (x >= 20 || y >= 24) {
                ASSERT_EQ(PixelAt(*clamped.surface, x, y), 0u) << x << "," << y;
            }

    // Values far above the limits clamp to kMaxShadow and kMaxOutline. The outline counts twice
    // because it adds to both sides.
    renderer.shadow = 1 << 30;
    renderer.outline = 1 << 30;
    const auto huge = renderer.RenderGlyph('A', 0xFFFFFF, 0, 0);
    const int margin = CFontRenderer::kMaxShadow + 2 * CFontRenderer::kMaxOutline;
    EXPECT_EQ(huge.rect.width, 20 + margin);
    EXPECT_EQ(huge.rect.height, 24 + margin);
}

// SetLines puts the underline at rows 20 and 21, as the check below shows. The plain space gets a
// 10-wide region and leaves it fully transparent.
TEST_F(FontRendererTest, BlanksKeepTheirRegionClearUnlessALineRunsThrough) {
    font->SetLines(20, 2, 12, 1);
    const auto space = renderer.RenderGlyph(32, 0xFFFFFF, 0, 0);
    ASSERT_NE(space.surface, nullptr);
    EXPECT_EQ(space.rect, TRect<float>(0, 0, 10, 24));
    for (int y = 0; y < 24; ++y)
        EXPECT_EQ(PixelAt(*space.surface, 5, y), 0u);
    EXPECT_EQ(GlyphCache().size(), 1u);

    renderer.SetUnderline(true);
    const auto underlined = renderer.RenderGlyph(0x8140, 0xFFFFFF, 0, 0); // ideographic space
    // The ideographic space is 20 wide and lands at 10 + 1 = 11. With underline on, column 18 of
    // its region is opaque only in rows 20 and 21.
    EXPECT_EQ(underlined.rect, TRect<float>(11, 0, 20, 24));
    for (int y = 0; y < 24; ++y) {
        const uint32_t expected = (y == 20 || y == 21) ? 0xFFFFFFFFu : 0u;
        EXPECT_EQ(PixelAt(*underlined.surface, 11 + 7, y) >> 24, expected >> 24) << y;
    }
}

// Sizes 24 and 31 share one atlas, so 'A' at 31 is a new region on the same page at 21. Size 32
// opens a second atlas. Two 512 × 512 pages at 4 bytes a pixel make 2 × 1048576 bytes.
TEST_F(FontRendererTest, SizeBucketsShareAtlasesByEightPixels) {
    const auto size24 = renderer.RenderGlyph('A', 0, 0, 0);
    ASSERT_FALSE(renderer.SetFont("fake", 31, false, false));
    const auto size31 = renderer.RenderGlyph('A', 0, 0, 0);
    EXPECT_EQ(size31.surface, size24.surface);
    EXPECT_EQ(size31.rect.left, 21);
    ASSERT_FALSE(renderer.SetFont("fake", 32, false, false));
    const auto size32 = renderer.RenderGlyph('A', 0, 0, 0);
    EXPECT_NE(size32.surface, size24.surface);
    EXPECT_EQ(size32.rect.left, 0);
    EXPECT_EQ(GetGlyphTextureBytes(), 2u * 1048576u);
    EXPECT_EQ(AtlasTable().size(), 2u);
}

// Each glyph is 200 × 200. A third glyph in a row would start at 402 and end past 511, so the row
// wraps to top 201. A third row would also overflow, so the fifth glyph starts a new page at its
// origin.
TEST_F(FontRendererTest, FullPageStartsANewOneAndOldGlyphsKeepTheirs) {
    font->advance = 200;
    ASSERT_FALSE(renderer.SetFont("fake", 200, false, false));
    std::vector<CFontRenderer::CClippedSurface> glyphs;
    for (uint32_t code = 'A'; code < 'A' + 5; ++code)
        glyphs.push_back(renderer.RenderGlyph(code, 0xFFFFFF, 0, 0));
    // Two per row, two rows per page.
    EXPECT_EQ(glyphs[1].rect, TRect<float>(201, 0, 200, 200));
    EXPECT_EQ(glyphs[2].rect, TRect<float>(0, 201, 200, 200));
    EXPECT_EQ(glyphs[4].rect, TRect<float>(0, 0, 200, 200));
    EXPECT_EQ(glyphs[3].surface, glyphs[0].surface);
    EXPECT_NE(glyphs[4].surface, glyphs[0].surface);
    // The cached 'A' keeps its first page even after the atlas has moved on to a new one.
    EXPECT_EQ(renderer.RenderGlyph('A', 0xFFFFFF, 0, 0).surface, glyphs[0].surface);
}

// A 700-wide cell with outline 1 needs 702 × 26, which exceeds the 512 page, so it gets a surface
// of its own. The ink moves right by the outline: the 40th ink column lands at 651 + 39.
TEST_F(FontRendererTest, GlyphLargerThanAPageGetsItsOwnSurface) {
    FakeFont::Shape wide;
    wide.cellWidth = 700;
    wide.left = 650;
    wide.top = 0;
    wide.width = 40;
    wide.height = 2;
    wide.pixels.assign(80, 255);
    font->shapes['W'] = wide;
    renderer.outline = 1;
    const auto glyph = renderer.RenderGlyph('W', 0xFFFFFF, 0, 0);
    ASSERT_NE(glyph.surface, nullptr);
    EXPECT_EQ(glyph.rect, TRect<float>(0, 0, 702, 26));
    EXPECT_EQ(glyph.surface->GetWidth(), 702);
    EXPECT_EQ(PixelAt(*glyph.surface, 651 + 39, 1) >> 24, 255u);
    // The atlas page of the bucket is untouched: the next glyph starts at its origin.
    renderer.outline = 0;
    // A region of its own leaves the page cursor alone. Without outline, 'W' is a different key
    // and its own surface is 700 wide.
    EXPECT_EQ(renderer.RenderGlyph('A', 0xFFFFFF, 0, 0).rect.left, 0);
    EXPECT_EQ(renderer.RenderGlyph('W', 0xFFFFFF, 0, 0).surface->GetWidth(), 700);
}

TEST_F(FontRendererTest, GetCharCodeReadsOneCharacterOfTheRenderersCharset) {
    struct Case {
        CharsetKind kind;
        std::string text;
        uint32_t code;
        size_t length;
    };
    const std::vector<Case> cases = {
        {SHIFT_JIS, "\x82\xA0\x82\xA2", 0x82A0, 2},
        {SHIFT_JIS, "A\x82\xA0", 0x41, 1},
        {SHIFT_JIS, "\xE0\x40", 0xE040, 2},
        {SHIFT_JIS, "\xA1", 0xA1, 1}, // half-width kana
        {SHIFT_JIS, "\x82", 0, 0},    // lead byte cut short by the end
        {EUC_JP, "\xA4\xA2", 0xA4A2, 2},
        {EUC_JP, "\x8E\xB1", 0x8EB1, 2},
        {EUC_JP, "\x82\xA0", 0x82, 1},
        {UTF_8, "\xE3\x81\x82\xE3\x81\x84", 0x3042, 3},
        {UTF_8, "\xF0\x9F\x98\x80!", 0x1F600, 4}, // whole, never a lone surrogate
        {UTF_8, "a", 'a', 1},
        {UTF_8, "", 0, 0},
    };
    for (const Case& c : cases) {
        renderer.charset = c.kind;
        // The length starts at 99 to show it is always overwritten, even with 0 for a cut-short or
        // empty text.
        size_t length = 99;
        EXPECT_EQ(renderer.GetCharCode(c.text.data(), c.text.data() + c.text.size(), &length), c.code)
            << c.kind << " " << c.text;
        EXPECT_EQ(length, c.length) << c.kind << " " << c.text;
        // The one-argument overload reads up to the terminating zero and gives the same code.
        EXPECT_EQ(renderer.GetCharCode(c.text.c_str()), c.code);
    }

    // Only the character itself is read: bytes after it, even ones that are no text of the
    // charset, play no part.
    renderer.charset = UTF_8;
    // The trailing 0xFF 0xFE would be invalid UTF-8, yet they are never read.
    const char bytes[] = {'\xE3', '\x81', '\x82', '\xFF', '\xFE'};
    EXPECT_EQ(renderer.GetCharCode(bytes, bytes + sizeof bytes), 0x3042u);
}

// The style sits above the low 16 bits, as 0x1B with 0x82A0 gives 0x1B82A0. Codes above 0xFFFF
// must still key apart from a styled basic code whose low bits match.
TEST_F(FontRendererTest, CodesAbovePlaneZeroKeyApartFromStyledBasicCodes) {
    EXPECT_EQ(MakeGlyphStyleAndCode(0x1B, 0x82A0), int32_t(0x1B82A0));
    EXPECT_NE(MakeGlyphStyleAndCode(0, 0x1F600), MakeGlyphStyleAndCode(1, 0xF600));
    EXPECT_NE(MakeGlyphStyleAndCode(0x10, 0x1F600), MakeGlyphStyleAndCode(0, 0x10F600));

    renderer.charset = UTF_8;
    const auto emoji = renderer.RenderGlyph(0x1F600, 0xFFFFFF, 0, 0);
    // A bold 0xF600 must miss the cache entry of 0x1F600 in regular, so it gets a new region and a
    // second request.
    ASSERT_FALSE(renderer.SetFont("fake", 24, true, false));
    const auto bold = renderer.RenderGlyph(0xF600, 0xFFFFFF, 0, 0);
    EXPECT_NE(bold.rect.left, emoji.rect.left);
    EXPECT_EQ(font->glyphRequests, 2);
}

// A smoke check with a real outline face.
class FontRendererRealFont : public MemoryGameFolder {
protected:
    // The base installs the in-memory file system first; TearDown undoes the two steps in reverse
    // order.
    void SetUp() override {
        MemoryGameFolder::SetUp();
        ResetGlyphTables();
    }
    void TearDown() override {
        ResetGlyphTables();
        MemoryGameFolder::TearDown();
    }
};

TEST_F(FontRendererRealFont, DrawsIpaGothicIntoTheAtlas) {
    REQUIRE_FONT_FILE(kIpaGothic);
    files->AddFile("/ipag.ttf", ReadHostFile(kIpaGothic));
    auto outline = std::make_shared<CFreeTypeFont>(std::make_shared<CFileFactory>());
    outline->SetCharset(SHIFT_JIS);
    CFontRenderer renderer({outline}, std::make_shared<FakeGraphicsRenderer>());
    renderer.charset = SHIFT_JIS;
    // The path names the file added to the in-memory folder, and it is read through a
    // CFileFactory.
    ASSERT_FALSE(renderer.SetFont("/ipag.ttf", 24, false, false));
    renderer.outline = 1;
    const char text[] = "\x82\xA0"; // HIRAGANA A
    const auto glyph = renderer.RenderGlyph(renderer.GetCharCode(text), 0xFFFFFF, 0, 0);
    ASSERT_NE(glyph.surface, nullptr);
    EXPECT_GE(glyph.rect.height, 26); // the cell, one pixel of outline above and below
    EXPECT_GE(glyph.rect.width, 24);
    // Opaque counts fully opaque white pixels. Outlined counts black pixels with some alpha, which
    // here come from the outline colour 0.
    int opaque = 0, outlined = 0;
    for (int y = 0; y < int(glyph.rect.height); ++y)
        for (int x = 0; x < int(glyph.rect.width); ++x) {
            const uint32_t pixel = PixelAt(*glyph.surface, x, y);
            opaque += pixel == 0xFFFFFFFFu;
            outlined += (pixel & 0xFFFFFF) == 0 && (pixel >> 24) != 0;
        }
    EXPECT_GT(opaque, 20);
    EXPECT_GT(outlined, 20);
    // The same character again comes from the cache.
    EXPECT_EQ(renderer.RenderGlyph(0x82A0, 0xFFFFFF, 0, 0).surface, glyph.surface);
    EXPECT_EQ(GlyphCache().size(), 1u);
}

} // namespace
