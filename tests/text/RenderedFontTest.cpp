/*
 * Builds ".rft" glyph files in memory and checks how CRenderedFont and CRenderedFontFile read
 * them. BuildRft writes the 4-byte magic, then one 8-byte entry (offset, then size, both
 * little-endian) for every code of the layout RangesOf gives, then each glyph's bytes; Png
 * supplies images whose pixel values can be predicted. Each test adds files named face_size.rft to
 * the in-memory folder and loads them by face and size. Load, Save, AddLoader, OpenGlyph and
 * GetGlyph report success with false and failure with true.
 */
#include <gtest/gtest.h>

#include <map>

#include "FontTestSupport.h"
#include "media/ImageLoaders.h"
#include "media/Png.h"
#include "text/RenderedFont.h"
#include "text/RenderedFontFile.h"

namespace {

// An inclusive range; every code in it has a table entry, whether or not a glyph is stored for it.
struct CodeRange {
    uint32_t start;
    uint32_t end;
};

// Returns the ranges in table order. "rft0" starts its third range at 0x8141 rather than 0x8140,
// and "rft3" puts code 0, the INI block, first. With utf8 set, "rft3" uses Unicode ranges that
// leave out 0x01-0x20, 0x7F and 0xD800-0xDFFF. Any other magic, unknown ones included, gets the
// Shift_JIS ranges unchanged.
std::vector<CodeRange> RangesOf(const std::string& magic, bool utf8) {
    const std::vector<CodeRange> sjis = {
        {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
    if (magic == "rft0")
        return {{0x21, 0x7E}, {0xA1, 0xDF}, {0x8141, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
    if (magic != "rft3") return sjis;
    if (utf8) return {{0, 0}, {0x21, 0x7E}, {0x80, 0xD7FF}, {0xE000, 0xFFFF}};
    std::vector<CodeRange> ranges = {{0, 0}};
    ranges.insert(ranges.end(), sjis.begin(), sjis.end());
    return ranges;
}

// Writes value lowest byte first over four existing bytes; nothing grows the string, so it must
// already reach at + 4.
void PutLittle32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

// A ".rft" file: the magic, an entry for every code of the layout, then the glyph bytes (an
// image, or the INI text as code 0 of "rft3") one after another.
std::string BuildRft(const std::string& magic, const std::map<uint32_t, std::string>& glyphs,
                     bool utf8 = false) {
    // One 8-byte entry per code: 13180 entries for "rft1" and "rft2", and 13181 for "rft3" with
    // Shift_JIS, so glyph data starts at 4 + 8 * entries.
    const auto ranges = RangesOf(magic, utf8);
    size_t entries = 0;
    for (const auto& range : ranges)
        entries += range.end - range.start + 1;
    std::string bytes = magic + std::string(8 * entries, '\0');
    // std::map visits codes in ascending order, so data is appended in code order, and each offset
    // is the file's length just before its data, magic included.
    for (const auto& [code, data] : glyphs) {
        // The index adds up the entries of every earlier range, then the code's place in its own.
        // For 0x41 in "rft1" that is 0x41 - 0x21 = 32, so its offset goes at 4 + 8 * 32 = 260 and
        // its size at 264. Each code passed in must lie in one of the ranges.
        size_t index = 0;
        for (const auto& range : ranges) {
            if (code >= range.start && code <= range.end) {
                index += code - range.start;
                break;
            }
            index += range.end - range.start + 1;
        }
        PutLittle32(bytes, 4 + 8 * index, uint32_t(bytes.size()));
        PutLittle32(bytes, 8 + 8 * index, uint32_t(data.size()));
        bytes += data;
    }
    return bytes;
}

// A PNG of w x h pixels whose bytes count up from `seed`: grey (8-bit after decoding) or with
// alpha (32-bit).
std::string Png(int w, int h, uint8_t seed, bool colour = false) {
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(surface->Create(w, h, colour ? SURFACE_ARGB32 : SURFACE_A8, 0));
    // Filling up to the pitch rather than the width sets every byte of a row, the padding and all
    // four bytes of each ARGB32 pixel included.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < surface->GetPitch(); ++x)
            surface->GetRow(y)[x] = uint8_t(seed + x + 3 * y);
    PngWriteBuffer buffer;
    EXPECT_FALSE(CPng().Save(surface, buffer, -1));
    return std::string(reinterpret_cast<const char*>(buffer.data.get()), size_t(buffer.size));
}

class RenderedFontTest : public MemoryGameFolder {
protected:
    void SetUp() override {
        MemoryGameFolder::SetUp();
        ClearRftCharsetCache(); // the tests reuse file names for different files
        EXPECT_FALSE(loaders->AddLoader(std::make_shared<CPng>()));
    }

    // The charset is that of the text whose codes GetGlyph receives, which may differ from the
    // file's.
    std::unique_ptr<CRenderedFont> MakeFont(CharsetKind kind) {
        auto font = std::make_unique<CRenderedFont>(factory, loaders);
        font->SetCharset(kind);
        return font;
    }

    std::shared_ptr<CFileFactory> factory = std::make_shared<CFileFactory>();
    std::shared_ptr<CImageLoaders> loaders = std::make_shared<CImageLoaders>(factory);
};

// A failed Load keeps what was loaded before: after "F" at 25 and "G" fail, the size and file name
// are still those of F_24.rft.
TEST_F(RenderedFontTest, FileIsNamedAfterFaceAndSizeAndGlyphsAreTheirCells) {
    files->AddFile("/F_24.rft", BuildRft("rft1", {{0x41, Png(20, 30, 7)}}));
    auto font = MakeFont(SHIFT_JIS);
    CFont::CGlyph glyph;
    EXPECT_TRUE(font->GetGlyph(0x41, glyph)) << "nothing loaded";
    ASSERT_FALSE(font->Load("F", 128, 24, false, false, false));
    EXPECT_EQ(font->GetLoadedFileName(), "F_24.rft");
    // 280 is 0x118, whose low byte 0x18 is 24, so F_24.rft is opened again; the three flags do not
    // change the file either.
    EXPECT_FALSE(font->Load("F", 128, 280, true, true, true)); // low 8 bits: the same file
    EXPECT_TRUE(font->Load("F", 128, 25, false, false, false));
    EXPECT_TRUE(font->Load("G", 128, 24, false, false, false));
    EXPECT_EQ(font->GetSize(), 24);
    EXPECT_EQ(font->GetLoadedFileName(), "F_24.rft");

    // The cell is the decoded image with no offset, 20 by 30 at size 24, one byte per pixel with a
    // 20-byte pitch.
    ASSERT_FALSE(font->GetGlyph(0x41, glyph));
    EXPECT_EQ(glyph.cellWidth, 20);
    EXPECT_EQ(glyph.bitmapWidth, 20);
    EXPECT_EQ(glyph.cellHeight, 30); // the image's height, whatever the size
    EXPECT_EQ(glyph.bitmapHeight, 30);
    EXPECT_EQ(glyph.left, 0);
    EXPECT_EQ(glyph.top, 0);
    EXPECT_EQ(glyph.bytesPerPixel, 1);
    EXPECT_EQ(glyph.pitch, 20);
    EXPECT_EQ(glyph.pixels[0], 7);
    // Pixel (5, 2) holds seed + 5 + 3 * 2 = 18, which shows the rows are read at the image's
    // pitch.
    EXPECT_EQ(glyph.pixels[2 * 20 + 5], uint8_t(7 + 5 + 6));
    EXPECT_EQ(font->GetUnderlineSize(), 0);
}

// Each entry written only at the byte the layout puts it: the reader must look exactly there.
TEST_F(RenderedFontTest, EntriesLieWhereTheCodeRangesPutThem) {
    struct Case {
        const char* magic;
        uint32_t code;
        size_t entry;
    };
    // 0x8140 in "rft1" follows the 94 codes of 0x21-0x7E and the 63 of 0xA1-0xDF, so it is entry
    // 157, at byte 4 + 8 * 157 = 1260. 0x41 is entry 32, at byte 260, in each Shift_JIS layout,
    // and entry 33, at byte 268, in "rft3", where code 0 comes first.
    for (const Case& c : {Case{"rft1", 0x8140, 1260}, Case{"rft0", 0x41, 260}, Case{"rft1", 0x41, 260},
                          Case{"rft2", 0x41, 260}, Case{"rft3", 0x41, 268}}) {
        SCOPED_TRACE(std::string(c.magic) + " " + std::to_string(c.code));
        ClearRftCharsetCache();
        // 13181 entries are enough for the largest table, so the image lies past the table of
        // every layout.
        std::string bytes = std::string(c.magic) + std::string(8 * 13181, '\0');
        const std::string image = Png(5, 6, 1);
        PutLittle32(bytes, c.entry, uint32_t(bytes.size()));
        PutLittle32(bytes, c.entry + 4, uint32_t(image.size()));
        bytes += image;
        if (std::string(c.magic) == "rft3") {
            const std::string ini = "[FONT]\n";
            PutLittle32(bytes, 4, uint32_t(bytes.size()));
            PutLittle32(bytes, 8, uint32_t(ini.size()));
            bytes += ini;
        }
        files->AddFile("/E_24.rft", bytes);
        CRenderedFontFile file(factory);
        ASSERT_FALSE(file.OpenGlyph("E_24.rft", c.code));
        EXPECT_EQ(file.GetSize(), int64_t(image.size()));
        auto font = MakeFont(SHIFT_JIS);
        ASSERT_FALSE(font->Load("E", 128, 24, false, false, false));
        CFont::CGlyph glyph;
        ASSERT_FALSE(font->GetGlyph(c.code, glyph));
        EXPECT_EQ(glyph.cellWidth, 5);
    }
}

TEST_F(RenderedFontTest, BlanksAndCodesWithoutGlyphs) {
    files->AddFile("/Z_24.rft", BuildRft("rft0", {{0x41, Png(12, 24, 0)}, {0x8141, ""}}));
    files->AddFile("/Z_25.rft", BuildRft("rft0", {{0x41, Png(12, 24, 0)}}));
    files->AddFile("/O_24.rft", BuildRft("rft1", {{0x8140, Png(24, 24, 0)}}));
    auto font = MakeFont(SHIFT_JIS);
    CFont::CGlyph glyph;
    // The space has no entry in any range and gets a blank cell: no pixels, zero bytes per pixel,
    // and as tall as the size. It is 13 wide at size 25 and 12 at size 24, so its width follows
    // the size and not Z_25's 12-wide glyph.
    ASSERT_FALSE(font->Load("Z", 128, 25, false, false, false));
    ASSERT_FALSE(font->GetGlyph(32, glyph));
    EXPECT_EQ(glyph.cellWidth, 13);
    EXPECT_EQ(glyph.cellHeight, 25);
    EXPECT_EQ(glyph.pixels, nullptr);
    EXPECT_EQ(glyph.bytesPerPixel, 0);
    ASSERT_FALSE(font->Load("Z", 128, 24, false, false, false));
    ASSERT_FALSE(font->GetGlyph(32, glyph));
    EXPECT_EQ(glyph.cellWidth, 12);
    // "rft0" has no entry for 0x8140: the full-width space.
    ASSERT_FALSE(font->GetGlyph(0x8140, glyph));
    // The full-width space gets a blank cell as wide as the size, with no bitmap.
    EXPECT_EQ(glyph.cellWidth, 24);
    EXPECT_EQ(glyph.bitmapWidth, 0);
    EXPECT_TRUE(font->GetGlyph(0x8141, glyph)) << "an entry of size 0 is no image";
    EXPECT_TRUE(font->GetGlyph(0x7F, glyph)) << "outside every range";
    EXPECT_TRUE(font->GetGlyph(0x82A0, glyph)) << "an entry without bytes";

    // "rft1" has one, and draws it.
    ASSERT_FALSE(font->Load("O", 128, 24, false, false, false));
    ASSERT_FALSE(font->GetGlyph(0x8140, glyph));
    EXPECT_EQ(glyph.bitmapWidth, 24);
}

// An "rft3" INI block gives the line metrics, and only "CHARSET=UTF-8", matched with case, selects
// the Unicode layout.
TEST_F(RenderedFontTest, Rft3CarriesMetricsAndChoosesItsLayout) {
    const std::string ini =
        "[FONT]\nSTRIKEOUT_SIZE=2\nSTRIKEOUT_POSITION=11\nUNDERSCORE_SIZE=3\nUNDERSCORE_POSITION=21\n";
    files->AddFile("/S_24.rft", BuildRft("rft3", {{0, ini}, {0x82A0, Png(10, 24, 0)}}));
    files->AddFile(
        "/U_24.rft",
        BuildRft("rft3", {{0, "[FONT]\nCHARSET=UTF-8\n"}, {0x3042, Png(11, 24, 0)}, {0xFFFF, Png(3, 3, 0)}},
                 true));
    files->AddFile("/L_24.rft", BuildRft("rft3", {{0, "[FONT]\nCHARSET=utf-8\n"}, {0x82A0, Png(12, 24, 0)}}));

    auto sjis = MakeFont(SHIFT_JIS);
    CFont::CGlyph glyph;
    ASSERT_FALSE(sjis->Load("S", 128, 24, false, false, false));
    EXPECT_EQ(sjis->GetStrikeoutSize(), 2);
    EXPECT_EQ(sjis->GetStrikeoutPosition(), 11);
    EXPECT_EQ(sjis->GetUnderlineSize(), 3);
    EXPECT_EQ(sjis->GetUnderlinePosition(), 21);
    EXPECT_FALSE(sjis->IsColor());
    ASSERT_FALSE(sjis->GetGlyph(0x82A0, glyph));
    EXPECT_EQ(glyph.cellWidth, 10);
    EXPECT_TRUE(sjis->GetGlyph(0, glyph)) << "the INI block is no glyph";

    auto utf8 = MakeFont(UTF_8);
    ASSERT_FALSE(utf8->Load("U", 128, 24, false, false, false));
    ASSERT_FALSE(utf8->GetGlyph(0x3042, glyph));
    EXPECT_EQ(glyph.cellWidth, 11);
    ASSERT_FALSE(utf8->GetGlyph(0xFFFF, glyph));
    EXPECT_EQ(glyph.cellWidth, 3);
    EXPECT_TRUE(utf8->GetGlyph(0xD800, glyph)) << "surrogates have no entries";
    EXPECT_TRUE(utf8->GetGlyph(0x1F600, glyph)) << "beyond U+FFFF there are no entries";

    // "utf-8" is not "UTF-8": the Shift_JIS layout.
    ASSERT_FALSE(sjis->Load("L", 128, 24, false, false, false));
    ASSERT_FALSE(sjis->GetGlyph(0x82A0, glyph));
    EXPECT_EQ(glyph.cellWidth, 12);
}

// Codes are converted from the text's charset to the file's. U+3042 from UTF-8 text finds 0x82A0
// in a Shift_JIS file, 0x82A0 finds U+3042 in a UTF-8 file, and EUC-JP 0xA4A2 finds 0x82A0.
TEST_F(RenderedFontTest, TextAndFileMayUseDifferentCharsets) {
    files->AddFile("/S_24.rft", BuildRft("rft1", {{0x82A0, Png(10, 24, 0)}}));
    files->AddFile("/U_24.rft",
                   BuildRft("rft3", {{0, "[FONT]\nCHARSET=UTF-8\n"}, {0x3042, Png(11, 24, 0)}}, true));
    CFont::CGlyph glyph;
    auto utf8 = MakeFont(UTF_8);
    ASSERT_FALSE(utf8->Load("S", 128, 24, false, false, false));
    ASSERT_FALSE(utf8->GetGlyph(0x3042, glyph));
    EXPECT_EQ(glyph.cellWidth, 10);
    auto sjis = MakeFont(SHIFT_JIS);
    ASSERT_FALSE(sjis->Load("U", 128, 24, false, false, false));
    ASSERT_FALSE(sjis->GetGlyph(0x82A0, glyph));
    EXPECT_EQ(glyph.cellWidth, 11);
    auto euc = MakeFont(EUC_JP);
    ASSERT_FALSE(euc->Load("S", 128, 24, false, false, false));
    ASSERT_FALSE(euc->GetGlyph(0xA4A2, glyph));
    EXPECT_EQ(glyph.cellWidth, 10);
}

// The layout of the pixels comes from the decoded image: a file's colour flag that does not
// match its images must not make the renderer read rows of the wrong length.
TEST_F(RenderedFontTest, PixelLayoutComesFromTheDecodedImage) {
    // C_24 is an "rft2" file, which counts as colour, yet holds a grey 0x41. G_24 is an "rft1"
    // file holding a 32-bit image, and T_24 sets COLOR_32 over a grey image.
    files->AddFile("/C_24.rft", BuildRft("rft2", {{0x41, Png(9, 24, 0)}, {0x42, Png(9, 24, 0, true)}}));
    files->AddFile("/G_24.rft", BuildRft("rft1", {{0x41, Png(9, 24, 0, true)}}));
    files->AddFile("/T_24.rft", BuildRft("rft3", {{0, "[FONT]\nCOLOR_32=1\n"}, {0x41, Png(9, 24, 0)}}));
    CFont::CGlyph glyph;
    auto font = MakeFont(SHIFT_JIS);
    ASSERT_FALSE(font->Load("C", 128, 24, false, false, false));
    EXPECT_TRUE(font->IsColor());
    ASSERT_FALSE(font->GetGlyph(0x41, glyph));
    // Bytes per pixel and pitch follow each image: 9 bytes a row for grey, and 9 * 4 = 36 for
    // 32-bit.
    EXPECT_EQ(glyph.bytesPerPixel, 1);
    EXPECT_EQ(glyph.pitch, 9);
    ASSERT_FALSE(font->GetGlyph(0x42, glyph));
    EXPECT_EQ(glyph.bytesPerPixel, 4);
    EXPECT_EQ(glyph.pitch, 36);
    ASSERT_FALSE(font->Load("G", 128, 24, false, false, false));
    EXPECT_FALSE(font->IsColor());
    ASSERT_FALSE(font->GetGlyph(0x41, glyph));
    EXPECT_EQ(glyph.bytesPerPixel, 4);
    EXPECT_EQ(glyph.pitch, 36);
    ASSERT_FALSE(font->Load("T", 128, 24, false, false, false));
    EXPECT_TRUE(font->IsColor());
    ASSERT_FALSE(font->GetGlyph(0x41, glyph));
    EXPECT_EQ(glyph.bytesPerPixel, 1);
}

// Each damaged file must either fail to load or fail for 0x41; 0x42 never has an entry and must
// fail either way.
TEST_F(RenderedFontTest, DamagedFilesFailCleanly) {
    const std::string image = Png(8, 8, 0);
    const std::string good = BuildRft("rft1", {{0x41, image}});
    std::string beyondEnd = good;
    // Byte 264 is the size of 0x41's entry; one byte more runs past the file's end.
    PutLittle32(beyondEnd, 260 + 4, uint32_t(image.size() + 1));
    std::string hugeIni = BuildRft("rft3", {{0, "[FONT]\n"}, {0x41, image}});
    // Byte 8 is the size of the code-0 INI entry; added to its non-zero offset, 0xFFFFFFFF no
    // longer fits in 32 bits.
    PutLittle32(hugeIni, 8, 0xFFFFFFFFu);
    std::string farIni = BuildRft("rft3", {{0, "[FONT]\n"}, {0x41, image}});
    PutLittle32(farIni, 4, 0xFFFFFFF0u);
    std::string brokenImage = good;
    // The last 10 bytes go and the entry shrinks to match, so the bytes lie within the file but no
    // longer form a whole PNG.
    brokenImage.resize(brokenImage.size() - 10);
    PutLittle32(brokenImage, 264, uint32_t(image.size() - 10));

    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"magic only", "rft1"},
        {"cut in the table", good.substr(0, 200)},
        {"cut before the entry's end", good.substr(0, 264)},
        {"unknown magic", "rft9" + good.substr(4)},
        {"magic in capitals", "RFT1" + good.substr(4)},
        {"entry beyond the end", beyondEnd},
        {"huge INI block", hugeIni},
        {"INI block beyond the end", farIni},
        {"glyph image cut short", brokenImage},
        {"glyph is not an image", BuildRft("rft1", {{0x41, std::string(100, 'x')}})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        ClearRftCharsetCache();
        files->AddFile("/D_24.rft", bytes);
        auto font = MakeFont(SHIFT_JIS);
        CFont::CGlyph glyph;
        if (!font->Load("D", 128, 24, false, false, false)) {
            EXPECT_TRUE(font->GetGlyph(0x41, glyph));
        }
        EXPECT_TRUE(font->GetGlyph(0x42, glyph));
    }
}

// OpenGlyph narrows the file to one glyph's bytes, and Read, Seek, Tell and Clone then work inside
// them. Open on a whole file fails and leaves the size at -1.
TEST_F(RenderedFontTest, GlyphFileIsAWindowOnTheFile) {
    const std::string image = Png(4, 4, 0);
    files->AddFile("/W_24.rft", BuildRft("rft2", {{0x30, "0123456789"}, {0x41, image}}));
    files->AddFile("/V_24.rft", BuildRft("rft0", {{0x41, image}}));
    CRenderedFontFile file(factory);
    EXPECT_TRUE(file.Open("W_24.rft"));
    EXPECT_EQ(file.GetSize(), -1);
    ASSERT_FALSE(file.OpenGlyph("W_24", 0x30)); // ".rft" is added when the name alone is missing
    // W_24 is an "rft2" file and reports version 1 with colour glyphs; "rft0" below reports
    // version 0 without them.
    EXPECT_EQ(file.GetFormatVersion(), 1);
    EXPECT_TRUE(file.HasColorGlyphs());
    EXPECT_EQ(file.GetSize(), 10);
    EXPECT_EQ(file.Tell(), 0);

    char buffer[64] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    // Whence 0, 1 and 2 count from the glyph's start, the position and the glyph's end. After all
    // 10 bytes are read, -4 from the position gives 6, and a 2-byte read leaves it at 8.
    EXPECT_EQ(file.Seek(-4, 1), 0);
    EXPECT_EQ(file.Read(buffer, 2), 2u);
    EXPECT_EQ(std::string(buffer, 2), "67");
    // Seeking outside the glyph fails and leaves the position alone.
    EXPECT_EQ(file.Seek(-1, 0), -1);
    EXPECT_EQ(file.Seek(1, 2), -1);
    EXPECT_EQ(file.Seek(5, 1), -1);
    // -1 from the start, 1 past the end and 8 + 5 = 13 all lie outside the 10 bytes.
    EXPECT_EQ(file.Tell(), 8);
    EXPECT_EQ(file.Seek(-10, 2), 0);
    EXPECT_EQ(file.Tell(), 0);

    // Clone(true) keeps the glyph window; the copy from Clone(false) has none, so its size is -1.
    auto copy = file.Clone(true);
    EXPECT_EQ(copy->GetSize(), 10);
    EXPECT_EQ(copy->Read(buffer, 3), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_EQ(file.Clone(false)->GetSize(), -1);

    // After Close, Tell gives -1 and reads return nothing, while the copy still works and stands
    // at 3 after its 3-byte read.
    EXPECT_EQ(file.Close(), 0);
    EXPECT_EQ(file.Tell(), -1);
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0u);
    EXPECT_EQ(copy->Tell(), 3) << "the copy keeps the file";

    ASSERT_FALSE(file.OpenGlyph("V_24.rft", 0x41));
    EXPECT_EQ(file.GetFormatVersion(), 0);
    EXPECT_FALSE(file.HasColorGlyphs());
    // "rft0" has no entry for the full-width space, so opening that glyph fails, as does opening a
    // file that is absent.
    EXPECT_TRUE(file.OpenGlyph("V_24.rft", 0x8140));
    EXPECT_TRUE(file.OpenGlyph("missing.rft", 0x41));
}

} // namespace
