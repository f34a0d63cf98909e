/*
 * Checks CSystemFont against faces installed on the machine and found through the fontconfig
 * catalog. It covers which file a face name leads to, how the pixel size maps to the face's
 * metrics, blanks, made-up styles and vertical faces. ReadCellUnits reads a face's Windows ascent,
 * descent and em with FreeType to give expected sizes. FileOf and Glyph wrap catalog lookups and
 * glyph lookups in expectations. Load, GetGlyph and FindFamilyFile return false on success.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>

#include "FontTestSupport.h"
#include "core/TextEncoding.h"
#include "platform/fontconfig/FontconfigCatalog.h"
#include "text/SystemFont.h"

namespace {

const std::string kIpaMincho = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";
const std::string kIpaPGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";

// The Windows cell of a face file in font units, and its em.
struct CellUnits {
    int ascent = 0;
    int descent = 0;
    int em = 0;
};

// Returns all zeros if FreeType cannot start or the file cannot be opened. If the face has no OS/2
// table, ascent and descent stay 0 while em is still set. The face is released before the library.
CellUnits ReadCellUnits(const std::string& path) {
    CellUnits units;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return units;
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 != nullptr) {
            units.ascent = os2->usWinAscent;
            units.descent = os2->usWinDescent;
        }
        units.em = face->units_per_EM;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return units;
}

class SystemFontTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FONT_FILE(kDejaVuSans);
        REQUIRE_FONT_FILE(kIpaGothic);
        REQUIRE_FONT_FILE(kIpaMincho);
        REQUIRE_FONT_FILE(kIpaPGothic);
    }

    // kind is the charset of the face names and codes the font is given.
    std::unique_ptr<CSystemFont> MakeFont(CharsetKind kind) {
        auto font = std::make_unique<CSystemFont>(catalog);
        font->SetCharset(kind);
        return font;
    }

    // The file the catalog gives for an installed family.
    std::string FileOf(const std::string& family, bool bold = false) {
        // On a failed lookup, the expectation fails and the returned path is the location's
        // default.
        FontFileLocation location;
        EXPECT_FALSE(catalog->FindFamilyFile(family, bold, false, location)) << family;
        return location.path;
    }

    // Expects GetGlyph to succeed, prints the code in hex if it fails, and returns the glyph
    // either way.
    static CFont::CGlyph Glyph(CFont& font, uint32_t code) {
        CFont::CGlyph glyph;
        EXPECT_FALSE(font.GetGlyph(code, glyph)) << std::hex << code;
        return glyph;
    }

    std::shared_ptr<CFontconfigCatalog> catalog = std::make_shared<CFontconfigCatalog>();
};

// An absent family fails, names match regardless of case, and the bold flag picks the bold file.
TEST_F(SystemFontTest, InstalledFamiliesAreFoundByName) {
    FontFileLocation location;
    EXPECT_TRUE(catalog->FindFamilyFile("No Such Family Anywhere", false, false, location));
    EXPECT_NE(FileOf("DejaVu Sans").find("DejaVuSans.ttf"), std::string::npos);
    EXPECT_NE(FileOf("dejavu sans", true).find("DejaVuSans-Bold.ttf"), std::string::npos);
    // The localised family name of the IPA face finds it too.
    EXPECT_EQ(FileOf("IPAゴシック"), FileOf("IPAGothic"));
    // The catalog's Japanese face must hold a glyph for U+3042, checked with FreeType at the face
    // index the catalog gives.
    ASSERT_FALSE(catalog->FindJapaneseFile(false, false, false, location));
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, location.path.c_str(), location.faceIndex, &face), 0);
    EXPECT_NE(FT_Get_Char_Index(face, 0x3042), 0u) << location.path << " draws no Japanese";
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    auto font = MakeFont(SHIFT_JIS);
    ASSERT_FALSE(font->Load("DejaVu Sans", 128, 24, true, false, false));
    EXPECT_EQ(font->GetLocation().path, FileOf("DejaVu Sans", true));
}

// Each Windows name is given in Shift_JIS and must lead to the IPA family of its kind. Gothic and
// unknown names lead to IPAGothic, mincho and serif names to IPAMincho, and the proportional
// gothic to IPAPGothic. A leading '@' gives the same file with the font made vertical.
TEST_F(SystemFontTest, WindowsFacesFallBackToJapaneseFacesOfTheirKind) {
    struct Case {
        std::string utf8Name;
        std::string family;
    };
    const Case cases[] = {
        {"ＭＳ ゴシック", "IPAGothic"},  {"Nonexistent Face", "IPAGothic"}, {"ＭＳ 明朝", "IPAMincho"},
        {"MS Mincho", "IPAMincho"},      {"Some Serif", "IPAMincho"},       {"ＭＳ Ｐゴシック", "IPAPGothic"},
        {"@ＭＳ ゴシック", "IPAGothic"}, {"IPAGothic", "IPAGothic"},
    };
    for (const Case& c : cases) {
        auto font = MakeFont(SHIFT_JIS);
        ASSERT_FALSE(font->Load(Utf8ToSjis(c.utf8Name), 128, 24, false, false, false)) << c.utf8Name;
        EXPECT_EQ(font->GetLocation().path, FileOf(c.family)) << c.utf8Name;
        EXPECT_EQ(font->IsVertical(), c.utf8Name[0] == '@');
    }
    // Names arrive in the text's charset.
    auto euc = MakeFont(EUC_JP);
    ASSERT_FALSE(euc->Load(ConvertTextLenient("ＭＳ 明朝", TextEncoding::UTF_8, TextEncoding::EUC_JP), 128,
                           24, false, false, false));
    EXPECT_EQ(euc->GetLocation().path, FileOf("IPAMincho"));
}

// The pixel size is the Windows cell, ascent plus descent, as the Windows rasteriser sizes it;
// the em is smaller by the face's proportion.
TEST_F(SystemFontTest, SizeIsTheCellHeight) {
    // Suppose a face had a 1000-unit em and a 880 + 220 unit cell: 44 pixels would give 0.04
    // pixels a unit, an ascent near 35, and an em, and so a full-width advance, near 40.
    for (const std::string& family : {std::string("IPAGothic"), std::string("DejaVu Sans")}) {
        SCOPED_TRACE(family);
        const CellUnits units = ReadCellUnits(FileOf(family));
        // The cell must be taller than the em, or the test could not tell sizing by cell from
        // sizing by em.
        ASSERT_GT(units.ascent + units.descent, units.em);
        auto font = MakeFont(UTF_8);
        ASSERT_FALSE(font->Load(family, 128, 44, false, false, false));
        const double scale = 44.0 / (units.ascent + units.descent);
        EXPECT_NEAR(font->GetAscent(), units.ascent * scale, 1.0);
        // A full-width character advances by one em.
        const uint32_t wide = family == "IPAGothic" ? 0x3042 : 0x2003; // あ, the em space
        const CFont::CGlyph glyph = Glyph(*font, wide);
        EXPECT_NEAR(glyph.cellWidth, units.em * scale, 1.0);
        EXPECT_EQ(glyph.cellHeight, 44);
    }
}

// Loads IPAGothic through its Windows name, then checks line metrics within the 24-pixel cell, an
// inked あ with at least the ink of 20 full pixels, printable ASCII within its cells, and the
// blanks.
TEST_F(SystemFontTest, GlyphsAndBlanks) {
    auto font = MakeFont(SHIFT_JIS);
    ASSERT_FALSE(font->Load(Utf8ToSjis("ＭＳ ゴシック"), 128, 24, false, false, false));
    EXPECT_GT(font->GetUnderlinePosition(), font->GetAscent());
    EXPECT_LT(font->GetUnderlinePosition(), 24);
    EXPECT_GE(font->GetUnderlineSize(), 1);
    EXPECT_GT(font->GetStrikeoutPosition(), 0);
    EXPECT_LT(font->GetStrikeoutPosition(), font->GetAscent());

    CFont::CGlyph glyph = Glyph(*font, 0x82A0);
    EXPECT_EQ(glyph.cellHeight, 24);
    EXPECT_EQ(glyph.bytesPerPixel, 1);
    EXPECT_GT(InkSum(glyph), 255 * 20);
    ExpectInsideCell(glyph);
    for (uint32_t code = 0x21; code < 0x7F; ++code)
        ExpectInsideCell(Glyph(*font, code));

    // The space has no pixels and is the average width wide; the full-width space is twice that,
    // in Shift_JIS and, as U+3000, in UTF-8.
    glyph = Glyph(*font, 32);
    EXPECT_EQ(glyph.cellWidth, font->GetAverageWidth());
    EXPECT_EQ(glyph.pixels, nullptr);
    EXPECT_EQ(glyph.cellHeight, 24);
    EXPECT_EQ(Glyph(*font, 0x8140).cellWidth, 2 * font->GetAverageWidth());
    auto utf8 = MakeFont(UTF_8);
    ASSERT_FALSE(utf8->Load("IPAGothic", 128, 24, false, false, false));
    EXPECT_EQ(Glyph(*utf8, 0x3000).cellWidth, 2 * utf8->GetAverageWidth());
    EXPECT_EQ(Glyph(*utf8, 0x3000).bitmapWidth, 0);

    // A failed load leaves no face, even after an earlier success.
    auto orphan = std::make_unique<CSystemFont>(nullptr);
    // A font without a catalog finds no face.
    EXPECT_TRUE(orphan->Load("IPAGothic", 128, 24, false, false, false));
    // Size 0 fails, and afterwards glyph lookups fail even though this font loaded a face earlier.
    EXPECT_TRUE(font->Load("IPAGothic", 128, 0, false, false, false));
    EXPECT_TRUE(font->GetGlyph(0x82A0, glyph));
}

// Four IPAGothic fonts at 40 pixels, each with one of the flags set, or none.
TEST_F(SystemFontTest, StylesAreMadeUpWhereTheFaceLacksThemAndMonochromeHasTwoLevels) {
    auto regular = MakeFont(UTF_8);
    auto bold = MakeFont(UTF_8);
    auto italic = MakeFont(UTF_8);
    auto mono = MakeFont(UTF_8);
    ASSERT_FALSE(regular->Load("IPAGothic", 128, 40, false, false, false));
    ASSERT_FALSE(bold->Load("IPAGothic", 128, 40, true, false, false));
    ASSERT_FALSE(italic->Load("IPAGothic", 128, 40, false, true, false));
    ASSERT_FALSE(mono->Load("IPAGothic", 128, 40, false, false, true));
    const CFont::CGlyph plain = Glyph(*regular, 'l');
    const int plainWidth = plain.bitmapWidth;
    const int plainInk = InkSum(plain);
    // Bold widens l's bitmap and adds ink; italic, made up by slanting, widens it by more than 4
    // pixels.
    EXPECT_GT(Glyph(*bold, 'l').bitmapWidth, plainWidth);
    EXPECT_GT(InkSum(Glyph(*bold, 'l')), plainInk);
    EXPECT_GT(Glyph(*italic, 'l').bitmapWidth, plainWidth + 4);
    const CFont::CGlyph twoLevels = Glyph(*mono, 0x3042);
    for (const auto& row : Rows(twoLevels))
        for (uint8_t v : row)
            ASSERT_TRUE(v == 0 || v == 255) << int(v);
    EXPECT_GT(InkSum(twoLevels), 0);
}

// Turns a glyph's bitmap a quarter turn clockwise, as the layer turns a vertical line.
std::vector<std::vector<uint8_t>> TurnClockwise(const std::vector<std::vector<uint8_t>>& rows) {
    // Row y becomes column height - 1 - y: rows "abc" and "def" turn into "da", "eb" and "fc". An
    // empty input gives an empty result.
    const size_t height = rows.size();
    const size_t width = height > 0 ? rows[0].size() : 0;
    std::vector<std::vector<uint8_t>> out(width, std::vector<uint8_t>(height));
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x)
            out[x][height - 1 - y] = rows[y][x];
    return out;
}

// A vertical face gives full-width glyphs that turn back upright when turned clockwise, and
// half-width glyphs exactly as the horizontal face draws them.
TEST_F(SystemFontTest, VerticalFacesStandFullWidthCharactersUpright) {
    auto horizontal = MakeFont(SHIFT_JIS);
    auto vertical = MakeFont(SHIFT_JIS);
    ASSERT_FALSE(horizontal->Load(Utf8ToSjis("ＭＳ ゴシック"), 128, 32, false, false, false));
    ASSERT_FALSE(vertical->Load(Utf8ToSjis("@ＭＳ ゴシック"), 128, 32, false, false, false));
    ASSERT_TRUE(vertical->IsVertical());

    // あ: upright once the line is turned, in a square cell.
    CFont::CGlyph upright = Glyph(*horizontal, 0x82A0);
    const auto uprightRows = Rows(upright);
    CFont::CGlyph turned = Glyph(*vertical, 0x82A0);
    EXPECT_EQ(turned.cellWidth, 32);
    EXPECT_EQ(turned.cellHeight, 32);
    EXPECT_EQ(turned.bitmapWidth, upright.bitmapHeight);
    EXPECT_EQ(turned.bitmapHeight, upright.bitmapWidth);
    EXPECT_EQ(TurnClockwise(Rows(turned)), uprightRows);
    ExpectInsideCell(turned);

    // ぁ has a vertical form in the face (set towards the upper right): that form is drawn.
    EXPECT_NE(TurnClockwise(Rows(Glyph(*vertical, 0x829F))), Rows(Glyph(*horizontal, 0x829F)));

    // Half-width characters lie on their side, as in Windows' vertical faces.
    const auto letter = Rows(Glyph(*horizontal, 'A'));
    EXPECT_EQ(Rows(Glyph(*vertical, 'A')), letter);

    // The ideographic full stop takes the face's vertical form: upright in the vertical line,
    // it sits in the upper right of its cell rather than the lower left.
    turned = Glyph(*vertical, 0x8142);
    const auto seen = TurnClockwise(Rows(turned));
    // After a clockwise turn, the gap below the bitmap becomes the gap on its left, and the gap on
    // its left becomes the gap above it. These give where the ink is seen; 16 is half the 32-pixel
    // cell.
    const int seenLeft = turned.cellHeight - turned.top - turned.bitmapHeight;
    const int seenTop = turned.left;
    EXPECT_GT(seenLeft + int(seen.empty() ? 0 : seen[0].size()) / 2, 16) << "right half";
    EXPECT_LT(seenTop + int(seen.size()) / 2, 16) << "upper half";
    upright = Glyph(*horizontal, 0x8142);
    EXPECT_LT(upright.left + upright.bitmapWidth / 2, 16) << "horizontally: left half";
    EXPECT_GT(upright.top + upright.bitmapHeight / 2, 16) << "horizontally: lower half";
}

} // namespace
