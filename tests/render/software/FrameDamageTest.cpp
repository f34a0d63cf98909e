/*
 * Checks that CFrameDamage clips added rectangles to its screen and merges them into a short list,
 * weighing the pixels a box would repaint against a fixed charge per rectangle and a cap on the
 * list's length. Each case starts a fresh 1000 x 1000 set, adds rectangles in order, and compares
 * the list, order included, and IsEmpty.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/software/FrameDamage.h"

namespace {

using Rects = std::vector<TRect<int>>;

struct DamageCase {
    const char* name;
    Rects added;
    Rects expected;
};

// On a 1000 x 1000 screen, where one more rectangle costs as much as 4096 pixels.
TEST(FrameDamageTest, RectanglesStayApartOnlyWhileThatCostsLess) {
    // Worked example for the three-part case: apart they cost 3600 + 2000 + 6600 pixels plus 3 x
    // 4096 = 24488, while one 150 x 130 box costs 19500 + 4096 = 23596. Every single pair's box
    // (13500, 19500 or 14300 pixels plus one charge) costs more than keeping that pair apart.
    const DamageCase cases[] = {
        {"one", {TRect<int>(5, 6, 7, 8)}, {TRect<int>(5, 6, 7, 8)}},
        {"cut to the screen", {TRect<int>(-10, 990, 20, 20)}, {TRect<int>(0, 990, 10, 10)}},
        {"empty or outside", {TRect<int>(3, 3, 0, 5), TRect<int>(1000, 0, 5, 5)}, {}},
        {"far apart",
         {TRect<int>(0, 0, 10, 10), TRect<int>(500, 500, 10, 10)},
         {TRect<int>(0, 0, 10, 10), TRect<int>(500, 500, 10, 10)}},
        {"overlapping",
         {TRect<int>(0, 0, 100, 100), TRect<int>(50, 50, 100, 100)},
         {TRect<int>(0, 0, 150, 150)}},
        {"side by side", {TRect<int>(0, 0, 10, 10), TRect<int>(10, 0, 10, 10)}, {TRect<int>(0, 0, 20, 10)}},
        {"a box that reaches a third",
         {TRect<int>(0, 0, 10, 10), TRect<int>(900, 900, 10, 10), TRect<int>(5, 300, 600, 10),
          TRect<int>(5, 5, 10, 300)},
         {TRect<int>(900, 900, 10, 10), TRect<int>(0, 0, 605, 310)}},
        {"each pair apart, all three in one box",
         {TRect<int>(60, 200, 40, 90), TRect<int>(170, 240, 40, 50), TRect<int>(100, 160, 110, 60)},
         {TRect<int>(60, 160, 150, 130)}},
        {"within the whole screen",
         {TRect<int>(0, 0, 1000, 1000), TRect<int>(3, 3, 3, 3)},
         {TRect<int>(0, 0, 1000, 1000)}},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cut case: (-10, 990, 20, 20) keeps x 0..10 and y 990..1000, which gives (0, 990, 10,
        // 10); a zero width, or a start at x = 1000, leaves nothing.
        CFrameDamage damage(1000, 1000);
        for (const TRect<int>& r : c.added)
            damage.Add(r);
        // The list is compared in order; in the expected lists a merged box follows the rectangles
        // left alone.
        EXPECT_EQ(damage.Rects(), c.expected);
        EXPECT_EQ(damage.IsEmpty(), c.expected.empty());
    }
}

TEST(FrameDamageTest, ManySmallPartsMergeTheCheapestPairFirst) {
    CFrameDamage damage(1000, 1000);
    // Dots on a diagonal 100 apart, each too far from the next to share a box; a ninth, 70
    // from the eighth, is one too many, and those two are the closest pair.
    for (int i = 0; i < 8; ++i)
        damage.Add(TRect<int>(i * 100, i * 100, 2, 2));
    ASSERT_EQ(damage.Rects().size(), CFrameDamage::kMaxRects);
    // Merging the ninth dot with the one at 700 gives a 72 x 72 box, 5184 pixels for 8, which
    // exceeds the 4096 charge, so only the cap forces it; the first dot stays in front.
    damage.Add(TRect<int>(770, 770, 2, 2));
    ASSERT_EQ(damage.Rects().size(), CFrameDamage::kMaxRects);
    EXPECT_EQ(damage.Rects().front(), TRect<int>(0, 0, 2, 2));
    EXPECT_EQ(damage.Rects().back(), TRect<int>(700, 700, 72, 72));
    damage.AddAll();
    EXPECT_TRUE(damage.IsWhole());
}

} // namespace
