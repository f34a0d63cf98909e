#include <gtest/gtest.h>

#include <thread>

#include "core/StartingProgram.h"

namespace {

thread_local int begun = 0;
thread_local int ended = 0;
void Begin() { ++begun; }
void End() { ++ended; }

struct HooksInstalled : ::testing::Test {
    HooksInstalled() { SetProgramStartHooks(Begin, End); }
    ~HooksInstalled() override { SetProgramStartHooks(nullptr, nullptr); }
};

} // namespace

// A program started inside another start (io.popen inside os.execute's wrapper, say) must not
// put the thread's signals back while the outer start still waits.
TEST_F(HooksInstalled, OnlyTheOutermostStartOnAThreadChangesItsSignals) {
    begun = ended = 0;
    {
        const CStartingProgram outer;
        EXPECT_EQ(begun, 1);
        {
            const CStartingProgram inner;
            EXPECT_EQ(begun, 1);
        }
        EXPECT_EQ(ended, 0);
    }
    EXPECT_EQ(ended, 1);

    // Each thread's signals are its own.
    int otherBegun = 0, otherEnded = 0;
    {
        const CStartingProgram here;
        std::thread([&] {
            { const CStartingProgram there; }
            otherBegun = begun;
            otherEnded = ended;
        }).join();
    }
    EXPECT_EQ(otherBegun, 1);
    EXPECT_EQ(otherEnded, 1);
    EXPECT_EQ(begun, 2);
    EXPECT_EQ(ended, 2);
}

// A start that began before the hooks were installed ends without calling the end half.
TEST(StartingProgram, WithoutHooksNothingRuns) {
    SetProgramStartHooks(nullptr, nullptr);
    begun = ended = 0;
    {
        const CStartingProgram start;
        SetProgramStartHooks(Begin, End);
    }
    SetProgramStartHooks(nullptr, nullptr);
    EXPECT_EQ(begun, 0);
    EXPECT_EQ(ended, 0);
}
