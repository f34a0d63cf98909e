/*
 * Tests the glyph cache's on-disk form: the binary index writer and reader, and saving and
 * restoring the whole cache as one index file plus one PNG per atlas page. The index tests build
 * the expected bytes by hand, then check round trips and that every truncated or corrupted copy is
 * refused with nothing read. The file tests draw glyphs through a CFontRenderer over a fake font
 * and fake graphics, save into a temporary folder, and reset the global glyph tables to stand for
 * a new process. They then restore and check which entries come back with surfaces and that the
 * font is not asked to draw again. Save, restore, read and SetFont all return false on success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "GlyphTestSupport.h"
#include "media/Png.h"
#include "support/TempDir.h"
#include "text/GlyphAtlas.h"
#include "text/GlyphCache.h"

namespace {

// A null pointer gives an empty string, so a missing result can be compared like any other byte
// string.
std::string Bytes(const MemoryPtr& memory) {
    return memory ? std::string(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize()) : "";
}

MemoryPtr Memory(const std::string& bytes) { return MakeMemory(bytes.data(), uint32_t(bytes.size())); }

// Copies the first four bytes of the value in host byte order; it is only called with 32-bit
// integers and floats, matching how the index stores its fields.
template <class T> void Put(std::string& out, T value) {
    char raw[4];
    std::memcpy(raw, &value, 4);
    out.append(raw, 4);
}

// Every key gets the same size and style fields, so entries differ only by face and code; right
// and bottom are inclusive, so a width of 27 from left 0 gives right 26.
GlyphCacheEntry Entry(std::string face, int32_t code, uint32_t page, float left, float top, float w,
                      float h) {
    GlyphCacheEntry entry;
    entry.key = {std::move(face), 24, 1, 2, 0xFFFFFF, 0x10, 0x20, code};
    entry.page = page;
    entry.left = left;
    entry.top = top;
    entry.right = left + w - 1;
    entry.bottom = top + h - 1;
    return entry;
}

void ExpectSameEntries(const std::vector<GlyphCacheEntry>& a, const std::vector<GlyphCacheEntry>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].page, b[i].page);
        EXPECT_EQ(a[i].left, b[i].left);
        EXPECT_EQ(a[i].top, b[i].top);
        EXPECT_EQ(a[i].right, b[i].right);
        EXPECT_EQ(a[i].bottom, b[i].bottom);
    }
}

// Each entry is its face length, the face bytes, seven 32-bit key fields, the page and four float
// edges. After the entries comes a four-word trailer whose last word is the length of the data
// before it, which is 4 for the empty index (just the count).
TEST(GlyphCacheIndex, LayoutIsTheCountEntriesAndARootWithoutTags) {
    std::string empty;
    Put(empty, 0u); // count
    for (uint32_t word : {1u, 0u, 0u, 4u})
        Put(empty, word); // one object at 0, no tags; data length
    EXPECT_EQ(Bytes(WriteGlyphCacheIndex({})), empty);

    std::string one;
    Put(one, 1u);
    Put(one, 2u);
    one += "ab";
    for (int32_t field : {24, 1, 2, 0xFFFFFF, 0x10, 0x20, 0x82A0})
        Put(one, field);
    Put(one, 3u);
    for (float edge : {0.0f, 0.0f, 26.0f, 30.0f})
        Put(one, edge);
    // 4 count + 4 face length + 2 face bytes + 28 key + 4 page + 16 edges = 58 bytes before the
    // trailer.
    const uint32_t dataLength = uint32_t(one.size());
    for (uint32_t word : {1u, 0u, 0u, dataLength})
        Put(one, word);
    // Width 27 and height 31 from (0, 0) are written as the inclusive edges 26 and 30 built above.
    EXPECT_EQ(Bytes(WriteGlyphCacheIndex({Entry("ab", 0x82A0, 3, 0, 0, 27, 31)})), one);
}

// Covers an empty face name, a face with bytes outside ASCII, a zero-size rectangle (width 0 from
// left 5 gives right 4), and an entry on kNoGlyphPage.
TEST(GlyphCacheIndex, RoundTrip) {
    const std::vector<GlyphCacheEntry> entries = {
        Entry("", 0x41, 0, 0, 0, 27, 31), Entry("\x82\x6C\x82\x72 Gothic", 0x1B82A0, 7, 28, 100, 1, 1),
        Entry("ipag.ttf", 0x0100F600, kNoGlyphPage, 5, 5, 0, 0)};
    std::vector<GlyphCacheEntry> read;
    ASSERT_FALSE(ReadGlyphCacheIndex(WriteGlyphCacheIndex(entries), read));
    ExpectSameEntries(read, entries);
}

TEST(GlyphCacheIndex, DamagedIndexIsRefusedWhole) {
    const std::string good =
        Bytes(WriteGlyphCacheIndex({Entry("face", 0x41, 0, 0, 0, 27, 31), Entry("ab", 0x42, 1, 3, 4, 5, 6)}));
    std::vector<GlyphCacheEntry> read;
    ASSERT_FALSE(ReadGlyphCacheIndex(Memory(good), read));

    // Every cut-short copy.
    for (size_t length = 0; length < good.size(); ++length) {
        // No prefix of a valid index is accepted, not even one that ends exactly after an entry,
        // and a refused read leaves the output empty rather than partly filled.
        EXPECT_TRUE(ReadGlyphCacheIndex(Memory(good.substr(0, length)), read)) << length;
        EXPECT_TRUE(read.empty());
    }
    // A null buffer is refused the same way as a damaged one.
    EXPECT_TRUE(ReadGlyphCacheIndex(nullptr, read));

    // Offsets into `good`: the count, the first face length, the first entry's right edge.
    const size_t count = 0, faceLength = 4, firstRight = 4 + 4 + 4 + 7 * 4 + 4 + 8;
    // Each case overwrites four bytes of the good index at `offset`; firstRight is 4 count + 4
    // face length + 4 face bytes + 28 key + 4 page + 8 for left and top = 52.
    struct Damage {
        size_t offset;
        uint32_t value;
        const char* what;
    };
    uint32_t nan, infinity, leftOfLeft;
    const float nanValue = std::numeric_limits<float>::quiet_NaN();
    const float infinityValue = std::numeric_limits<float>::infinity();
    // Right -2 with left 0 gives an inclusive width of -2 - 0 + 1 = -1.
    const float leftOfLeftValue = -2.0f; // left 0: width -1
    std::memcpy(&nan, &nanValue, 4);
    std::memcpy(&infinity, &infinityValue, 4);
    std::memcpy(&leftOfLeft, &leftOfLeftValue, 4);
    // The count cases claim more entries than the bytes hold, and the face length cases run the
    // name past the data or into the second entry. The edge cases put a non-finite or backwards
    // right edge in the first entry.
    for (const Damage& d : std::vector<Damage>{{count, 3, "one entry more than the data holds"},
                                               {count, 0xFFFFFFFF, "huge count"},
                                               {faceLength, 0xFFFFFFF0, "huge face length"},
                                               {faceLength, 40, "face length into the next entry"},
                                               {firstRight, nan, "NaN edge"},
                                               {firstRight, infinity, "infinite edge"},
                                               {firstRight, leftOfLeft, "negative width"}}) {
        std::string bad = good;
        std::memcpy(bad.data() + d.offset, &d.value, 4);
        EXPECT_TRUE(ReadGlyphCacheIndex(Memory(bad), read)) << d.what;
        EXPECT_TRUE(read.empty()) << d.what;
    }

    // An empty rectangle (right one left of left) is still a rectangle.
    std::string empty = good;
    // Right -1 with left 0 gives width 0, which the reader accepts.
    const float minusOne = -1.0f;
    std::memcpy(empty.data() + firstRight, &minusOne, 4);
    EXPECT_FALSE(ReadGlyphCacheIndex(Memory(empty), read));
}

// The glyph tables are global, so every test clears them before and after it runs; the renderer
// draws Shift-JIS text and the cache lives in a "cache" subfolder of the temporary directory.
class GlyphCacheFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGlyphTables();
        font->SetCharset(SHIFT_JIS);
        renderer.charset = SHIFT_JIS;
        folder = dir / "cache/";
    }
    void TearDown() override { ResetGlyphTables(); }

    // A 300 x 300 glyph fills a page of its own. The font is left as it was.
    std::vector<CFontRenderer::CClippedSurface> RenderOnePerPage(int pages) {
        // Only the metrics are changed for the big glyphs and are put back afterwards, so later
        // glyphs in a test keep their default size.
        const int advance = font->advance, inkHeight = font->inkHeight, inkTop = font->inkTop;
        font->advance = font->inkHeight = 300;
        font->inkTop = 0;
        EXPECT_FALSE(renderer.SetFont("fake", 300, false, false));
        std::vector<CFontRenderer::CClippedSurface> glyphs;
        for (int i = 0; i < pages; ++i)
            glyphs.push_back(renderer.RenderGlyph('A' + i, 0xFFFFFF, 0, 0));
        font->advance = advance;
        font->inkHeight = inkHeight;
        font->inkTop = inkTop;
        return glyphs;
    }

    bool Restore() {
        // Restore reads through a new file object and a new PNG decoder, as a fresh process would.
        return RestoreFontCache(std::make_shared<CFile>(), graphics, std::make_shared<CPng>(), folder);
    }

    bool Exists(const std::string& name) const {
        return std::filesystem::exists(dir.Path() / "cache" / name);
    }

    std::vector<GlyphCacheEntry> SavedIndex() const {
        std::vector<GlyphCacheEntry> entries;
        EXPECT_FALSE(ReadGlyphCacheIndex(Memory(dir.ReadFile("cache/index.dat")), entries));
        return entries;
    }

    // Collects the glyph's pixels row by row from its surface so a drawn glyph and a restored one
    // can be compared by value.
    static std::vector<uint32_t> Pixels(const CFontRenderer::CClippedSurface& glyph) {
        std::vector<uint32_t> pixels;
        for (int y = int(glyph.rect.top); y <= int(glyph.rect.bottom); ++y)
            for (int x = int(glyph.rect.left); x <= int(glyph.rect.right); ++x)
                pixels.push_back(PixelAt(*glyph.surface, x, y));
        return pixels;
    }

    TempDir dir;
    std::string folder;
    std::shared_ptr<FakeGraphicsRenderer> graphics = std::make_shared<FakeGraphicsRenderer>();
    std::shared_ptr<FakeFont> font = std::make_shared<FakeFont>();
    // Declared after graphics and font because members are initialised in declaration order, and
    // the renderer is built from both.
    CFontRenderer renderer{{font}, graphics};
};

// Saving an empty cache still writes an index, with no entries and no page files.
TEST_F(GlyphCacheFilesTest, EmptyCacheSavesAnEmptyIndexAndNoPages) {
    EXPECT_FALSE(SaveFontCache(folder, UTF_8));
    EXPECT_TRUE(SavedIndex().empty());
    EXPECT_EQ(dir.ReadFile("cache/index.dat"), Bytes(WriteGlyphCacheIndex({})));
    EXPECT_FALSE(Exists("0.png"));
}

TEST_F(GlyphCacheFilesTest, SavedGlyphsComeBackWithoutDrawing) {
    std::vector<CFontRenderer::CClippedSurface> glyphs = RenderOnePerPage(2);
    ASSERT_FALSE(renderer.SetFont("fake", 24, false, false));
    renderer.outline = 2;
    renderer.shadow = 3;
    renderer.SetUnderline(true);
    font->SetLines(22, 2, 0, 0);
    // The outline, shadow and underline settings change the glyph's style, so restoring it needs
    // the same settings to find the same key.
    glyphs.push_back(renderer.RenderGlyph(0x82A0, 0x00FF00, 0x0000FF, 0xFF0000));
    glyphs.push_back(renderer.RenderGlyph(32, 0x00FF00, 0x0000FF, 0xFF0000));
    std::vector<std::vector<uint32_t>> pixels;
    for (const auto& glyph : glyphs)
        pixels.push_back(Pixels(glyph));

    EXPECT_FALSE(SaveFontCache(folder, UTF_8));
    // Two 300-pixel glyphs fill pages 0 and 1 and the two small glyphs share page 2; no leftover
    // ".tmp" file may remain in the folder after saving.
    EXPECT_TRUE(Exists("0.png") && Exists("1.png") && Exists("2.png") && Exists("index.dat"));
    EXPECT_FALSE(Exists("3.png"));
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path() / "cache"))
        EXPECT_NE(entry.path().extension(), ".tmp");
    // The 27 x 31 glyph at (0, 0) of its page is stored with inclusive edges.
    bool found = false;
    for (const GlyphCacheEntry& entry : SavedIndex()) {
        // The index key folds the underline flag into the code, so only the underlined glyph
        // matches here.
        if (entry.key.styleAndCode != MakeGlyphStyleAndCode(CFontRenderer::FLAG_UNDERLINE, 0x82A0)) continue;
        found = true;
        EXPECT_EQ(entry.left, 0);
        EXPECT_EQ(entry.top, 0);
        EXPECT_EQ(entry.right, 26);
        EXPECT_EQ(entry.bottom, 30);
    }
    EXPECT_TRUE(found);

    // A fresh process: nothing drawn, then the folder read back.
    ResetGlyphTables();
    ASSERT_FALSE(Restore());
    EXPECT_EQ(GlyphCache().size(), glyphs.size());
    EXPECT_EQ(GetGlyphTextureBytes(), 0u);
    // A new font that is never asked for a glyph proves every later render is answered from the
    // restored cache.
    auto fresh = std::make_shared<FakeFont>();
    CFontRenderer again({fresh}, graphics);
    again.charset = SHIFT_JIS;
    ASSERT_FALSE(again.SetFont("fake", 300, false, false));
    for (int i = 0; i < 2; ++i) {
        const auto restored = again.RenderGlyph('A' + i, 0xFFFFFF, 0, 0);
        ASSERT_NE(restored.surface, nullptr);
        EXPECT_EQ(restored.rect, glyphs[i].rect);
        EXPECT_EQ(Pixels(restored), pixels[i]);
    }
    ASSERT_FALSE(again.SetFont("fake", 24, false, false));
    again.outline = 2;
    again.shadow = 3;
    again.SetUnderline(true);
    const auto restored = again.RenderGlyph(0x82A0, 0x00FF00, 0x0000FF, 0xFF0000);
    ASSERT_NE(restored.surface, nullptr);
    // The renderer's rectangle has exclusive right and bottom edges (27, 31), while the index
    // stored the inclusive 26 and 30.
    EXPECT_EQ(restored.rect, TRect<float>(0, 0, 27, 31));
    EXPECT_EQ(Pixels(restored), pixels[2]);
    EXPECT_EQ(Pixels(again.RenderGlyph(32, 0x00FF00, 0x0000FF, 0xFF0000)), pixels[3]);
    EXPECT_EQ(fresh->glyphRequests, 0);
}

TEST_F(GlyphCacheFilesTest, PagesAreReadUpToTheFirstMissingOrUndecodableOne) {
    RenderOnePerPage(4);
    ASSERT_FALSE(SaveFontCache(folder, UTF_8));
    const std::vector<GlyphCacheEntry> saved = SavedIndex();
    ASSERT_EQ(saved.size(), 4u);
    // Removing page 2 stops reading there, so page 3 is not loaded although its file is still
    // present.
    std::filesystem::remove(dir.Path() / "cache" / "2.png");
    ResetGlyphTables();
    ASSERT_FALSE(Restore());
    // Pages 0 and 1 are back; the glyphs of pages 2 and 3 are cached without surface.
    for (const GlyphCacheEntry& entry : saved) {
        const CFontRenderer::CClippedSurface& glyph = GlyphCache().at(entry.key);
        // Entries on pages that were not read stay in the cache with their rectangles but no
        // surface.
        EXPECT_EQ(glyph.surface != nullptr, entry.page < 2) << entry.page;
        EXPECT_EQ(glyph.rect, TRect<float>(0, 0, 300, 300));
    }
    // Those are answered from the cache too: nothing is drawn.
    ASSERT_FALSE(renderer.SetFont("fake", 300, false, false));
    const int before = font->glyphRequests;
    for (int i = 0; i < 4; ++i)
        renderer.RenderGlyph('A' + i, 0xFFFFFF, 0, 0);
    EXPECT_EQ(font->glyphRequests, before);

    ResetGlyphTables();
    // A file that starts like a PNG but cannot be decoded stops reading at page 1, leaving only
    // page 0.
    dir.WriteFile("cache/1.png", "\x89PNG\r\n\x1a\n but not really");
    ASSERT_FALSE(Restore());
    for (const GlyphCacheEntry& entry : saved)
        EXPECT_EQ(GlyphCache().at(entry.key).surface != nullptr, entry.page == 0) << entry.page;
}

TEST_F(GlyphCacheFilesTest, RestoredEntriesReplaceDrawnOnesAndAMissingOrDamagedIndexAddsNothing) {
    RenderOnePerPage(1);
    ASSERT_FALSE(SaveFontCache(folder, UTF_8));
    ResetGlyphTables();
    const auto drawn = RenderOnePerPage(1)[0];
    ASSERT_FALSE(Restore());
    const auto restored = renderer.RenderGlyph('A', 0xFFFFFF, 0, 0);
    // The restored entry replaces the glyph drawn before the restore, so the surface differs while
    // the rectangle is the same.
    EXPECT_NE(restored.surface, drawn.surface);
    EXPECT_EQ(restored.rect, drawn.rect);

    const std::string index = dir.ReadFile("cache/index.dat");
    ResetGlyphTables();
    dir.WriteFile("cache/index.dat", index.substr(0, index.size() - 1));
    // A truncated or missing index makes restore fail and adds nothing; a null file object fails
    // as well.
    EXPECT_TRUE(Restore());
    EXPECT_TRUE(GlyphCache().empty());
    std::filesystem::remove(dir.Path() / "cache" / "index.dat");
    EXPECT_TRUE(Restore());
    EXPECT_TRUE(GlyphCache().empty());
    EXPECT_TRUE(RestoreFontCache(nullptr, graphics, std::make_shared<CPng>(), folder));
}

TEST_F(GlyphCacheFilesTest, RectangleOffItsPageIsStoredWithoutSurface) {
    RenderOnePerPage(1);
    ASSERT_FALSE(SaveFontCache(folder, UTF_8));
    // Edges end at 511 for 'a', at 512 for 'b', and start at -1 for 'c'; only 'a' lies within the
    // page and gets a surface.
    std::vector<GlyphCacheEntry> entries = {Entry("fake", 'a', 0, 0, 0, 512, 512),
                                            Entry("fake", 'b', 0, 500, 0, 13, 1),
                                            Entry("fake", 'c', 0, -1, 0, 2, 2)};
    const MemoryPtr index = WriteGlyphCacheIndex(entries);
    dir.WriteFile("cache/index.dat", Bytes(index));
    ResetGlyphTables();
    ASSERT_FALSE(Restore());
    ASSERT_EQ(GlyphCache().size(), 3u);
    EXPECT_NE(GlyphCache().at(entries[0].key).surface, nullptr);
    EXPECT_EQ(GlyphCache().at(entries[1].key).surface, nullptr);
    EXPECT_EQ(GlyphCache().at(entries[2].key).surface, nullptr);
}

TEST_F(GlyphCacheFilesTest, PagesLeftFromALargerSaveAreNotReadBack) {
    RenderOnePerPage(3);
    ASSERT_FALSE(SaveFontCache(folder, UTF_8));
    ResetGlyphTables();
    RenderOnePerPage(1);
    ASSERT_FALSE(SaveFontCache(folder, UTF_8));
    // Saving a smaller cache removes the page files left by the larger save, and restore then
    // finds only the one new entry.
    EXPECT_FALSE(Exists("1.png"));
    ResetGlyphTables();
    ASSERT_FALSE(Restore());
    EXPECT_EQ(GlyphCache().size(), 1u);
}

TEST_F(GlyphCacheFilesTest, UnwritableFolderFailsWithoutHarm) {
    RenderOnePerPage(1);
    dir.WriteFile("blocker", "a file where the folder should be");
    // A plain file stands where a folder is needed, so the save fails and the in-memory cache
    // keeps its entry.
    EXPECT_TRUE(SaveFontCache(dir / "blocker/cache/", UTF_8));
    EXPECT_EQ(GlyphCache().size(), 1u);
}

} // namespace
