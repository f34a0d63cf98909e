#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "media/Jpg.h"
#include "media/Png.h"
#include "support/JpegEncoder.h"

namespace {

// The decoder uses the fast integer DCT and replicates chroma, where the reference decodes
// used the accurate DCT: the fast DCT moves values by up to 4-5 levels, so pixels are compared
// with a tolerance of 6 against references decoded with replicated chroma (or none to replicate).
constexpr int kFastDctTolerance = 6;

const uint8_t* DataOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

SurfacePtr DecodeJpeg(const std::string& bytes, bool& failed) {
    auto surface = std::make_shared<CSurface>();
    failed = CJpg().LoadFromMemory(surface, DataOf(bytes), int(bytes.size()), nullptr, 0);
    return surface;
}

SurfacePtr DecodeReference(const std::string& name) {
    auto surface = std::make_shared<CSurface>();
    EXPECT_FALSE(CPng().Load(surface, MemoryFile(TestImageBytes("ref/" + name)))) << name;
    return surface;
}

// A baseline JPEG of the given size: every channel of a pixel takes value(x, y).
std::string EncodeLevelJpeg(int width, int height, bool gray, const std::function<int(int, int)>& value) {
    return ::EncodeJpeg(width, height, gray, 95, [&](int x, int y, int) { return uint8_t(value(x, y)); });
}

int Flat(int x, int y) { return x < 32 ? 40 : y < 16 ? 200 : 120; }

struct JpegCase {
    const char* file;
    const char* reference;
};

class JpgDecodeTest : public ::testing::TestWithParam<JpegCase> {};

TEST_P(JpgDecodeTest, MatchesTheReferenceDecode) {
    bool failed = true;
    SurfacePtr surface = DecodeJpeg(TestImageBytes(GetParam().file), failed);
    ASSERT_FALSE(failed);
    SurfacePtr reference = DecodeReference(GetParam().reference);
    const bool gray = reference->GetFormat() == SURFACE_A8;
    ASSERT_EQ(surface->GetFormat(), gray ? SURFACE_A8 : SURFACE_RGB32);
    ASSERT_EQ(surface->GetWidth(), reference->GetWidth());
    ASSERT_EQ(surface->GetHeight(), reference->GetHeight());
    for (int y = 0; y < surface->GetHeight(); ++y)
        for (int x = 0; x < surface->GetWidth(); ++x) {
            const Rgba got = RgbaAt(*surface, x, y), want = RgbaAt(*reference, x, y);
            ASSERT_EQ(got.a, 255) << x << "," << y; // the decoder's fourth byte
            ASSERT_LE(MaxDifference(got, want), kFastDctTolerance)
                << x << "," << y << ": " << got << " vs " << want;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, JpgDecodeTest,
                         ::testing::Values(JpegCase{"jpeg_baseline.jpg", "jpeg_baseline_nosmooth.png"},
                                           JpegCase{"jpeg_progressive.jpg", "jpeg_progressive_nosmooth.png"},
                                           JpegCase{"jpeg_420.jpg", "jpeg_420_nosmooth.png"},
                                           JpegCase{"jpeg_422.jpg", "jpeg_422_nosmooth.png"},
                                           JpegCase{"jpeg_444.jpg", "jpeg_444.png"},
                                           JpegCase{"jpeg_restart.jpg", "jpeg_restart_nosmooth.png"},
                                           JpegCase{"jpeg_odd_70x46.jpg", "jpeg_odd_70x46_nosmooth.png"},
                                           JpegCase{"jpeg_gray.jpg", "jpeg_gray.png"}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

// Chroma is replicated, not interpolated: next to the colour edges the result stays with the
// replicating reference and far from the interpolating one.
TEST(JpgTest, ChromaIsReplicatedNotInterpolated) {
    bool failed = true;
    SurfacePtr surface = DecodeJpeg(TestImageBytes("jpeg_baseline.jpg"), failed);
    ASSERT_FALSE(failed);
    SurfacePtr interpolated = DecodeReference("jpeg_baseline.png");
    int worst = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            worst = std::max(worst, MaxDifference(RgbaAt(*surface, x, y), RgbaAt(*interpolated, x, y)));
    EXPECT_GT(worst, 50);
}

// The centres of the red, lime and blue blocks, as documented for every colour file.
TEST(JpgTest, BlockCentresKeepTheirColours) {
    for (const char* name : {"jpeg_baseline.jpg", "jpeg_progressive.jpg", "jpeg_420.jpg", "jpeg_422.jpg",
                             "jpeg_444.jpg", "jpeg_restart.jpg"}) {
        bool failed = true;
        SurfacePtr surface = DecodeJpeg(TestImageBytes(name), failed);
        ASSERT_FALSE(failed) << name;
        EXPECT_LE(MaxDifference(RgbaAt(*surface, 16, 16), {254, 0, 0, 255}), kFastDctTolerance) << name;
        EXPECT_LE(MaxDifference(RgbaAt(*surface, 48, 16), {0, 255, 1, 255}), kFastDctTolerance) << name;
        EXPECT_LE(MaxDifference(RgbaAt(*surface, 80, 16), {0, 0, 254, 255}), kFastDctTolerance) << name;
    }
    bool failed = true;
    SurfacePtr gray = DecodeJpeg(TestImageBytes("jpeg_gray.jpg"), failed);
    ASSERT_FALSE(failed);
    EXPECT_NEAR(gray->GetPixel({16, 16}), 54, kFastDctTolerance);
    EXPECT_NEAR(gray->GetPixel({48, 16}), 182, kFastDctTolerance);
    EXPECT_NEAR(gray->GetPixel({80, 16}), 18, kFastDctTolerance);
}

TEST(JpgTest, LoadReadsTheWholeFile) {
    auto surface = std::make_shared<CSurface>();
    FilePtr file = MemoryFile(TestImageBytes("jpeg_odd_70x46.jpg"));
    file->Seek(100, 0); // the decoder starts from the beginning itself
    ASSERT_FALSE(CJpg().Load(surface, file));
    EXPECT_EQ(surface->GetWidth(), 70);
    EXPECT_EQ(surface->GetHeight(), 46);
    EXPECT_TRUE(CJpg().Load(nullptr, MemoryFile(TestImageBytes("jpeg_gray.jpg"))));
    EXPECT_TRUE(CJpg().Load(surface, nullptr));
    EXPECT_TRUE(CJpg().Load(surface, MemoryFile(TestImageBytes("png_rgb8.png"))));
}

TEST(JpgTest, AlphaImageFillsTheFourthByte) {
    const std::string colour = TestImageBytes("jpeg_baseline.jpg");
    const std::string alpha = EncodeLevelJpeg(96, 64, true, Flat);
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    ASSERT_FALSE(
        jpg.LoadFromMemory(surface, DataOf(colour), int(colour.size()), DataOf(alpha), int(alpha.size())));
    ASSERT_EQ(surface->GetFormat(), SURFACE_ARGB32);
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 96; x += 3)
            // Away from the value edges the 8x8 blocks are flat, which a JPEG keeps closely.
            if (x % 32 > 3 && x % 32 < 28 && y % 16 > 3 && y % 16 < 12) {
                EXPECT_NEAR(RgbaAt(*surface, x, y).a, Flat(x, y), 3) << x << "," << y;
            }
    EXPECT_LE(MaxDifference(RgbaAt(*surface, 16, 16), {254, 0, 0, 40}), kFastDctTolerance);

    // The same object decodes a smaller alpha image after a larger one (the scratch buffer
    // stays), and plain images in between.
    const std::string smallColour = EncodeLevelJpeg(20, 10, false, [](int x, int) { return x * 10; });
    const std::string smallAlpha = EncodeLevelJpeg(20, 10, true, [](int, int) { return 128; });
    ASSERT_FALSE(jpg.LoadFromMemory(surface, DataOf(colour), int(colour.size()), nullptr, 0));
    EXPECT_EQ(surface->GetFormat(), SURFACE_RGB32);
    ASSERT_FALSE(jpg.LoadFromMemory(surface, DataOf(smallColour), int(smallColour.size()), DataOf(smallAlpha),
                                    int(smallAlpha.size())));
    EXPECT_EQ(surface->GetWidth(), 20);
    EXPECT_NEAR(RgbaAt(*surface, 19, 9).a, 128, 2);
}

TEST(JpgTest, AlphaImageMustBeGrayAndOfTheSameSize) {
    const std::string colour = TestImageBytes("jpeg_baseline.jpg");
    const std::string gray = TestImageBytes("jpeg_gray.jpg");
    const std::string otherSize = EncodeLevelJpeg(95, 64, true, Flat);
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    // A colour alpha image, one of another size, a gray main image with alpha, broken alpha.
    EXPECT_TRUE(
        jpg.LoadFromMemory(surface, DataOf(colour), int(colour.size()), DataOf(colour), int(colour.size())));
    EXPECT_TRUE(jpg.LoadFromMemory(surface, DataOf(colour), int(colour.size()), DataOf(otherSize),
                                   int(otherSize.size())));
    EXPECT_TRUE(jpg.LoadFromMemory(surface, DataOf(gray), int(gray.size()), DataOf(gray), int(gray.size())));
    EXPECT_TRUE(jpg.LoadFromMemory(surface, DataOf(colour), int(colour.size()), DataOf(gray), 1));
    EXPECT_TRUE(
        jpg.LoadFromMemory(surface, DataOf(colour), int(colour.size()), DataOf(gray), int(gray.size()) / 2));
}

// The frame header's size fields, rewritten in place.
std::string WithFrameSize(std::string bytes, int width, int height) {
    const size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos) return bytes;
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width);
    return bytes;
}

TEST(JpgTest, AnAlphaImageOfAnotherSizeIsRefusedByItsHeaderAlone) {
    // A small gray JPEG whose frame header claims the largest size the decoder takes: its scan
    // runs out at once, and libjpeg would fill the remaining 268 million pixels with zeros.
    const std::string colour = TestImageBytes("jpeg_baseline.jpg");
    const std::string alpha =
        WithFrameSize(EncodeLevelJpeg(96, 64, true, Flat), kMaxImageSide, kMaxImageSide);
    ASSERT_NE(alpha, EncodeLevelJpeg(96, 64, true, Flat));
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    EXPECT_TRUE(
        jpg.LoadFromMemory(surface, DataOf(colour), int(colour.size()), DataOf(alpha), int(alpha.size())));
    EXPECT_EQ(surface->GetRow(0), nullptr);
    // Nothing of the alpha image was decoded: the scratch memory kept between frames is not
    // a quarter of a gigabyte.
    EXPECT_EQ(jpg.GetScratchBytes(), 0u);
    // A fitting alpha image after it decodes as before, into scratch memory of its own size.
    const std::string fitting = EncodeLevelJpeg(96, 64, true, Flat);
    ASSERT_FALSE(jpg.LoadFromMemory(surface, DataOf(colour), int(colour.size()), DataOf(fitting),
                                    int(fitting.size())));
    EXPECT_EQ(jpg.GetScratchBytes(), size_t(96 * 64));
    EXPECT_NEAR(RgbaAt(*surface, 16, 16).a, 40, 3);
}

TEST(JpgTest, RefusesDataThatIsNoJpegStart) {
    const std::string colour = TestImageBytes("jpeg_baseline.jpg");
    std::string endFirst = colour;
    endFirst[1] = char(0xD9);
    CJpg jpg;
    auto surface = std::make_shared<CSurface>();
    EXPECT_TRUE(jpg.LoadFromMemory(surface, DataOf(colour), 1, nullptr, 0));
    EXPECT_TRUE(jpg.LoadFromMemory(surface, DataOf(endFirst), int(endFirst.size()), nullptr, 0));
    EXPECT_TRUE(jpg.LoadFromMemory(surface, nullptr, 100, nullptr, 0));
    EXPECT_TRUE(jpg.LoadFromMemory(nullptr, DataOf(colour), int(colour.size()), nullptr, 0));
    EXPECT_EQ(surface->GetRow(0), nullptr); // nothing was decoded
}

TEST(JpgTest, TruncatedFilesFail) {
    for (const char* name : {"jpeg_baseline.jpg", "jpeg_progressive.jpg", "jpeg_gray.jpg", "jpeg_restart.jpg",
                             "jpeg_odd_70x46.jpg"}) {
        const std::string bytes = TestImageBytes(name);
        for (size_t cut : {size_t(2), size_t(20), size_t(160), size_t(400), bytes.size() / 2,
                           bytes.size() - 200, bytes.size() - 2, bytes.size() - 1}) {
            bool failed = false;
            DecodeJpeg(bytes.substr(0, cut), failed);
            EXPECT_TRUE(failed) << name << " cut at " << cut;
        }
    }
}

TEST(JpgTest, CorruptHeadersFailBeforeAllocating) {
    const std::string colour = TestImageBytes("jpeg_baseline.jpg");
    for (const auto& [width, height] : {std::pair{0, 64}, std::pair{96, 0}, std::pair{16385, 64},
                                        std::pair{96, 20000}, std::pair{65535, 65535}}) {
        auto surface = std::make_shared<CSurface>();
        const std::string bytes = WithFrameSize(colour, width, height);
        EXPECT_TRUE(CJpg().LoadFromMemory(surface, DataOf(bytes), int(bytes.size()), nullptr, 0))
            << width << "x" << height;
        EXPECT_EQ(surface->GetRow(0), nullptr) << width << "x" << height;
    }
}

} // namespace
