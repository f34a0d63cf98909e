#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "shell/Fps.h"

namespace {

// A pacer on a clock that only the test moves: sleeping moves it by the time slept.
class FpsTest : public ::testing::Test {
protected:
    FpsTest()
        : fps([this] { return clock; },
              [this](uint64_t ms) {
                  sleeps.push_back(ms);
                  clock += ms;
              }) {}

    // One pass of the loop: work, then the tick; returns the tick's time.
    uint64_t Frame(uint64_t work) {
        clock += work;
        fps.Tick();
        return fps.GetNow();
    }

    uint64_t clock = 5000;
    std::vector<uint64_t> sleeps;
    CFps fps;
};

TEST_F(FpsTest, FramesComeSixteenOrSeventeenMillisecondsApart) {
    fps.Tick();
    EXPECT_TRUE(sleeps.empty()) << "the first tick starts the schedule";
    std::vector<uint64_t> ticks{fps.GetNow()};
    for (int i = 0; i < 30; ++i)
        ticks.push_back(Frame(5));

    for (size_t i = 1; i < ticks.size(); ++i) {
        const uint64_t gap = ticks[i] - ticks[i - 1];
        EXPECT_TRUE(gap == 16 || gap == 17) << "frame " << i << " came after " << gap << " ms";
    }
    for (size_t i = 3; i < ticks.size(); i += 3)
        EXPECT_EQ(ticks[i] - ticks[i - 3], 50u) << "frames " << i;
    ASSERT_EQ(sleeps.size(), 30u);
    for (uint64_t slept : sleeps)
        EXPECT_TRUE(slept == 11 || slept == 12) << slept;
    EXPECT_FALSE(fps.IsLate());
}

TEST_F(FpsTest, LateFramesCatchUpOnTheSameSchedule) {
    fps.Tick();
    const uint64_t anchor = fps.GetNow();
    for (int i = 0; i < 3; ++i)
        Frame(5); // on time: anchor + 50
    ASSERT_EQ(fps.GetNow(), anchor + 50);
    ASSERT_FALSE(fps.IsLate());

    // One frame of 60 ms of work: it and the following ticks come after their slots, and
    // do not sleep, until the schedule has caught up.
    Frame(60);
    EXPECT_TRUE(fps.IsLate());
    const size_t sleptBefore = sleeps.size();
    int late = 1;
    for (;;) {
        Frame(5);
        if (!fps.IsLate()) break;
        ++late;
        ASSERT_LT(late, 20) << "the schedule never caught up";
    }
    EXPECT_EQ(late, 4);
    EXPECT_EQ(sleeps.size(), sleptBefore + 1);
    // The first frame on time again lands on the old grid: anchor + k x 16.67.
    const double slots = double(fps.GetNow() - anchor) / (1000.0 / 60);
    EXPECT_NEAR(slots, double(long(slots + 0.5)), 1.0 / 16.67 + 1e-9);
    EXPECT_FALSE(fps.IsLate());
}

TEST_F(FpsTest, AStallOfASecondStartsANewSchedule) {
    fps.Tick();
    Frame(5);
    Frame(1200);
    EXPECT_FALSE(fps.IsLate()) << "a restarted schedule is not late";
    const uint64_t restart = fps.GetNow();
    const size_t slept = sleeps.size();
    EXPECT_EQ(Frame(5), restart + 16) << "measured from the restart";
    EXPECT_EQ(sleeps.size(), slept + 1);
    EXPECT_EQ(sleeps.back(), 11u);
    EXPECT_FLOAT_EQ(fps.GetFrameInterval(), 1000.0f / 60);

    // Behind by exactly 1000 ms counts too.
    clock = fps.GetNow() + 1000;
    fps.Tick();
    EXPECT_EQ(sleeps.size(), slept + 1);
    EXPECT_FALSE(fps.IsLate());
}

TEST_F(FpsTest, NoWaitReturnsAtOnceAndRestartsTheSchedule) {
    fps.Tick();
    Frame(5);
    Frame(60); // late: the schedule owes a frame when pacing goes off
    ASSERT_TRUE(fps.IsLate());
    fps.SetNoWait(true);
    const size_t slept = sleeps.size();
    for (int i = 0; i < 10; ++i) {
        const uint64_t before = clock + 2;
        EXPECT_EQ(Frame(2), before);
        EXPECT_FALSE(fps.IsLate());
    }
    EXPECT_EQ(sleeps.size(), slept);

    fps.SetNoWait(false);
    const uint64_t start = Frame(2);
    EXPECT_EQ(sleeps.size(), slept) << "the first tick after no wait only starts the schedule";
    EXPECT_EQ(Frame(5), start + 16) << "one frame's wait, with nothing owed from before";
    EXPECT_EQ(sleeps.size(), slept + 1);
}

TEST_F(FpsTest, AClockThatGoesBackNeitherSleepsLongNorWraps) {
    fps.Tick();
    clock -= 3;
    fps.Tick();
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_LE(sleeps[0], 17u);
}

} // namespace
