#pragma once

#include <string_view>

// Easing curves of the tweens, after the classic Penner equations. Every curve takes
// t (time into the run), b (start value), c (change: end - start) and d (run length).
// Curves 1-30 are in, out and in-out of quad, cubic, quart, quint, expo, circ, sine, back,
// elastic and bounce, in this order; 0 and every other number are linear.
enum EaseCurve : int {
    EASE_LINEAR = 0,
    EASE_IN_QUAD = 1,
    EASE_IN_CUBIC = 4,
    EASE_IN_QUART = 7,
    EASE_IN_QUINT = 10,
    EASE_IN_EXPO = 13,
    EASE_IN_CIRC = 16,
    EASE_IN_SINE = 19,
    EASE_IN_BACK = 22,
    EASE_IN_ELASTIC = 25,
    EASE_IN_BOUNCE = 28,
    EASE_LAST = 30,
};

// The value of curve `ease` at t. `overshoot` is the back curves' overshoot (0 = 1.70158) and
// the elastic curves' amplitude (0 = the change); `period` is the elastic period (0 = 0.3 d,
// 0.45 d for in-out).
double Ease(int ease, double t, double b, double c, double d, double overshoot = 0.0, double period = 0.0);

double EaseOutBounce(double t, double b, double c, double d);
double EaseInBounce(double t, double b, double c, double d);

// The curve number of a script name such as "easeinout_quad" ("none" is 0). True when the name
// is not one of them (names are case-sensitive); `ease` is then left alone.
[[nodiscard]] bool EaseFromName(std::string_view name, int& ease);
