#include <gtest/gtest.h>

#include <cstring>

#include "FontTestSupport.h"
#include "text/FreeTypeFont.h"

namespace {

// Counts the files that the fonts open.
class CountingFactory : public CFileFactory {
public:
    class CCountingFile : public CFile {
    public:
        explicit CCountingFile(int* opens) : opens(opens) {}
        bool Open(const std::string& name) override {
            ++*opens;
            return CFile::Open(name);
        }
        int* opens;
    };
    FilePtr Create() override { return std::make_shared<CCountingFile>(&opens); }
    int opens = 0;
};

class FreeTypeFontTest : public MemoryGameFolder {
protected:
    void SetUp() override {
        MemoryGameFolder::SetUp();
        REQUIRE_FONT_FILE(kDejaVuSans);
        REQUIRE_FONT_FILE(kIpaGothic);
        files->AddFile("/fonts/DejaVuSans.ttf", ReadHostFile(kDejaVuSans));
        files->AddFile("/ipag.ttf", ReadHostFile(kIpaGothic));
    }

    std::unique_ptr<CFreeTypeFont> MakeFont(CharsetKind kind) {
        auto font = std::make_unique<CFreeTypeFont>(factory);
        font->SetCharset(kind);
        return font;
    }

    // The glyph's bitmap rows; fails the test when there is no glyph.
    static std::vector<std::vector<uint8_t>> GlyphRows(CFont& font, uint32_t code,
                                                       CFont::CGlyph* out = nullptr) {
        CFont::CGlyph glyph;
        EXPECT_FALSE(font.GetGlyph(code, glyph)) << "code " << code;
        if (out != nullptr) *out = glyph;
        return Rows(glyph);
    }

