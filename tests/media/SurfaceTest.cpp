/*
 * Tests CSurface, the in-memory pixel buffer. An empty surface reports no pixels and ignores Fill,
 * Clear and ExtendEdges. Create lays rows out by format and returns true on failure. Pixels read
 * back as little-endian integers, and Fill and Clear write every pixel. PaddedSurface replaces the
 * allocated size, pitch and row access, so ExtendEdges can be checked on storage larger than the
 * image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "media/Surface.h"

namespace {

TEST(SurfaceTest, NewSurfaceHasNoPixels) {
    CSurface s;
    EXPECT_EQ(s.GetWidth(), 0);
    EXPECT_EQ(s.GetHeight(), 0);
    EXPECT_EQ(s.GetFormat(), SURFACE_ARGB32);
    EXPECT_EQ(s.GetFlags(), 0);
    EXPECT_EQ(s.GetRow(0), nullptr);
    // -1 means no pixels here, yet an all-ones ARGB32 pixel also reads as -1.
    EXPECT_EQ(s.GetPixel(TPoint<int>(0, 0)), -1);
    s.Fill(1); // nothing to do, no crash
    s.Clear();
    s.ExtendEdges();
}

TEST(SurfaceTest, LayoutFollowsTheFormat) {
    struct Case {
        int format, pitch, bytesPerPixel;
    };
    // Pitch is width times bytes per pixel with no row padding: 3 x 1 = 3 for A8, 3 x 4 = 12 for
    // the 32-bit formats.
    for (const Case c : {Case{SURFACE_A8, 3, 1}, Case{SURFACE_RGB32, 12, 4}, Case{SURFACE_ARGB32, 12, 4}}) {
        CSurface s;
        ASSERT_FALSE(s.Create(3, 2, c.format, SURFACE_RENDER_TARGET));
        EXPECT_EQ(s.GetPitch(), c.pitch);
        EXPECT_EQ(s.GetBytesPerPixel(), c.bytesPerPixel);
        EXPECT_EQ(s.GetRow(1) - s.GetRow(0), c.pitch);
        EXPECT_EQ(s.GetAllocatedWidth(), 3);
        EXPECT_EQ(s.GetAllocatedHeight(), 2);
        EXPECT_EQ(s.GetFlags(), SURFACE_RENDER_TARGET);
    }
    CSurface s;
    EXPECT_FALSE(s.Create(100, 50, SURFACE_RGB32, 0));
    // 100 x 50 pixels x 4 bytes = 20000.
    EXPECT_EQ(s.GetByteSize(), 20000);
}

TEST(SurfaceTest, InvalidFormatKeepsSizeButHasNoPixels) {
    CSurface s;
    EXPECT_FALSE(s.Create(4, 4, SURFACE_ARGB32, 0));
    // 7 is no known format: Create fails, yet width, height and format are kept while no rows
    // exist.
    EXPECT_TRUE(s.Create(5, 6, 7, 0));
    EXPECT_EQ(s.GetWidth(), 5);
    EXPECT_EQ(s.GetHeight(), 6);
    EXPECT_EQ(s.GetFormat(), 7);
    EXPECT_EQ(s.GetRow(0), nullptr);
    EXPECT_EQ(s.GetPixel(TPoint<int>(0, 0)), -1);
    // A negative width also makes Create fail.
    EXPECT_TRUE(CSurface().Create(-3, 2, -1, 0));
}

TEST(SurfaceTest, PixelsReadAsLittleEndianNumbers) {
    CSurface s;
    EXPECT_FALSE(s.Create(2, 2, SURFACE_ARGB32, 0));
    const uint8_t bytes[4] = {16, 32, 48, 64};
    std::memcpy(s.GetRow(1) + 4, bytes, 4);
    // Offset 4 in row 1 is pixel (1, 1); its bytes 16, 32, 48, 64 read lowest first.
    EXPECT_EQ(s.GetPixel(TPoint<int>(1, 1)), 64 * 16777216 + 48 * 65536 + 32 * 256 + 16);
    s.Fill(int(0xFFFFFFFFu)); // a white opaque pixel is the number -1 as an int, not "no pixels"
    EXPECT_EQ(uint32_t(s.GetPixel(TPoint<int>(0, 0))), 0xFFFFFFFFu);

    CSurface mask;
    EXPECT_FALSE(mask.Create(2, 1, SURFACE_A8, 0));
    mask.GetRow(0)[1] = 255;
    EXPECT_EQ(mask.GetPixel(TPoint<int>(1, 0)), 255);
}

TEST(SurfaceTest, FillAndClear) {
    CSurface mask;
    EXPECT_FALSE(mask.Create(3, 2, SURFACE_A8, 0));
    mask.Fill(0x12345678); // only the low byte counts
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(mask.GetPixel(TPoint<int>(x, y)), 0x78);
    }
    CSurface image;
    EXPECT_FALSE(image.Create(3, 2, SURFACE_ARGB32, 0));
    image.Fill(int(0x80FF1020u));
    // 0x80FF1020 is negative as an int, so the comparison is made on the unsigned value.
    EXPECT_EQ(uint32_t(image.GetPixel(TPoint<int>(2, 1))), 0x80FF1020u);
    image.Clear();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(image.GetPixel(TPoint<int>(x, y)), 0);
    }
}

// A surface whose storage is larger than its image, as a GPU texture is.
class PaddedSurface : public CSurface {
public:
    // Sets the image fields directly instead of calling Create; the zeroed storage makes untouched
    // bytes show as 0.
    PaddedSurface(int w, int h, int allocatedW, int allocatedH)
        : storage(size_t(allocatedW) * size_t(allocatedH), 0), allocatedW(allocatedW),
          allocatedH(allocatedH) {
        width = w;
        height = h;
        format = SURFACE_A8;
    }
    int GetAllocatedWidth() const override { return allocatedW; }
    int GetAllocatedHeight() const override { return allocatedH; }
    int GetPitch() const override { return allocatedW; }
    uint8_t* GetRow(int y) override { return storage.data() + size_t(y) * size_t(allocatedW); }
    std::vector<uint8_t> storage;
    int allocatedW, allocatedH;
};

TEST(SurfaceTest, ExtendEdgesCopiesTheLastColumnAndRowOnce) {
    // A 5 x 3 image in 8 x 4 storage: column 5 copies column 4, row 3 copies row 2 including that
    // extra column, and columns 6 and 7 stay 0.
    PaddedSurface s(5, 3, 8, 4);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            s.GetRow(y)[x] = uint8_t(10 * y + x + 1);
    }
    s.ExtendEdges();
    const uint8_t expected[4][8] = {{1, 2, 3, 4, 5, 5, 0, 0},
                                    {11, 12, 13, 14, 15, 15, 0, 0},
                                    {21, 22, 23, 24, 25, 25, 0, 0},
                                    {21, 22, 23, 24, 25, 25, 0, 0}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(s.GetRow(y)[x], expected[y][x]) << x << "," << y;
    }
    // An in-memory surface has no margin: nothing changes, nothing is written outside.
    CSurface plain;
    EXPECT_FALSE(plain.Create(2, 2, SURFACE_ARGB32, 0));
    plain.Fill(3);
    plain.ExtendEdges();
    EXPECT_EQ(plain.GetPixel(TPoint<int>(1, 1)), 3);
}

} // namespace
