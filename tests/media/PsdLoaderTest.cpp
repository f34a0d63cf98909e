#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFiles.h"
#include "media/Png.h"
#include "media/PsdLoader.h"

namespace {

std::string Big16(int v) { return {char(v >> 8), char(v)}; }
std::string Big32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// A document with empty colour-mode data, a small image-resource section and no layers,
// followed by the merged image data.
std::string BuildPsd(int channels, uint32_t width, uint32_t height, int compression, const std::string& image,
                     int depth = 8, int mode = 3) {
    std::string psd = "8BPS" + Big16(1) + std::string(6, '\0') + Big16(channels) + Big32(height) +
                      Big32(width) + Big16(depth) + Big16(mode);
    psd += Big32(0) + Big32(4) + "8BIM" + Big32(0);
    return psd + Big16(compression) + image;
}

// PackBits data: the row byte counts, then the rows, all in channel order.
std::string Packed(const std::vector<std::string>& rows) {
    std::string counts, data;
    for (const std::string& row : rows) {
        counts += Big16(int(row.size()));
        data += row;
    }
    return counts + data;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s += char(v);
    return s;
}

SurfacePtr DecodePsd(const std::string& bytes, bool& failed) {
    auto surface = std::make_shared<CSurface>();
    failed = CPsdLoader().Load(surface, MemoryFile(bytes));
    return surface;
}

// The documented un-matting of colours stored against white.
Rgba Unmatted(Rgba p) {
    if (p.a == 0 || p.a == 255) return p;
    auto channel = [&](int v) { return std::clamp(((v - 255) * 256) / p.a + 255, 0, 255); };
    return {channel(p.r), channel(p.g), channel(p.b), p.a};
}

class PsdFileTest : public ::testing::TestWithParam<const char*> {};

// The merged image equals the stored one (read from a lossless reference) after un-matting.
TEST_P(PsdFileTest, MergedImageIsTheStoredImageUnmatted) {
    const std::string name = GetParam();
    bool failed = true;
    SurfacePtr surface = DecodePsd(TestImageBytes(name + ".psd"), failed);
    ASSERT_FALSE(failed);
    auto stored = std::make_shared<CSurface>();
    ASSERT_FALSE(CPng().Load(stored, MemoryFile(TestImageBytes("ref/" + name + "_merged.png"))));
    ASSERT_EQ(surface->GetFormat(), SURFACE_ARGB32);
    ASSERT_EQ(surface->GetWidth(), 96);
    ASSERT_EQ(surface->GetHeight(), 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            ASSERT_EQ(RgbaAt(*surface, x, y), Unmatted(RgbaAt(*stored, x, y))) << x << "," << y;
    // Outside the overlay: red opaque, lime at half alpha (un-matted back to lime), blue transparent.
    EXPECT_EQ(RgbaAt(*surface, 10, 10), (Rgba{255, 0, 0, 255}));
    EXPECT_LE(MaxDifference(RgbaAt(*surface, 60, 5), {0, 255, 0, 128}), 1);
    EXPECT_EQ(RgbaAt(*surface, 10, 40).a, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PsdFileTest,
                         ::testing::Values("psd_im_rle", "psd_im_raw", "psd_gimp",
                                           "psd_gimp_hidden_opacity"));

TEST(PsdLoaderTest, ThreeChannelDocumentIsOpaque) {
    bool failed = true;
    SurfacePtr surface = DecodePsd(TestImageBytes("psd_im_flat_rgb.psd"), failed);
    ASSERT_FALSE(failed);
    ASSERT_EQ(surface->GetFormat(), SURFACE_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            ASSERT_EQ(RgbaAt(*surface, x, y), Quad(x, y)) << x << "," << y;
}

TEST(PsdLoaderTest, UnmattingTruncatesAndClamps) {
    // Five pixels, planes red, green, blue, alpha.
    const std::string planes = Bytes({255, 128, 0, 77, 250}) + Bytes({255, 128, 254, 77, 200}) +
                               Bytes({10, 20, 30, 40, 255}) + Bytes({128, 128, 1, 0, 200});
    bool failed = true;
    SurfacePtr surface = DecodePsd(BuildPsd(4, 5, 1, 0, planes), failed);
    ASSERT_FALSE(failed);
    EXPECT_EQ(RgbaAt(*surface, 0, 0), (Rgba{255, 255, 0, 128}));
    EXPECT_EQ(RgbaAt(*surface, 1, 0), (Rgba{1, 1, 0, 128}));
    EXPECT_EQ(RgbaAt(*surface, 2, 0), (Rgba{0, 0, 0, 1}));
    EXPECT_EQ(RgbaAt(*surface, 3, 0), (Rgba{77, 77, 40, 0}));
    // (250 - 255) * 256 / 200 = -6.4 truncates to -6; (200 - 255) * 256 / 200 = -70.4 to -70.
    EXPECT_EQ(RgbaAt(*surface, 4, 0), (Rgba{249, 185, 255, 200}));
}

TEST(PsdLoaderTest, AllTransparentDocumentLoadsOpaque) {
    const std::string planes = Bytes({10, 40}) + Bytes({20, 50}) + Bytes({30, 60}) + Bytes({0, 0});
    bool failed = true;
    SurfacePtr surface = DecodePsd(BuildPsd(4, 2, 1, 0, planes), failed);
    ASSERT_FALSE(failed);
    EXPECT_EQ(surface->GetFormat(), SURFACE_ARGB32);
    EXPECT_EQ(RgbaAt(*surface, 0, 0), (Rgba{10, 20, 30, 255}));
    EXPECT_EQ(RgbaAt(*surface, 1, 0), (Rgba{40, 50, 60, 255}));
}

// Well-formed runs, the no-op header 128, and malformed rows that overrun the row or their
// byte count: nothing lands outside the row, and what a row does not fill stays 0.
TEST(PsdLoaderTest, PackBitsStaysInsideRowsAndCounts) {
    const std::vector<std::string> rows = {
        Bytes({0x02, 1, 2, 3, 0xFD, 9}),                // red 0: literal 3, then a run of 4 cut to 3
        Bytes({0x80, 0x01, 5, 6, 0x80, 0xFE, 7, 0x80}), // red 1: no-ops around a literal and a run
        Bytes({0x07, 10, 11, 12, 13, 14, 15, 16, 17}),  // green 0: a literal of 8 cut to 6
        Bytes({}),                                      // green 1: no bytes
        Bytes({0x05, 20, 21}),                          // blue 0: a literal missing its bytes
        Bytes({0x81, 30}),                              // blue 1: a run of 128 cut to 6
    };
    bool failed = true;
    SurfacePtr surface = DecodePsd(BuildPsd(3, 6, 2, 1, Packed(rows)), failed);
    ASSERT_FALSE(failed);
    const std::vector<Rgba> expected = {{1, 10, 20, 255}, {2, 11, 21, 255}, {3, 12, 0, 255}, {9, 13, 0, 255},
                                        {9, 14, 0, 255},  {9, 15, 0, 255},  {5, 0, 30, 255}, {6, 0, 30, 255},
                                        {7, 0, 30, 255},  {7, 0, 30, 255},  {7, 0, 30, 255}, {0, 0, 30, 255}};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(RgbaAt(*surface, i % 6, i / 6), expected[size_t(i)]) << i;
}

TEST(PsdLoaderTest, RefusesWhatItCannotRead) {
    const std::string raw3x2 = std::string(18, '\x40');
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badSignature = BuildPsd(3, 3, 2, 0, raw3x2);
    badSignature[3] = 'X';
    const std::vector<Case> cases = {
        {"signature", badSignature},
        {"2 channels", BuildPsd(2, 3, 2, 0, raw3x2)},
        {"5 channels", BuildPsd(5, 3, 2, 0, raw3x2 + std::string(12, '\0'))},
        {"16-bit", BuildPsd(3, 3, 2, 0, raw3x2 + raw3x2, 16)},
        {"CMYK", BuildPsd(3, 3, 2, 0, raw3x2, 8, 4)},
        {"compression 2", BuildPsd(3, 3, 2, 2, raw3x2)},
        {"width 0", BuildPsd(3, 0, 2, 0, raw3x2)},
        {"height 16385", BuildPsd(3, 1, 16385, 0, std::string(3 * 16385, '\0'))},
        {"raw data short", BuildPsd(3, 3, 2, 0, raw3x2.substr(1))},
        {"huge raw", BuildPsd(3, 16384, 16384, 0, raw3x2)},
        {"huge packed", BuildPsd(4, 16384, 16384, 1, std::string(4 * 16384 * 2, '\0'))},
        {"counts beyond data",
         BuildPsd(3, 3, 2, 1, Big16(200) + std::string(10, '\0') + std::string(20, '\x01'))},
        {"sections beyond file", BuildPsd(3, 3, 2, 0, raw3x2).substr(0, 30)},
    };
    for (const Case& c : cases) {
        auto surface = std::make_shared<CSurface>();
        EXPECT_TRUE(CPsdLoader().Load(surface, MemoryFile(c.bytes))) << c.what;
        EXPECT_EQ(surface->GetRow(0), nullptr) << c.what; // refused before any pixels were made
    }
    EXPECT_TRUE(CPsdLoader().Load(nullptr, MemoryFile(BuildPsd(3, 3, 2, 0, raw3x2))));
    EXPECT_FALSE(CPsdLoader().Load(std::make_shared<CSurface>(), MemoryFile(BuildPsd(3, 3, 2, 0, raw3x2))));
}

TEST(PsdLoaderTest, TruncatedFilesFail) {
    for (const char* name : {"psd_im_rle.psd", "psd_im_raw.psd", "psd_gimp.psd", "psd_im_flat_rgb.psd"}) {
        const std::string bytes = TestImageBytes(name);
        for (size_t cut : {size_t(0), size_t(4), size_t(20), size_t(30), size_t(200), bytes.size() / 2,
                           bytes.size() - 100, bytes.size() - 1}) {
            bool failed = false;
            DecodePsd(bytes.substr(0, cut), failed);
            EXPECT_TRUE(failed) << name << " cut at " << cut;
        }
    }
}

} // namespace
