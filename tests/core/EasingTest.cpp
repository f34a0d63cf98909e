/*
 * Checks Ease(curve, t, begin, change, duration, ...), which maps a time t in [0, duration] onto a
 * value from begin to begin + change along one of the numbered curves 0 to 30. It also checks
 * EaseInBounce, EaseOutBounce and EaseFromName, which maps a curve's lowercase name to its number.
 * Unless a case says otherwise, every case uses begin 10, change 100 and duration 1000. The
 * optional trailing arguments set the back overshoot and the elastic amplitude and period.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/Easing.h"

namespace {

struct CurveRow {
    // Curve number as passed to Ease, matching the name in the row's trailing comment.
    int ease;
    double at[5]; // t = 0, 250, 500, 750, 1000 of d = 1000, from 10 by 100
};

// Computed separately from the curve formulas, with the curve constants rounded to single
// precision (which shows in the last places: sine-in ends at 110.0000044, bounce-in starts at
// 9.9999989).
const CurveRow kCurves[] = {
    {0, {10, 35, 60, 85, 110}},                                                  // none
    {1, {10, 16.25, 35, 66.25, 110}},                                            // easein_quad
    {2, {10, 53.75, 85, 103.75, 110}},                                           // easeout_quad
    {3, {10, 22.5, 60, 97.5, 110}},                                              // easeinout_quad
    {4, {10, 11.5625, 22.5, 52.1875, 110}},                                      // easein_cubic
    {5, {10, 67.8125, 97.5, 108.4375, 110}},                                     // easeout_cubic
    {6, {10, 16.25, 60, 103.75, 110}},                                           // easeinout_cubic
    {7, {10, 10.390625, 16.25, 41.640625, 110}},                                 // easein_quart
    {8, {10, 78.359375, 103.75, 109.609375, 110}},                               // easeout_quart
    {9, {10, 13.125, 60, 106.875, 110}},                                         // easeinout_quart
    {10, {10, 10.09765625, 13.125, 33.73046875, 110}},                           // easein_quint
    {11, {10, 86.26953125, 106.875, 109.90234375, 110}},                         // easeout_quint
    {12, {10, 11.5625, 60, 108.4375, 110}},                                      // easeinout_quint
    {13, {10, 10.552427172801991, 13.125, 27.677669529663689, 110}},             // easein_expo
    {14, {10, 92.322330470336311, 106.875, 109.447572827198, 110}},              // easeout_expo
    {15, {10, 11.5625, 60, 108.4375, 110}},                                      // easeinout_expo
    {16, {10, 13.175416344814575, 23.397459621556141, 43.856217223385229, 110}}, // easein_circ
    {17, {10, 76.143782776614771, 96.602540378443862, 106.82458365518542, 110}}, // easeout_circ
    {18, {10, 16.698729810778069, 60, 103.30127018922192, 110}},                 // easeinout_circ
    {19, {10, 17.612047167061959, 39.289323426776278, 71.731659792295432, 110.000004371139}},  // easein_sine
    {20, {10, 48.268344246110438, 80.710679664085745, 102.38795450570049, 109.9999999999999}}, // easeout_sine
    {21, {10, 24.644661713388139, 60.0000021855695, 95.35534137747382, 109.99999999999982}}, // easeinout_sine
    {22, {10, 3.58634352684021, 1.2302494049072266, 28.25903058052063, 110}},                // easein_back
    {23, {10, 91.74096941947937, 118.76975059509277, 116.41365647315979, 110}},              // easeout_back
    {24, {10, 0.03181542479694599, 60, 119.96818457520305, 110}},                            // easeinout_back
    {25, {10, 9.4475728271980159, 8.437499780792038, 18.838834479413713, 110}},              // easein_elastic
    {26, {10, 101.16116685896885, 111.56250045580279, 110.55242717280197, 110}},        // easeout_elastic
    {27, {10, 11.196944017605196, 60.00000000000005, 108.8030558945912, 110}},          // easeinout_elastic
    {28, {9.9999988824127115, 12.734375558793516, 33.437498882412712, 62.734375, 110}}, // easein_bounce
    {29, {10, 57.265625, 86.562501117587288, 107.26562444120648, 110.00000111758729}},  // easeout_bounce
    {30,
     {9.9999994412063558, 21.718749441206356, 60, 98.281250558793644,
      110.00000055879364}}, // easeinout_bounce
};

} // namespace

TEST(Easing, CurvesMatchTheirFormulasAtQuarterPoints) {
    for (const CurveRow& row : kCurves) {
        for (int i = 0; i < 5; ++i) {
            // For example, easein_quad at t = 250 has x = 0.25, so 100 * 0.0625 + 10 = 16.25. The
            // 1e-9 tolerance is tight enough that the rounded constants show.
            EXPECT_NEAR(Ease(row.ease, 250.0 * i, 10.0, 100.0, 1000.0), row.at[i], 1e-9)
                << "curve " << row.ease << " at t=" << 250 * i;
        }
    }
}

TEST(Easing, NumbersOutsideTheTableAreLinear) {
    // Each of these numbers gives the linear value 10 + 100 * 250 / 1000 = 35, the same as curve
    // 0.
    for (int ease : {-1, 31, 1000})
        EXPECT_DOUBLE_EQ(Ease(ease, 250.0, 10.0, 100.0, 1000.0), 35.0) << ease;
}

TEST(Easing, OvershootAndPeriodReplaceTheDefaults) {
    // back-in with overshoot 2.5 at x = 0.5: 100 * 0.25 * (3.5 * 0.5 - 2.5) + 10
    EXPECT_DOUBLE_EQ(Ease(EASE_IN_BACK, 500.0, 10.0, 100.0, 1000.0, 2.5), -8.75);
    // elastic with amplitude 150 and period 200: the phase comes from asin(100 / 150)
    EXPECT_NEAR(Ease(EASE_IN_ELASTIC + 1, 250.0, 10.0, 100.0, 1000.0, 150.0, 200.0), 129.76423923962943,
                1e-9);
    // In-elastic at 750 with the same amplitude and period: passing both extra arguments replaces
    // the defaults the table rows use.
    EXPECT_NEAR(Ease(EASE_IN_ELASTIC, 750.0, 10.0, 100.0, 1000.0, 150.0, 200.0), 29.764231512474392, 1e-9);
}

TEST(Easing, ElasticAmplitudeBelowTheChangeFallsBackToTheChange) {
    // 0.3 is not below |trunc(0.5)| = 0, but asin(0.5 / 0.3) has no value: the curve must use
    // the change as amplitude, as it does for 0, and never yield NaN.
    for (int ease = EASE_IN_ELASTIC; ease < EASE_IN_ELASTIC + 3; ++ease) {
        for (double t : {100.0, 400.0, 700.0}) {
            const double v = Ease(ease, t, 0.0, 0.5, 1000.0, 0.3);
            // Checked on its own, since NaN compares unequal to itself and the next line alone
            // would not say why it failed.
            EXPECT_FALSE(std::isnan(v)) << ease;
            EXPECT_DOUBLE_EQ(v, Ease(ease, t, 0.0, 0.5, 1000.0, 0.0)) << ease;
        }
    }
}

TEST(Easing, InBounceMirrorsOutBounce) {
    // The identity must hold at the ends too: t = 0 pairs with the out curve at t = 1000, and t =
    // 900 pairs with t = 100.
    for (double t : {0.0, 100.0, 420.0, 900.0}) {
        // In-bounce at t is the change minus out-bounce at duration - t with begin 0, shifted back
        // up by the in curve's begin of 5.
        EXPECT_DOUBLE_EQ(EaseInBounce(t, 5.0, 40.0, 1000.0),
                         40.0 - EaseOutBounce(1000.0 - t, 0.0, 40.0, 1000.0) + 5.0);
    }
}

TEST(Easing, NamesMapToCurveNumbers) {
    const struct {
        const char* name;
        int ease;
    } known[] = {{"none", 0},
                 {"easein_quad", 1},
                 {"easeinout_quad", 3},
                 {"easeout_expo", 14},
                 {"easeinout_back", 24},
                 {"easein_elastic", 25},
                 {"easeinout_bounce", 30}};
    for (const auto& k : known) {
        // No name maps to this value, so the check below proves that EaseFromName wrote the
        // number.
        int ease = -5;
        // EaseFromName returns false on success and stores the curve number in ease.
        EXPECT_FALSE(EaseFromName(k.name, ease)) << k.name;
        EXPECT_EQ(ease, k.ease) << k.name;
    }
    // Matching is exact: no case folding and no trimming, and the empty string and unlisted words
    // are rejected.
    for (const char* bad : {"", "EASEIN_QUAD", "easein_quad ", "linear"}) {
        int ease = 7;
        // true reports failure, and ease must keep its earlier 7.
        EXPECT_TRUE(EaseFromName(bad, ease)) << bad;
        EXPECT_EQ(ease, 7);
    }
}
