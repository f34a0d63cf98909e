/*
 * Table-driven checks of ClipBlitRects. The function takes a placed rectangle (where the source
 * lands in target coordinates), the target rectangle and two optional limit rectangles. It returns
 * a BlitRect with source and destination corners and a size, or notEmpty false. The cases show the
 * coordinate rules. Destination corners are relative to the target: a 100x100 placement at the
 * origin clipped to target (50,60,10,10) reads source (50,60) and writes at (0,0). The source
 * limit is in source coordinates, and the target limit is relative to the target.
 */
#include <gtest/gtest.h>

#include <optional>

#include "render/software/BlitClipping.h"

namespace {

// The expected BlitRect fields, minus notEmpty, which having a value implies.
struct Expected {
    int srcX, srcY, dstX, dstY, width, height;
};

// An absent limit is passed as a null pointer; an absent expectation means the result must be
// empty.
struct Case {
    const char* what;
    TRect<int> placed, target;
    std::optional<TRect<int>> limitPlaced, limitTarget;
    std::optional<Expected> expected; // none: empty
};

// Traced example: placement (-10,-20,100,100) on a 640x480 screen keeps x 0..90 and y 0..80, so
// source (10,20), destination (0,0), size 90x80.
TEST(BlitClippingTest, ClipsPlacementTargetAndLimits) {
    // The target is given as a rectangle of its own, so a target not at the origin can be tested.
    const TRect<int> screen(0, 0, 640, 480);
    // The case "a source limit wider than what is left": limit (90,5,30,300) meets the 100x100
    // source at x 90..100 and y 5..100, giving 10x95. In the target-limit case, target (100,100)
    // plus limit (10,20) places destination (10,20) over source (110,120).
    const Case cases[] = {
        {"inside", TRect<int>(10, 20, 30, 40), screen, {}, {}, Expected{0, 0, 10, 20, 30, 40}},
        {"hanging over the top-left corner",
         TRect<int>(-10, -20, 100, 100),
         screen,
         {},
         {},
         Expected{10, 20, 0, 0, 90, 80}},
        {"hanging over the bottom-right corner",
         TRect<int>(600, 450, 100, 100),
         screen,
         {},
         {},
         Expected{0, 0, 600, 450, 40, 30}},
        {"entirely right of the target", TRect<int>(640, 0, 10, 10), screen, {}, {}, std::nullopt},
        {"touching nothing above", TRect<int>(0, -10, 10, 10), screen, {}, {}, std::nullopt},
        {"a target not at the origin",
         TRect<int>(0, 0, 100, 100),
         TRect<int>(50, 60, 10, 10),
         {},
         {},
         Expected{50, 60, 0, 0, 10, 10}},
        {"source columns 20 to 49",
         TRect<int>(0, 0, 100, 100),
         screen,
         TRect<int>(20, 0, 30, 100),
         {},
         Expected{20, 0, 20, 0, 30, 100}},
        {"a source limit wider than what is left",
         TRect<int>(0, 0, 100, 100),
         screen,
         TRect<int>(90, 5, 30, 300),
         {},
         Expected{90, 5, 90, 5, 10, 95}},
        {"target limit relative to the target",
         TRect<int>(0, 0, 640, 480),
         TRect<int>(100, 100, 200, 200),
         {},
         TRect<int>(10, 20, 30, 40),
         Expected{110, 120, 10, 20, 30, 40}},
        {"target limit starting at the target's width",
         TRect<int>(0, 0, 640, 480),
         screen,
         {},
         TRect<int>(640, 0, 10, 10),
         std::nullopt},
        {"target limit ending before 0",
         TRect<int>(0, 0, 640, 480),
         screen,
         {},
         TRect<int>(-20, 0, 10, 10),
         std::nullopt},
        {"a negative limit left does not move, but caps the width",
         TRect<int>(0, 0, 640, 480),
         screen,
         {},
         TRect<int>(-5, 0, 20, 10),
         Expected{0, 0, 0, 0, 20, 10}},
        {"source limit beyond the source's height",
         TRect<int>(0, 0, 100, 100),
         screen,
         TRect<int>(0, 100, 5, 5),
         {},
         std::nullopt},
    };
    // Limits are passed by pointer, taken from the optional only when present.
    for (const Case& c : cases) {
        const BlitRect r = ClipBlitRects(c.placed, c.target, c.limitPlaced ? &*c.limitPlaced : nullptr,
                                         c.limitTarget ? &*c.limitTarget : nullptr);
        // For an empty result only the flag is checked; the other fields carry no meaning.
        if (!c.expected) {
            EXPECT_FALSE(r.notEmpty) << c.what;
            continue;
        }
        // ASSERT, so a wrongly empty result ends the test before its fields are compared.
        ASSERT_TRUE(r.notEmpty) << c.what;
        const Expected e = *c.expected;
        EXPECT_EQ(r.srcX, e.srcX) << c.what;
        EXPECT_EQ(r.srcY, e.srcY) << c.what;
        EXPECT_EQ(r.dstX, e.dstX) << c.what;
        EXPECT_EQ(r.dstY, e.dstY) << c.what;
        EXPECT_EQ(r.width, e.width) << c.what;
        EXPECT_EQ(r.height, e.height) << c.what;
    }
}

// The rectangles are rebuilt from their edges, so one whose width disagrees with its right
// edge is taken by its edges.
TEST(BlitClippingTest, UsesTheEdgesOfTheRectangles) {
    TRect<int> placed(0, 0, 10, 10);
    placed.width = 99; // inconsistent on purpose
    const BlitRect r = ClipBlitRects(placed, TRect<int>(0, 0, 640, 480));
    ASSERT_TRUE(r.notEmpty);
    // 10 comes from the edges; the width field of 99 plays no part.
    EXPECT_EQ(r.width, 10);
}

} // namespace
