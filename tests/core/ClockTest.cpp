/*
 * Tests the millisecond clock, the Unix-time clock and their test hooks, and SplitLocalTime, which
 * splits a Unix time into local calendar fields and returns false on success.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/Clock.h"

TEST(Clock, MillisecondsAreNonZeroAndNeverGoBack) {
    uint64_t last = GetTimeMs();
    EXPECT_NE(last, 0u);
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = GetTimeMs();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(Clock, TestHookReplacesTheClockButNeverYieldsZero) {
    uint64_t fake = 5000000000ull; // past the 32-bit range
    // The hook replaces GetTimeMs's source until it is reset with nullptr, and a source that
    // returns 0 is reported as 1.
    SetClockForTesting([&] { return fake; });
    EXPECT_EQ(GetTimeMs(), 5000000000ull);
    fake = 0;
    EXPECT_EQ(GetTimeMs(), 1u);
    SetClockForTesting(nullptr);
    EXPECT_LT(GetTimeMs(), 5000000000ull);
}

TEST(Clock, UnixTimeHookReplacesTheWallClock) {
    SetUnixTimeForTesting([] { return int64_t{4102444800}; });
    EXPECT_EQ(GetUnixTime(), 4102444800);
    SetUnixTimeForTesting(nullptr);
    EXPECT_LT(GetUnixTime(), 4102444800);
    EXPECT_GT(GetUnixTime(), 1577836800);
}

TEST(Clock, UnixTimeAndLocalCalendarFields) {
    EXPECT_GT(GetUnixTime(), 1577836800); // 2020-01-01
    const char* old = std::getenv("TZ");
    // Copied at once, since the pointer from getenv may not stay valid after setenv changes TZ.
    const std::string saved = old ? old : "";
    // UTC keeps the expected fields independent of the machine's zone, and tzset makes the C
    // library reread TZ.
    setenv("TZ", "UTC", 1);
    tzset();
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    EXPECT_FALSE(SplitLocalTime(y, mo, d, h, mi, s, 951827696)); // 2000-02-29 12:34:56 UTC
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s}), (std::vector<int>{2000, 2, 29, 12, 34, 56}));
    EXPECT_FALSE(SplitLocalTime(y, mo, d, h, mi, s, 4102444800)); // 2100-01-01: beyond 32 bits
    EXPECT_EQ(y, 2100);
    y = -1;
    // A time of -1 is rejected with true, and y keeps the -1 written before the call.
    EXPECT_TRUE(SplitLocalTime(y, mo, d, h, mi, s, -1));
    EXPECT_EQ(y, -1);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
