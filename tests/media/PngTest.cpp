/*
 * Tests CPng against sample PNG files and hand-built byte strings; Load, Save, SaveWithComments
 * and ReadComments all return true on failure and false on success. Decoding is checked pixel by
 * pixel against per-file colour functions. It must fail on truncated or corrupt input, probe only
 * the header when given a null surface, and skip unrelated chunks in small reads. Saving is
 * checked by round-tripping, by unpacking the written IDAT stream by hand, by reading back text
 * chunks and by writing into buffers of various capacities, including a count-only buffer.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "media/Png.h"

namespace {

// The surface is returned even when decoding fails; failed takes Load's result, so it is true on
// failure.
SurfacePtr DecodePng(const std::string& bytes, bool& failed) {
    auto surface = std::make_shared<CSurface>();
    failed = CPng().Load(surface, MemoryFile(bytes));
    return surface;
}

// Each char is cast to uint8_t before shifting so that bytes above 127 do not sign-extend into the
// upper bits.
uint32_t ReadBig32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

// A chunk with its length and CRC.
std::string Chunk(const std::string& type, const std::string& data) {
    std::string out;
    // The length field is the data size alone, most significant byte first, so 13 data bytes give
    // 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(data.size() >> shift);
    out += type + data;
    // The CRC covers type and data but not the length, so headers built with it pass the CRC check
    // and only their field values can be rejected.
    const std::string crcInput = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(crcInput.data()), uInt(crcInput.size()));
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char(crc >> shift);
    return out;
}

// Copies buffer.size bytes, not the capacity, so the string is exactly the encoded file.
std::string Encoded(const PngWriteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data.get()), size_t(buffer.size));
}

// A surface whose every byte differs from its neighbours', so channel mix-ups show.
SurfacePtr Pattern(int format, int width, int height) {
    auto surface = std::make_shared<CSurface>();
    // Create returns false on success; every byte of each row up to the pitch is then overwritten.
    EXPECT_FALSE(surface->Create(width, height, format, 0));
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < surface->GetPitch(); ++i)
            surface->GetRow(y)[i] = uint8_t(i * 7 + y * 13 + i / 4);
    return surface;
}

struct DecodeCase {
    const char* file;
    int format;
    int width, height;
    // Gives the wanted colour at (x, y); tolerance is the largest per-channel difference allowed
    // at any pixel.
    std::function<Rgba(int, int)> expected;
    int tolerance;
};

Rgba Gray(int x, int y) {
    // The quadrants split at x = 48 and y = 32; only the bottom-right quadrant varies with x.
    const int v = y < 32 ? (x < 48 ? 54 : 182) : (x < 48 ? 18 : Ramp(x));
    return {v, v, v, 255};
}
Rgba GrayA(int x, int y) {
    Rgba p = Gray(x, y);
    p.a = QuadA(x, y).a;
    return p;
}
Rgba Posterised(int x, int y) {
    Rgba p = Quad(x, y);
    if (x >= 48 && y >= 32) {
        // The bottom-right ramp is cut to four levels by offset from x = 48; for example x = 60
        // gives i = 12, which falls in 8..23 and yields 85.
        const int i = x - 48, v = i < 8 ? 0 : i < 24 ? 85 : i < 40 ? 170 : 255;
        p = {v, v, v, 255};
    }
    return p;
}
// The bottom-left quadrant is expected fully transparent with the fixed colour 71, 112, 76; every
// other pixel follows QuadA.
Rgba QuantisedA(int x, int y) { return x < 48 && y >= 32 ? Rgba{71, 112, 76, 0} : QuadA(x, y); }
Rgba Adam7Small(int x, int y) {
    // In the 5 by 3 image, rows 0 and 1 are red then green, split at x = 2; row 2 is blue for x <
    // 2, then grays 0, 5 and 10.
    if (y < 2) return x < 2 ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
    const int v = (x - 2) * 5;
    return x < 2 ? Rgba{0, 0, 255, 255} : Rgba{v, v, v, 255};
}
// Integer division: x = 1 gives 4 and x = 63 gives 255.
Rgba Rule(int x, int) { return {255 * x / 63, 255 * x / 63, 255 * x / 63, 255}; }

class PngDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PngDecodeTest, GivesTheDocumentedPixels) {
    const DecodeCase& c = GetParam();
    bool failed = true;
    SurfacePtr surface = DecodePng(TestImageBytes(c.file), failed);
    ASSERT_FALSE(failed);
    ASSERT_EQ(surface->GetFormat(), c.format);
    ASSERT_EQ(surface->GetWidth(), c.width);
    ASSERT_EQ(surface->GetHeight(), c.height);
    int worst = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const Rgba got = RgbaAt(*surface, x, y), want = c.expected(x, y);
            worst = std::max(worst, MaxDifference(got, want));
            // Stops at the first pixel outside the tolerance and reports its coordinates with both
            // colours.
            ASSERT_LE(MaxDifference(got, want), c.tolerance)
                << "at " << x << "," << y << ": " << got << " != " << want;
        }
    // Exact files must decode exactly; the 16-bit file only rounds.
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngDecodeTest,
    ::testing::Values(DecodeCase{"png_rgb8.png", SURFACE_RGB32, 96, 64, Quad, 0},
                      DecodeCase{"png_text.png", SURFACE_RGB32, 96, 64, Quad, 0},
                      DecodeCase{"png_rgba8.png", SURFACE_ARGB32, 96, 64, QuadA, 0},
                      DecodeCase{"png_gray8.png", SURFACE_A8, 96, 64, Gray, 0},
                      DecodeCase{"png_graya8.png", SURFACE_ARGB32, 96, 64, GrayA, 0},
                      DecodeCase{"png_pal8.png", SURFACE_RGB32, 96, 64, Quad, 0},
                      DecodeCase{"png_pal4.png", SURFACE_RGB32, 96, 64, Posterised, 0},
                      DecodeCase{"png_pal_trns.png", SURFACE_ARGB32, 96, 64, QuadA, 0},
                      DecodeCase{"png_pal_trns_pngquant.png", SURFACE_ARGB32, 96, 64, QuantisedA, 0},
                      // 16-bit samples round(65535 i / 47) cut to 8 bits land within 1 of the 8-bit ramp.
                      DecodeCase{"png_rgba16.png", SURFACE_ARGB32, 96, 64, QuadA, 1},
                      DecodeCase{"png_adam7_rgba8.png", SURFACE_ARGB32, 96, 64, QuadA, 0},
                      DecodeCase{"png_adam7_5x3.png", SURFACE_RGB32, 5, 3, Adam7Small, 0},
                      DecodeCase{"rule_64x64.png", SURFACE_A8, 64, 64, Rule, 0}),
    [](const auto& info) {
        // The test name is the file name up to its first dot, e.g. png_rgb8.
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

TEST(PngTest, NullSurfaceProbesTheHeaderOnly) {
    CPng png;
    // With no surface, a PNG succeeds on its header alone, while a JPEG is refused; a null file
    // always fails.
    EXPECT_FALSE(png.Load(nullptr, MemoryFile(TestImageBytes("png_rgba16.png"))));
    EXPECT_TRUE(png.Load(nullptr, MemoryFile(TestImageBytes("jpeg_baseline.jpg"))));
    EXPECT_TRUE(png.Load(std::make_shared<CSurface>(), nullptr));
}

TEST(PngTest, TruncatedFilesFail) {
    for (const char* name : {"png_rgb8.png", "png_rgba8.png", "png_adam7_rgba8.png", "png_pal_trns.png",
                             "png_text.png", "png_gray8.png"}) {
        const std::string bytes = TestImageBytes(name);
        for (size_t cut : {size_t(0), size_t(4), size_t(8), size_t(16), size_t(33), size_t(60),
                           bytes.size() / 2, bytes.size() - 12, bytes.size() - 1}) {
            bool failed = false;
            DecodePng(bytes.substr(0, cut), failed);
            EXPECT_TRUE(failed) << name << " cut at " << cut;
        }
    }
}

TEST(PngTest, CorruptFilesFail) {
    const std::string good = TestImageBytes("png_rgb8.png");
    // This is the first IDAT type field; its data starts 4 bytes later.
    const size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);

    std::string badCrc = good;
    // Flips a byte 6 bytes into the compressed data, leaving the stored CRC stale.
    badCrc[idat + 10] ^= 0x55;

    // Header fields that libpng refuses, with valid CRCs so only the values are wrong.
    auto withHeader = [&](uint32_t width, uint32_t height, int depth, int colorType) {
        std::string ihdr;
        for (uint32_t v : {width, height})
            for (int shift = 24; shift >= 0; shift -= 8)
                ihdr += char(v >> shift);
        // The remaining 5 of the 13 IHDR bytes are depth, colour type, and zeros for compression,
        // filter and interlace.
        ihdr += {char(depth), char(colorType), 0, 0, 0};
        // 33 is where the original IHDR ends (8 signature + 4 length + 4 type + 13 data + 4 CRC),
        // so the rest of the file is kept unchanged.
        return good.substr(0, 8) + Chunk("IHDR", ihdr) + good.substr(33);
    };
    // Only the first 6 signature bytes are replaced; the remainder is a valid PNG.
    const std::string notPng = "GIF89a" + good.substr(6);

    for (const std::string& bytes :
         {badCrc, withHeader(20000, 64, 8, 2), withHeader(96, 16385, 8, 2), withHeader(0, 64, 8, 2),
          withHeader(96, 64, 3, 2), withHeader(96, 64, 8, 5), notPng}) {
        auto surface = std::make_shared<CSurface>();
        EXPECT_TRUE(CPng().Load(surface, MemoryFile(bytes)));
    }
    // Oversized images are refused before a surface is made for them.
    auto surface = std::make_shared<CSurface>();
    EXPECT_TRUE(CPng().Load(surface, MemoryFile(withHeader(20000, 20000, 8, 6))));
    // A null first row shows no pixel memory was allocated for the 20000 by 20000 image.
    EXPECT_EQ(surface->GetRow(0), nullptr);
}

// A file that remembers the largest read asked of it.
class CReadSizeFile : public CBytesFile {
public:
    using CBytesFile::CBytesFile;
    size_t Read(void* out, size_t count) override {
        // Records the request size before delegating, so even reads that hit the end of the data
        // are counted.
        largest = std::max(largest, count);
        return CBytesFile::Read(out, count);
    }
    size_t largest = 0;
};

// Chunks other than the image's own are skipped in small pieces, never read (or allocated)
// whole: a text chunk's length is whatever the file claims.
TEST(PngTest, SkipsOtherChunksUnread) {
    const std::string good = TestImageBytes("png_rgb8.png");
    // The chunk goes right after the IHDR, with keyword big, a NUL separator and 300000 bytes of
    // text.
    const std::string bytes = good.substr(0, 33) +
                              Chunk("tEXt", "big" + std::string(1, '\0') + std::string(300000, 'x')) +
                              good.substr(33);
    auto file = std::make_shared<CReadSizeFile>(bytes);
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(CPng().Load(surface, file));
    // A bottom-right pixel confirms the image after the skipped chunk still decodes.
    EXPECT_EQ(RgbaAt(*surface, 60, 40), Quad(60, 40));
    // A largest read under 64 KiB shows the 300000-byte chunk was never read in one call.
    EXPECT_LT(file->largest, 65536u);
}

TEST(PngTest, ReadCommentsCollectsTextChunks) {
    CPng png;
    PngComments comments;
    // A file with three text chunks yields all three keyword and text pairs; a PNG without text
    // yields none, and JPEG or empty input fail.
    EXPECT_FALSE(png.ReadComments(MemoryFile(TestImageBytes("png_text.png")), comments));
    EXPECT_EQ(comments, (PngComments{{"Author", "testdata gen.sh"},
                                     {"comment", "Test comment: quadrants red/lime/blue + gray ramp"},
                                     {"Title", "quad test"}}));

    comments.clear();
    EXPECT_FALSE(png.ReadComments(MemoryFile(TestImageBytes("png_rgb8.png")), comments));
    EXPECT_TRUE(comments.empty());

    EXPECT_TRUE(png.ReadComments(MemoryFile(TestImageBytes("jpeg_baseline.jpg")), comments));
    EXPECT_TRUE(png.ReadComments(MemoryFile(""), comments));
}

TEST(PngTest, ReadCommentsOfACutFileFailsKeepingWhatItRead) {
    const std::string bytes = TestImageBytes("png_text.png");
    // Cut inside the second tEXt chunk: the first one has been read.
    const size_t first = bytes.find("tEXt");
    // The search starts past the first type, so it finds the second tEXt.
    const size_t second = bytes.find("tEXt", first + 4);
    ASSERT_NE(second, std::string::npos);
    PngComments comments;
    // The cut lands 6 bytes into the second chunk's data; the first pair must still be kept.
    EXPECT_TRUE(CPng().ReadComments(MemoryFile(bytes.substr(0, second + 10)), comments));
    EXPECT_EQ(comments.size(), 1u);

    // A chunk that claims more bytes than the file has fails without reading them.
    std::string huge = bytes.substr(0, 8) + std::string("\x7f\xff\xff\xff", 4) + "tEXt" + "key";
    comments.clear();
    EXPECT_TRUE(CPng().ReadComments(MemoryFile(huge), comments));
    EXPECT_TRUE(comments.empty());
}

TEST(PngSaveTest, RoundTripsEveryFormat) {
    for (int format : {SURFACE_A8, SURFACE_RGB32, SURFACE_ARGB32}) {
        // 37 by 11 is an odd size, so rows that assume a width rounded up would show errors.
        SurfacePtr source = Pattern(format, 37, 11);
        PngWriteBuffer buffer;
        ASSERT_FALSE(CPng().Save(source, buffer, -1)) << format;
        bool failed = true;
        SurfacePtr decoded = DecodePng(Encoded(buffer), failed);
        ASSERT_FALSE(failed) << format;
        ASSERT_EQ(decoded->GetFormat(), format);
        ASSERT_EQ(decoded->GetWidth(), 37);
        ASSERT_EQ(decoded->GetHeight(), 11);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 37; ++x) {
                Rgba want = RgbaAt(*source, x, y);
                if (format == SURFACE_RGB32) want.a = 255; // the unused byte is not stored
                ASSERT_EQ(RgbaAt(*decoded, x, y), want) << format << " at " << x << "," << y;
            }
    }
}

// The file itself: colour type by format, unfiltered rows, colour bytes in R, G, B order.
TEST(PngSaveTest, WritesUnfilteredRowsInFileOrder) {
    struct Case {
        int format;
        int colorType;
        int channels;
    };
    // PNG colour types: 0 gray, 2 truecolour, 6 truecolour with alpha.
    for (const Case& c : {Case{SURFACE_A8, 0, 1}, Case{SURFACE_RGB32, 2, 3}, Case{SURFACE_ARGB32, 6, 4}}) {
        SurfacePtr source = Pattern(c.format, 9, 5);
        PngWriteBuffer buffer;
        ASSERT_FALSE(CPng().Save(source, buffer, 9));
        const std::string file = Encoded(buffer);
        // Offset 12 skips the 8-byte signature and the 4-byte length; width, height, depth, colour
        // type and interlace follow at 16, 20, 24, 25 and 28.
        ASSERT_EQ(file.substr(12, 4), "IHDR");
        EXPECT_EQ(ReadBig32(file, 16), 9u);
        EXPECT_EQ(ReadBig32(file, 20), 5u);
        EXPECT_EQ(file[24], 8);
        EXPECT_EQ(file[25], c.colorType);
        EXPECT_EQ(file[28], 0); // not interlaced

        std::string compressed;
        // Each chunk takes 12 bytes beyond its data; IDAT data is joined because one zlib stream
        // may span several chunks.
        for (size_t at = 8; at + 8 <= file.size();) {
            const uint32_t length = ReadBig32(file, at);
            if (file.compare(at + 4, 4, "IDAT") == 0) compressed += file.substr(at + 8, length);
            at += 12 + length;
        }
        // One filter byte plus the samples, e.g. 1 + 9 * 4 = 37 bytes per RGBA row.
        const size_t rowBytes = 1 + 9 * size_t(c.channels);
        std::string raw(rowBytes * 5, '\0');
        uLongf rawSize = uLongf(raw.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                             reinterpret_cast<const Bytef*>(compressed.data()), uLong(compressed.size())),
                  Z_OK);
        // An exact count shows the stream holds exactly five rows, no more and no fewer.
        ASSERT_EQ(rawSize, raw.size());
        for (int y = 0; y < 5; ++y) {
            const uint8_t* row = reinterpret_cast<const uint8_t*>(raw.data()) + size_t(y) * rowBytes;
            EXPECT_EQ(row[0], 0) << "filter of row " << y;
            for (int x = 0; x < 9; ++x) {
                const Rgba want = RgbaAt(*source, x, y);
                const uint8_t* p = row + 1 + x * c.channels;
                if (c.channels == 1) {
                    EXPECT_EQ(p[0], want.r);
                } else {
                    EXPECT_EQ((Rgba{p[0], p[1], p[2], static_cast<uint8_t>(c.channels == 4 ? p[3] : 255)}),
                              (Rgba{want.r, want.g, want.b, c.channels == 4 ? want.a : 255}));
                }
            }
        }
    }
}

TEST(PngSaveTest, CommentsBecomeTextChunks) {
    const PngComments comments = {{"Title", "page 3"}, {"Software", "orvante"}, {"empty", ""}};
    PngWriteBuffer buffer;
    ASSERT_FALSE(CPng().SaveWithComments(Pattern(SURFACE_ARGB32, 8, 8), buffer, -1, comments));
    PngComments read;
    EXPECT_FALSE(CPng().ReadComments(MemoryFile(Encoded(buffer)), read));
    // The empty text value must survive the round trip.
    EXPECT_EQ(read, comments);
    bool failed = true;
    DecodePng(Encoded(buffer), failed);
    EXPECT_FALSE(failed);

    // An empty keyword and an 80-byte keyword must both be refused; PNG keywords are 1 to 79
    // bytes.
    for (const std::string& keyword : {std::string(), std::string(80, 'k')}) {
        EXPECT_TRUE(CPng().SaveWithComments(Pattern(SURFACE_A8, 4, 4), buffer, -1, {{keyword, "text"}}))
            << keyword.size();
    }
}

TEST(PngSaveTest, BufferGrowsForAnyWriteAndCountsWithoutBytes) {
    SurfacePtr source = Pattern(SURFACE_ARGB32, 64, 48);
    PngWriteBuffer reference;
    ASSERT_FALSE(CPng().Save(source, reference, 0));
    // Level 0 stores the data uncompressed, so the file exceeds the 12288 raw pixel bytes.
    ASSERT_GT(reference.size, 64 * 48 * 4); // level 0 stores the rows

    // Capacity 1 is smaller than even the signature: the first write must grow past twice
    // the capacity. Capacity 1000 meets the stored rows in one write much larger than that.
    for (int capacity : {1, 1000}) {
        PngWriteBuffer small(capacity);
        ASSERT_FALSE(CPng().Save(source, small, 0)) << capacity;
        EXPECT_GE(small.capacity, small.size);
        // The output must not depend on the starting capacity.
        EXPECT_EQ(Encoded(small), Encoded(reference)) << capacity;
    }

    PngWriteBuffer counting(0);
    // A capacity of 0 leaves data null; Save then only counts bytes.
    ASSERT_EQ(counting.data, nullptr);
    ASSERT_FALSE(CPng().Save(source, counting, 0));
    EXPECT_EQ(counting.size, reference.size);
    EXPECT_EQ(counting.data, nullptr);

    // Saving again starts over at size 0.
    ASSERT_FALSE(CPng().Save(source, reference, 0));
    EXPECT_EQ(reference.size, counting.size);
}

TEST(PngSaveTest, RefusesSurfacesWithoutPixelsAndBadLevels) {
    PngWriteBuffer buffer;
    EXPECT_TRUE(CPng().Save(nullptr, buffer, -1));
    EXPECT_TRUE(CPng().Save(std::make_shared<CSurface>(), buffer, -1));
    auto invalid = std::make_shared<CSurface>();
    // Create refuses format 7 and returns true, leaving a surface with no pixels.
    EXPECT_TRUE(invalid->Create(4, 4, 7, 0));
    EXPECT_TRUE(CPng().Save(invalid, buffer, -1));
    // Compression level 12 is out of range.
    EXPECT_TRUE(CPng().Save(Pattern(SURFACE_A8, 4, 4), buffer, 12));
}

} // namespace
