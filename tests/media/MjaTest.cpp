/*
 * Tests the CMja video player on a clock the fixture sets by hand. Each video is built in memory:
 * an 8-byte header ("MJA", a flags byte, a 32-bit little-endian rate), then one record per frame
 * holding a 32-bit size and the JPEG bytes, and with flags 1 a second record holding a gray alpha
 * JPEG. Every test frame is one flat colour, so the frame shown is read back from a single pixel.
 * The tests check when each frame is shown relative to the first Update, finishing and looping,
 * alpha taken from the gray JPEG, extreme rates, records that are cut or oversized, frames that
 * fail to decode, and opens that fail.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ImageFiles.h"
#include "core/Clock.h"
#include "media/Jpg.h"
#include "media/video/Mja.h"
#include "support/JpegEncoder.h"

namespace {

// A baseline JPEG: colour (r, g, b) or, with gray, the red channel alone.
std::string EncodeRgbJpeg(int width, int height, bool gray, const std::function<Rgba(int, int)>& pixel) {
    // EncodeJpeg asks for each pixel and channel; channel 0 gives red, 1 green and any other blue.
    return ::EncodeJpeg(width, height, gray, 95, [&](int x, int y, int channel) {
        const Rgba p = pixel(x, y);
        return uint8_t(channel == 0 ? p.r : channel == 1 ? p.g : p.b);
    });
}

// Frame k of the test videos is one flat colour, far enough from its neighbours' to tell them
// apart after JPEG rounding.
Rgba FrameColour(int k) { return {10 * k, 250 - 10 * k, 60, 255}; }
// A 16x16 frame, so the pixel that ShownFrame samples at (8, 8) lies inside it.
std::string FrameJpeg(int k) {
    return EncodeRgbJpeg(16, 16, false, [k](int, int) { return FrameColour(k); });
}

// Little-endian: 0x01020304 becomes the bytes 04 03 02 01.
std::string U32(uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// Three signature bytes, the flags byte, then the rate: eight bytes, so a cut at 6 falls inside
// the rate.
std::string Header(uint32_t fps, uint8_t flags = 0) { return std::string("MJA") + char(flags) + U32(fps); }

// One frame record: size and colour JPEG, and with an alpha JPEG its size and bytes too.
std::string FrameRecord(const std::string& jpeg) { return U32(uint32_t(jpeg.size())) + jpeg; }
// The alpha record follows its colour record directly, each with its own size.
std::string FrameRecord(const std::string& jpeg, const std::string& alpha) {
    return FrameRecord(jpeg) + FrameRecord(alpha);
}

// No flags, so no alpha records; record k shows FrameColour(k).
std::string Video(uint32_t fps, int frameCount) {
    std::string bytes = Header(fps);
    for (int k = 0; k < frameCount; ++k)
        bytes += FrameRecord(FrameJpeg(k));
    return bytes;
}

// The frame whose colour the target shows (whatever its alpha), or -1.
int ShownFrame(ISurface& surface) {
    // Alpha is forced to 255 so that frames with alpha are matched on colour alone.
    Rgba shown = RgbaAt(surface, 8, 8);
    shown.a = 255;
    // Neighbouring frames differ by 10 in red and green, e.g. k=0 is (0, 250, 60) and k=1 is (10,
    // 240, 60), while a match allows at most 4, so at most one k fits; 25 covers the longest test
    // video.
    for (int k = 0; k < 25; ++k)
        if (MaxDifference(shown, FrameColour(k)) <= 4) return k;
    return -1;
}

// A video on a hand-set millisecond clock; the first update starts its clock at `start`.
class MjaTest : public ::testing::Test {
protected:
    static constexpr uint64_t kStart = 5000;
    void SetUp() override {
        // The player reads `now`, so time moves only when a test sets it; TearDown passes nullptr
        // to put the usual clock back.
        SetClockForTesting([this] { return now; });
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    [[nodiscard]] bool Open(const std::string& bytes, bool loop = false) {
        // Held in the fixture so the file lasts as long as the test.
        file = MemoryFile(bytes);
        // Set before Open, so every finish from the first Update on is counted.
        video.SetFinishCallback([this] { ++finishes; });
        return video.Open(target, file, loop);
    }
    // Updates at `ms` after the start and returns the frame then shown.
    int At(uint64_t ms) {
        // The time is set before Update, so that Update sees it.
        now = kStart + ms;
        video.Update();
        return ShownFrame(*target);
    }

    uint64_t now = kStart;
    std::shared_ptr<CSurface> target = std::make_shared<CSurface>();
    FilePtr file;
    CMja video;
    int finishes = 0;
};

TEST_F(MjaTest, ShowsEachFrameFromItsTimeAndFinishesInTheUpdateThatReachesTheLast) {
    ASSERT_FALSE(Open(Video(10, 25)));
    EXPECT_EQ(video.GetFrameCount(), 25u);
    EXPECT_EQ(ShownFrame(*target), 0); // drawn by the open
    EXPECT_TRUE(video.IsPlaying());
    struct Step {
        uint64_t ms;
        int frame;
        int finishes;
    };
    // The first update starts the clock; frame k is due from k x 100 ms.
    for (const Step& step : {Step{0, 0, 0}, Step{99, 0, 0}, Step{100, 1, 0}, Step{199, 1, 0}, Step{730, 7, 0},
                             Step{2399, 23, 0}, Step{2400, 24, 1}, Step{5000, 24, 1}}) {
        EXPECT_EQ(At(step.ms), step.frame) << step.ms << " ms";
        EXPECT_EQ(finishes, step.finishes) << step.ms << " ms";
    }
    EXPECT_FALSE(video.IsPlaying());
}

TEST_F(MjaTest, ALateFirstLookStillReachesTheEndOnce) {
    ASSERT_FALSE(Open(Video(10, 3)));
    At(0);
    // 60 s is long past the 300 ms run: the last frame shows and the finish fires once, not once
    // for each missed frame.
    EXPECT_EQ(At(60000), 2);
    EXPECT_EQ(finishes, 1);
}

// The finish callback drops the only owning pointer, destroying the video inside its own Update,
// so the loop calls through a raw pointer; at 200 ms frame 2 must already be drawn when the
// callback runs.
TEST_F(MjaTest, TheFinishFunctionSeesTheLastFrameAndMayReleaseTheVideo) {
    auto owned = std::make_shared<CMja>();
    ASSERT_FALSE(owned->Open(target, MemoryFile(Video(10, 3)), false));
    int shownAtFinish = -1;
    owned->SetFinishCallback([&] {
        shownAtFinish = ShownFrame(*target);
        owned.reset();
    });
    CMja* video = owned.get();
    for (uint64_t ms : {0, 100, 200}) {
        now = kStart + ms;
        video->Update();
    }
    EXPECT_EQ(shownAtFinish, 2);
    EXPECT_EQ(owned, nullptr);
}

TEST_F(MjaTest, LoopingRestartsTheClockAtTheLastFrame) {
    ASSERT_FALSE(Open(Video(10, 25), true));
    At(0);
    EXPECT_EQ(At(2400), 24);
    // The clock restarts at 2400 ms, so 2450 ms is 50 ms into the second pass, which shows frame
    // 0; 4800 ms is 2400 ms into that pass and restarts it again.
    EXPECT_EQ(At(2450), 0);
    EXPECT_EQ(At(2500), 1);
    EXPECT_EQ(At(4800), 24);
    EXPECT_EQ(At(4801), 0);
    EXPECT_EQ(finishes, 0);
    EXPECT_TRUE(video.IsPlaying());
}

TEST_F(MjaTest, OpensAFileLeftAnywhereByAnotherReader) {
    file = MemoryFile(Video(10, 2));
    // Seek with origin 2 leaves the file at its end; Open must still read the header and frame 0
    // from the start.
    ASSERT_EQ(file->Seek(0, 2), 0);
    ASSERT_FALSE(video.Open(target, file, false));
    EXPECT_EQ(ShownFrame(*target), 0);
}

// The reference comes from the same decoder, so an exact match is required: colour from the colour
// decode, and alpha equal to the gray decode's value as RgbaAt reports it in red.
TEST_F(MjaTest, AlphaComesFromTheAlphaJpegsLuminanceAndWithoutItFramesAreOpaque) {
    const std::string colour = TestImageBytes("jpeg_420.jpg");
    const std::string gray = TestImageBytes("jpeg_gray.jpg");
    // The same decoder's own output is the reference: colour from the colour JPEG, alpha from
    // the gray one.
    auto colourRef = std::make_shared<CSurface>();
    auto grayRef = std::make_shared<CSurface>();
    ASSERT_FALSE(CJpg().LoadFromMemory(colourRef, reinterpret_cast<const uint8_t*>(colour.data()),
                                       int(colour.size()), nullptr, 0));
    ASSERT_FALSE(CJpg().LoadFromMemory(grayRef, reinterpret_cast<const uint8_t*>(gray.data()),
                                       int(gray.size()), nullptr, 0));
    ASSERT_EQ(grayRef->GetFormat(), SURFACE_A8);

    for (bool withAlpha : {true, false}) {
        SCOPED_TRACE(withAlpha ? "flags 1" : "flags 0");
        const std::string bytes = withAlpha
                                      ? Header(10, 1) + FrameRecord(colour, gray) + FrameRecord(colour, gray)
                                      : Header(10, 0) + FrameRecord(colour) + FrameRecord(colour);
        // A new target for each pass, so a format left by the first pass cannot carry into the
        // second.
        target = std::make_shared<CSurface>();
        ASSERT_FALSE(Open(bytes));
        EXPECT_EQ(video.GetFrameCount(), 2u);
        At(0);
        // At 100 ms frame 1 is shown, decoded from a record after the first.
        At(100);
        ASSERT_EQ(target->GetFormat(), withAlpha ? SURFACE_ARGB32 : SURFACE_RGB32);
        ASSERT_EQ(target->GetWidth(), 96);
        int mismatches = 0, translucent = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) {
                Rgba expected = RgbaAt(*colourRef, x, y);
                expected.a = withAlpha ? RgbaAt(*grayRef, x, y).r : 255;
                const Rgba shown = RgbaAt(*target, x, y);
                mismatches += shown != expected;
                translucent += shown.a != 255;
            }
        EXPECT_EQ(mismatches, 0);
        if (withAlpha) {
            EXPECT_GT(translucent, 96 * 64 / 2); // the gray picture is mostly below 255
        }
    }
}

TEST_F(MjaTest, TheSkipThresholdChangesNothing) {
    for (int threshold : {-1, 0, 100}) {
        SCOPED_TRACE(threshold);
        CMja fresh;
        file = MemoryFile(Video(10, 25));
        fresh.SetSkipThreshold(threshold);
        ASSERT_FALSE(fresh.Open(target, file, false));
        now = kStart;
        fresh.Update();
        // A machine that looks only now and then sees the frame due, the others dropped.
        for (auto [ms, frame] : {std::pair{50, 0}, {730, 7}, {1520, 15}, {1600, 16}}) {
            now = kStart + uint64_t(ms);
            fresh.Update();
            EXPECT_EQ(ShownFrame(*target), frame) << ms << " ms";
        }
    }
}

// At a rate of zero the video never moves past frame 0 and never finishes, even at 2^40 ms.
TEST_F(MjaTest, ARateOfZeroHoldsFrameZeroForEver) {
    for (int frameCount : {1, 3}) {
        SCOPED_TRACE(frameCount);
        ASSERT_FALSE(Open(Video(0, frameCount)));
        for (uint64_t ms : {0ull, 1ull, 100000ull, 1ull << 40})
            EXPECT_EQ(At(ms), 0) << ms << " ms";
        EXPECT_TRUE(video.IsPlaying());
        EXPECT_EQ(finishes, 0);
    }
}

TEST_F(MjaTest, AHugeRateOrALongRunNeitherWrapsNorIndexesPastTheTable) {
    ASSERT_FALSE(Open(Video(0xFFFFFFFFu, 3)));
    EXPECT_EQ(At(0), 0);
    // At 4294967295 fps, 1 ms already makes millions of frames due; the index stops at the last
    // frame and the finish fires.
    EXPECT_EQ(At(1), 2); // millions of frames due: the last one, and the end
    EXPECT_EQ(finishes, 1);

    ASSERT_FALSE(Open(Video(0xFFFFFFFFu, 3), true));
    At(0);
    // 2^62 ms times this rate does not fit in 64 bits; the loop still shows frame 2, and finishes
    // stays at 1 from the first open, so the looping video adds none.
    EXPECT_EQ(At(uint64_t(1) << 62), 2);
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(video.IsPlaying());
}

TEST_F(MjaTest, SizesThatReachPastTheEndAddNoFrame) {
    const std::string two = FrameRecord(FrameJpeg(0)) + FrameRecord(FrameJpeg(1));
    const std::string jpeg = FrameJpeg(2);
    const std::string alpha = EncodeRgbJpeg(16, 16, true, [](int, int) { return Rgba{128, 128, 128, 255}; });
    struct Case {
        const char* name;
        std::string bytes;
        // Each case gives the frame count its table should hold; a count of 0 means Open refuses
        // the file.
        size_t frames; // 0: refused
    };
    // Trailing bytes that do not make a whole record are ignored; a size reaching past the end
    // stops the table there, even when whole records follow it, as in the 4 GiB case; with flags
    // 1, a frame without a complete alpha record is dropped; a file with no whole frame, a cut
    // header, another signature, no bytes or another format is refused.
    const Case cases[] = {
        {"a whole third frame", Header(10) + two + FrameRecord(jpeg), 3},
        {"a trailing byte of a size", Header(10) + two + "\x01", 2},
        {"three trailing bytes of a size", Header(10) + two + "\x01\x02\x03", 2},
        {"a frame cut short", Header(10) + two + FrameRecord(jpeg).substr(0, jpeg.size() / 2), 2},
        {"a size one beyond the end", Header(10) + two + U32(uint32_t(jpeg.size() + 1)) + jpeg, 2},
        {"a size of 4 GiB", Header(10) + two + U32(0xFFFFFFFFu) + jpeg + two, 2},
        {"no alpha size after the colour JPEG", Header(10, 1) + FrameRecord(jpeg, alpha) + FrameRecord(jpeg),
         1},
        {"half an alpha size", Header(10, 1) + FrameRecord(jpeg, alpha) + FrameRecord(jpeg) + "\x05\x00", 1},
        {"an alpha size beyond the end",
         Header(10, 1) + FrameRecord(jpeg, alpha) + FrameRecord(jpeg) + U32(0x7FFFFFFF) + alpha, 1},
        {"a first size of 4 GiB", Header(10) + U32(0xFFFFFFFFu) + jpeg, 0},
        {"a header without frames", Header(10), 0},
        {"a header and a partial size", Header(10) + "\x10\x00", 0},
        {"a header cut in the rate", Header(10).substr(0, 6), 0},
        {"only the signature", "MJA", 0},
        {"another signature", "MJB" + Header(10).substr(3) + two, 0},
        {"an empty file", "", 0},
        {"a Theora video", TestImageBytes("../video/clip.ogv"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMja fresh;
        int ended = 0;
        fresh.SetFinishCallback([&ended] { ++ended; });
        const bool refused = fresh.Open(target, MemoryFile(c.bytes), false);
        EXPECT_EQ(refused, c.frames == 0);
        EXPECT_EQ(fresh.GetFrameCount(), c.frames);
        EXPECT_EQ(fresh.IsPlaying(), !refused);
        // Played to its end: every frame that made it into the table is read in full.
        for (uint64_t ms : {0, 100, 200, 300, 400}) {
            now = kStart + ms;
            fresh.Update();
        }
        EXPECT_EQ(ended, refused ? 0 : 1);
        EXPECT_FALSE(fresh.IsPlaying());
    }
}

TEST_F(MjaTest, AFrameThatDoesNotDecodeLeavesThePictureAndPlayGoesOn) {
    // Records 1 and 2 hold text and nothing; both fail to decode, so frame 0 stays shown through
    // 200 ms and play still reaches frames 3 and 4 and the single finish.
    const std::string bytes = Header(10) + FrameRecord(FrameJpeg(0)) + FrameRecord("not a JPEG at all") +
                              FrameRecord("") + FrameRecord(FrameJpeg(3)) + FrameRecord(FrameJpeg(4));
    ASSERT_FALSE(Open(bytes));
    EXPECT_EQ(At(0), 0);
    EXPECT_EQ(At(100), 0);
    EXPECT_EQ(At(200), 0);
    EXPECT_EQ(At(300), 3);
    EXPECT_EQ(At(400), 4);
    EXPECT_EQ(finishes, 1);
}

// The empty alpha record makes frame 1 fail as a whole, so frame 0 with its alpha near 100 stays
// on screen instead of frame 1 shown opaque.
TEST_F(MjaTest, AnEmptyAlphaJpegFailsItsFrameRatherThanShowingItOpaque) {
    const std::string alpha = EncodeRgbJpeg(16, 16, true, [](int, int) { return Rgba{100, 100, 100, 255}; });
    const std::string bytes = Header(10, 1) + FrameRecord(FrameJpeg(0), alpha) +
                              FrameRecord(FrameJpeg(1), "") + FrameRecord(FrameJpeg(2), alpha);
    ASSERT_FALSE(Open(bytes));
    At(0);
    EXPECT_EQ(At(100), 0);
    EXPECT_NEAR(RgbaAt(*target, 8, 8).a, 100, 2);
    EXPECT_EQ(At(200), 2);
}

TEST_F(MjaTest, AFailedOpenStopsThePreviousVideo) {
    ASSERT_FALSE(Open(Video(10, 3)));
    // The same object refuses "MJB"; that refusal also stops the three-frame video opened before,
    // so the later updates never finish it.
    EXPECT_TRUE(Open("MJB"));
    EXPECT_FALSE(video.IsPlaying());
    At(0);
    At(1000);
    EXPECT_EQ(finishes, 0);
}

} // namespace
