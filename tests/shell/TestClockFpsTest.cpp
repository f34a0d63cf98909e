#include <gtest/gtest.h>

#include <cstdint>

#include "shell/TestClockFps.h"

namespace {

TEST(TestClockFpsTest, FrameTimesAreExactOverLongRuns) {
    struct Case {
        uint64_t frame;
        uint64_t time;
    };
    // A minute, an hour and a day of frames land on whole 50 ms steps: nothing drifts.
    const Case cases[] = {{0, 1},        {1, 17},           {2, 34},
                          {3, 51},       {4, 67},           {60, 1001},
                          {3600, 60001}, {216000, 3600001}, {5184000, 86400001}};
    for (const Case& c : cases)
        EXPECT_EQ(CTestClockFps::TimeOfFrame(c.frame), c.time) << "frame " << c.frame;
}

TEST(TestClockFpsTest, EachTickIsOneFrameOnTimeEvenWhileSkipping) {
    CTestClockFps fps;
    EXPECT_EQ(fps.GetFrame(), 0u);
    EXPECT_EQ(fps.GetTime(), 1u) << "start-up reads the clock before the first frame";
    uint64_t previous = fps.GetTime();
    for (uint64_t frame = 1; frame <= 600; ++frame) {
        // Skipping turns the real pacer's waits off; the test clock moves all the same.
        fps.SetNoWait(frame > 200 && frame <= 400);
        fps.Tick();
        ASSERT_EQ(fps.GetFrame(), frame);
        ASSERT_EQ(fps.GetNow(), fps.GetTime());
        const uint64_t gap = fps.GetNow() - previous;
        ASSERT_TRUE(gap == 16 || gap == 17) << "frame " << frame << " came " << gap << " ms after the last";
        ASSERT_FALSE(fps.IsLate()) << "frame " << frame << " would not be drawn";
        previous = fps.GetNow();
    }
    EXPECT_EQ(fps.GetNow(), 10001u);
}

} // namespace