    std::shared_ptr<CountingFactory> factory = std::make_shared<CountingFactory>();
};

// Mean column of the ink in rows [from, to).
double InkCentre(const std::vector<std::vector<uint8_t>>& rows, size_t from, size_t to) {
    double weight = 0, sum = 0;
    for (size_t y = from; y < to; ++y)
        for (size_t x = 0; x < rows[y].size(); ++x) {
            weight += rows[y][x];
            sum += rows[y][x] * double(x);
        }
    return weight > 0 ? sum / weight : 0;
}

TEST_F(FreeTypeFontTest, DrawsGlyphsOfAFaceInTheGameData) {
    auto font = MakeFont(SHIFT_JIS);
    CFont::CGlyph glyph;
    EXPECT_TRUE(font->GetGlyph('A', glyph)) << "no face loaded yet";
    EXPECT_TRUE(font->Load("fonts\\missing.ttf", 128, 24, false, false, false));
    files->AddFile("/notafont.ttf", "these bytes are no font");
    EXPECT_TRUE(font->Load("notafont.ttf", 128, 24, false, false, false));
    EXPECT_EQ(FindCachedFace("notafont.ttf"), nullptr);

    ASSERT_FALSE(font->Load("fonts\\DejaVuSans.ttf", 128, 24, false, false, false));
    EXPECT_EQ(font->GetSize(), 24);
    EXPECT_GT(font->GetAscender(), 12);
    EXPECT_LE(font->GetAscender(), 24);
    EXPECT_GE(font->GetUnderlineSize(), 1);
    EXPECT_GE(font->GetUnderlinePosition(), font->GetAscender());
    EXPECT_LT(font->GetUnderlinePosition(), 24);
    EXPECT_EQ(font->GetStrikeoutSize(), font->GetUnderlineSize());
    EXPECT_EQ(font->GetStrikeoutPosition(), font->GetAscender() * 7 / 10);

    const auto rows = GlyphRows(*font, 'A', &glyph);
    EXPECT_EQ(glyph.cellHeight, 24);
    EXPECT_EQ(glyph.bytesPerPixel, 1);
    EXPECT_GT(glyph.bitmapHeight, 12);
    EXPECT_GT(InkSum(glyph), 255 * 20);
    // 'A' stands on the baseline: its bitmap ends there.
    EXPECT_EQ(glyph.top + glyph.bitmapHeight, font->GetAscender());
    // Every printable character keeps inside its cell, also those that reach left of the pen.
    for (uint32_t code = 0x21; code < 0x7F; ++code) {
        ASSERT_FALSE(font->GetGlyph(code, glyph)) << code;
        ExpectInsideCell(glyph);
    }
    ASSERT_FALSE(font->GetGlyph(' ', glyph));
    EXPECT_EQ(glyph.bitmapWidth, 0);
    EXPECT_EQ(glyph.pixels, nullptr);
    EXPECT_GT(glyph.cellWidth, 0);
}

TEST_F(FreeTypeFontTest, RepeatedLoadReadsNothingAndFailedLoadKeepsTheFace) {
    auto font = MakeFont(SHIFT_JIS);
    EXPECT_FALSE(font->Load("ipag.ttf", 128, 24, false, false, false));
    EXPECT_EQ(factory->opens, 1);
    EXPECT_FALSE(font->Load("ipag.ttf", 128, 24, false, false, false));
    EXPECT_FALSE(font->Load("ipag.ttf", 128, 24, true, false, false)); // same file: from the cache
    EXPECT_EQ(factory->opens, 1);

    EXPECT_TRUE(font->Load("gone.ttf", 128, 32, false, false, false));
    EXPECT_EQ(font->GetSize(), 24);
    CFont::CGlyph glyph;
    EXPECT_FALSE(font->GetGlyph(0x82A0, glyph));
    EXPECT_EQ(glyph.cellHeight, 24);

    // Only the low 8 bits of a size count.
    EXPECT_FALSE(font->Load("ipag.ttf", 128, 280, false, false, false));
    EXPECT_EQ(font->GetSize(), 24);
    // A fresh font asked for the size it does not yet have still loads (size 0 is no face).
    auto fresh = MakeFont(SHIFT_JIS);
    EXPECT_TRUE(fresh->Load("", 128, 0, false, false, false));
}

TEST_F(FreeTypeFontTest, FontsShareAFaceAndEachDrawsAtItsOwnSize) {
    auto small = MakeFont(SHIFT_JIS);
    auto large = MakeFont(SHIFT_JIS);
    ASSERT_FALSE(small->Load("ipag.ttf", 128, 24, false, false, false));
    ASSERT_FALSE(large->Load("ipag.ttf", 128, 32, false, false, false));
    EXPECT_EQ(factory->opens, 1);
    ASSERT_NE(FindCachedFace("ipag.ttf"), nullptr);

    CFont::CGlyph glyph;
    const auto first24 = GlyphRows(*small, 0x82A0, &glyph);
    EXPECT_EQ(glyph.cellHeight, 24);
    const auto first32 = GlyphRows(*large, 0x82A0, &glyph);
    EXPECT_EQ(glyph.cellHeight, 32);
    EXPECT_GT(first32.size(), first24.size());
    // Alternating between the fonts re-scales the shared face each time.
    EXPECT_EQ(GlyphRows(*small, 0x82A0), first24);
    EXPECT_EQ(GlyphRows(*large, 0x82A0), first32);

    // The cache keeps the face while a font holds it, also across switching to another face.
    EXPECT_FALSE(small->Load("fonts\\DejaVuSans.ttf", 128, 24, false, false, false));
    EXPECT_NE(FindCachedFace("ipag.ttf"), nullptr);
    large.reset();
    EXPECT_EQ(FindCachedFace("ipag.ttf"), nullptr);
    EXPECT_NE(FindCachedFace("fonts\\DejaVuSans.ttf"), nullptr);
    small.reset();
    EXPECT_EQ(FindCachedFace("fonts\\DejaVuSans.ttf"), nullptr);
}

TEST_F(FreeTypeFontTest, CodesOfEveryCharsetReachTheSameCharacter) {
    auto sjis = MakeFont(SHIFT_JIS);
    auto euc = MakeFont(EUC_JP);
    auto utf8 = MakeFont(UTF_8);
    for (auto* font : {sjis.get(), euc.get(), utf8.get()})
        ASSERT_FALSE(font->Load("ipag.ttf", 128, 24, false, false, false));
    const auto hiragana = GlyphRows(*utf8, 0x3042);
    EXPECT_FALSE(hiragana.empty());
    EXPECT_EQ(GlyphRows(*sjis, 0x82A0), hiragana);
    EXPECT_EQ(GlyphRows(*euc, 0xA4A2), hiragana);
    EXPECT_EQ(GlyphRows(*sjis, 0x41), GlyphRows(*utf8, 0x41));
    // Half-width katakana is one Shift_JIS byte.
    EXPECT_EQ(GlyphRows(*sjis, 0xB1), GlyphRows(*utf8, 0xFF71));
}

TEST_F(FreeTypeFontTest, BoldWidensAndItalicSlants) {
    auto regular = MakeFont(SHIFT_JIS);
    auto bold = MakeFont(SHIFT_JIS);
    auto italic = MakeFont(SHIFT_JIS);
    ASSERT_FALSE(regular->Load("fonts\\DejaVuSans.ttf", 128, 48, false, false, false));
    ASSERT_FALSE(bold->Load("fonts\\DejaVuSans.ttf", 128, 48, true, false, false));
    ASSERT_FALSE(italic->Load("fonts\\DejaVuSans.ttf", 128, 48, false, true, false));

    CFont::CGlyph plain, heavy, slanted;
    const auto plainRows = GlyphRows(*regular, 'l', &plain);
    GlyphRows(*bold, 'l', &heavy);
    const auto slantedRows = GlyphRows(*italic, 'l', &slanted);

    // FreeType's strength: a 24th of the em in whole pixels, at least one.
    EXPECT_GE(heavy.bitmapWidth, plain.bitmapWidth + 1);
    EXPECT_EQ(heavy.cellWidth, plain.cellWidth + 1);
    EXPECT_GT(InkSum(heavy), InkSum(plain));

    // The stem of 'l' is upright; slanted, its top lies right of its bottom by 0.375 of the
    // distance between them.
    const size_t quarter = plainRows.size() / 4;
    const double upright =
        InkCentre(plainRows, 0, quarter) - InkCentre(plainRows, plainRows.size() - quarter, plainRows.size());
    const size_t slantedQuarter = slantedRows.size() / 4;
    const double slant = InkCentre(slantedRows, 0, slantedQuarter) -
                         InkCentre(slantedRows, slantedRows.size() - slantedQuarter, slantedRows.size());
    const double expected = 0.375 * double(slantedRows.size() - slantedQuarter);
    EXPECT_NEAR(upright, 0.0, 0.5);
    EXPECT_NEAR(slant, expected, expected * 0.2);
    ExpectInsideCell(slanted);
    ExpectInsideCell(heavy);
}

TEST_F(FreeTypeFontTest, AGlyphFreeTypeCannotLoadFailsInsteadOfRepeatingTheLastOne) {
    // A face without character maps (nor glyph names to make one from) takes codes as glyph
    // numbers; one past its glyphs cannot be loaded. With FreeType's errors ignored the font
    // would hand out the slot's leftovers (an empty cell, or the glyph drawn before) as success.
    std::string bytes = ReadHostFile(kDejaVuSans);
    const size_t tables = (uint8_t(bytes[4]) << 8) | uint8_t(bytes[5]);
    for (size_t i = 0; i < tables; ++i) {
        if (bytes.compare(12 + 16 * i, 4, "cmap") == 0) bytes.replace(12 + 16 * i, 4, "xmap");
        if (bytes.compare(12 + 16 * i, 4, "post") == 0) bytes.replace(12 + 16 * i, 4, "xost");
    }
    files->AddFile("/nomap.ttf", bytes);
    auto font = MakeFont(UTF_8);
    ASSERT_FALSE(font->Load("nomap.ttf", 128, 24, false, false, false));
    CFont::CGlyph glyph;
    EXPECT_FALSE(font->GetGlyph(36, glyph)); // glyph 36 of the file
    EXPECT_GT(glyph.bitmapWidth, 0);
    EXPECT_TRUE(font->GetGlyph(0xFFFF, glyph));
}

TEST_F(FreeTypeFontTest, MissingCharactersDrawTheMissingGlyph) {
    auto font = MakeFont(UTF_8);
    ASSERT_FALSE(font->Load("fonts\\DejaVuSans.ttf", 128, 24, false, false, false));
    CFont::CGlyph glyph;
    const auto missing = GlyphRows(*font, 0x10FFFD, &glyph);
    EXPECT_GT(glyph.bitmapWidth, 0);
    EXPECT_EQ(GlyphRows(*font, 0xF0000), missing);
    EXPECT_NE(GlyphRows(*font, 'A'), missing);
}

} // namespace
