/*
 * Tests two narrowing conversions from floating point. SaturateToInt truncates toward zero inside
 * the target's range, clamps to the type's minimum or maximum outside it and gives 0 for NaN;
 * NarrowToFloat returns the float value and overflows to an infinity of the same sign. A shared
 * table gives for each input the expected int32, int64 and uint32 results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/Numbers.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr uint32_t kUintMax = std::numeric_limits<uint32_t>::max();

// Expected results of one input for three targets; every negative input gives 0 as uint32. For
// example, -2147483648.9 truncates to the int32 minimum exactly, while -2147483649.0 lies one past
// it and clamps, and 2^63 is just beyond int64 and clamps to its maximum.
struct Row {
    double in;
    int32_t asInt;
    int64_t asInt64;
    uint32_t asUint;
};

// Each row runs under the sanitizers too, where a conversion out of range stops the test.
const Row kRows[] = {
    {0.0, 0, 0, 0},
    {-0.0, 0, 0, 0},
    {1.9, 1, 1, 1},
    {-1.9, -1, -1, 0},
    {-0.5, 0, 0, 0}, // truncates to zero, which every type holds
    {2147483647.0, kIntMax, 2147483647, 2147483647u},
    {2147483647.9, kIntMax, 2147483647, 2147483647u},
    {2147483648.0, kIntMax, 2147483648, 2147483648u},
    {-2147483648.0, kIntMin, -2147483648LL, 0},
    {-2147483648.9, kIntMin, -2147483648LL, 0},
    {-2147483649.0, kIntMin, -2147483649LL, 0},
    {4294967295.0, kIntMax, 4294967295LL, kUintMax},
    {4294967296.0, kIntMax, 4294967296LL, kUintMax},
    {9223372036854775808.0, kIntMax, kInt64Max, kUintMax}, // 2^63
    {-9223372036854775808.0, kIntMin, kInt64Min, 0},
    {1e20, kIntMax, kInt64Max, kUintMax},
    {-1e20, kIntMin, kInt64Min, 0},
    {1e300, kIntMax, kInt64Max, kUintMax},
    {-1e300, kIntMin, kInt64Min, 0},
    {kInf, kIntMax, kInt64Max, kUintMax},
    {-kInf, kIntMin, kInt64Min, 0},
    {kNaN, 0, 0, 0},
    {-kNaN, 0, 0, 0},
};

} // namespace

TEST(Numbers, SaturateToIntTruncatesInRangeAndSaturatesOutside) {
    for (const Row& row : kRows) {
        EXPECT_EQ(SaturateToInt<int32_t>(row.in), row.asInt) << row.in;
        EXPECT_EQ(SaturateToInt<int64_t>(row.in), row.asInt64) << row.in;
        EXPECT_EQ(SaturateToInt<uint32_t>(row.in), row.asUint) << row.in;
    }
    // A float argument takes the same path.
    EXPECT_EQ(SaturateToInt<int>(3.0e38f), kIntMax);
    // int16 clamps 40000 to 32767 and -40000 to -32768.
    EXPECT_EQ(SaturateToInt<int16_t>(40000.0), 32767);
    EXPECT_EQ(SaturateToInt<int16_t>(-40000.0), -32768);
}

TEST(Numbers, NarrowToFloatGivesInfinityBeyondTheFloatRange) {
    constexpr float kFloatMax = std::numeric_limits<float>::max();
    const struct {
        double in;
        float out;
    } rows[] = {
        {0.0, 0.0f},
        {1.5, 1.5f},
        {-2.25, -2.25f},
        {static_cast<double>(kFloatMax), kFloatMax},
        {1e39, std::numeric_limits<float>::infinity()},
        {-1e300, -std::numeric_limits<float>::infinity()},
        {kInf, std::numeric_limits<float>::infinity()},
        {-kInf, -std::numeric_limits<float>::infinity()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(NarrowToFloat(row.in), row.out) << row.in;
    // NaN never compares equal, so isnan checks it in place of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(NarrowToFloat(kNaN)));
}
