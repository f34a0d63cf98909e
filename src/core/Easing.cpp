/*
 * Computes the value of a tween's easing curve at a time: Ease splits a curve number into a
 * family, (number - 1) / 3, and a kind, the remainder (in, out or in-out), and passes t, b, c and
 * d to that family's helper. The helpers are pure functions with no shared state. Bounce builds
 * its in and in-out forms from EaseOutBounce. EaseFromName maps a script name to its curve number
 * through kNames, whose order is the curve numbering.
 */
#include "core/Easing.h"

#include <cmath>

namespace {

// The curves' constants are single-precision values widened to double, as the timings of
// existing games were tuned with them.
constexpr double F(float v) { return static_cast<double>(v); }
constexpr double kHalfPi = F(1.5707963705062866f);
constexpr double kPi = F(3.1415927410125732f);
constexpr double kTwoPi = F(6.2831854820251465f);
constexpr double kBackDefault = F(1.70158f);
// In-out back multiplies the overshoot by this, so the default becomes about 1.70158 * 1.525 =
// 2.595.
constexpr double kBackInOut = F(1.525f);
constexpr double kElasticPeriod = F(0.3f);
constexpr double kElasticPeriodInOut = F(0.45f);

double PowerIn(int n, double t, double b, double c, double d) { return c * std::pow(t / d, n) + b; }

// For odd n, (t/d - 1)^n runs from -1 to 0, so x + 1 rises from 0 to 1; for even n it runs from 1
// to 0, and the sign flips. Example n = 2, t = 1, d = 2, c = 10, b = 0: x = 0.25, result -10 *
// (0.25 - 1) = 7.5. With n = 3, x = -0.125 and the result is 8.75.
double PowerOut(int n, double t, double b, double c, double d) {
    const double x = std::pow(t / d - 1.0, n);
    return n % 2 ? c * (x + 1.0) + b : -c * (x - 1.0) + b;
}

// u runs 0..2 over the run: the first half climbs c/2 as PowerIn does, and the second mirrors
// PowerOut about u = 2. Example n = 2, t = 3, d = 4, c = 10, b = 0: u = 1.5, v = 0.25, result -5 *
// (0.25 - 2) = 8.75.
double PowerInOut(int n, double t, double b, double c, double d) {
    const double u = t / (d / 2.0);
    if (u < 1.0) return c / 2.0 * std::pow(u, n) + b;
    const double v = std::pow(u - 2.0, n);
    return n % 2 ? c / 2.0 * (v + 2.0) + b : -c / 2.0 * (v - 2.0) + b;
}

// The ends are returned exactly because 2^-10 is not zero: at t = 0 the in formula would give b +
// c / 1024, not b.
double Expo(int kind, double t, double b, double c, double d) {
    switch (kind) {
    case 0: return t == 0.0 ? b : c * std::pow(2.0, 10.0 * (t / d - 1.0)) + b;
    case 1: return t == d ? b + c : c * (1.0 - std::pow(2.0, -10.0 * t / d)) + b;
    default: {
        if (t == 0.0) return b;
        if (t == d) return b + c;
        const double u = t / (d / 2.0);
        if (u < 1.0) return c / 2.0 * std::pow(2.0, 10.0 * (u - 1.0)) + b;
        return c / 2.0 * (2.0 - std::pow(2.0, -10.0 * (u - 1.0))) + b;
    }
    }
}

double Circ(int kind, double t, double b, double c, double d) {
    switch (kind) {
    case 0: {
        const double x = t / d;
        return -c * (std::sqrt(1.0 - x * x) - 1.0) + b;
    }
    case 1: {
        const double x = t / d - 1.0;
        return c * std::sqrt(1.0 - x * x) + b;
    }
    default: {
        const double u = t / (d / 2.0);
        if (u < 1.0) return -c / 2.0 * (std::sqrt(1.0 - u * u) - 1.0) + b;
        const double v = u - 2.0;
        return c / 2.0 * (std::sqrt(1.0 - v * v) + 1.0) + b;
    }
    }
}

double Sine(int kind, double t, double b, double c, double d) {
    switch (kind) {
    case 0: return -c * std::cos(t / d * kHalfPi) + c + b;
    case 1: return c * std::sin(t / d * kHalfPi) + b;
    default: return -c / 2.0 * (std::cos(kPi * t / d) - 1.0) + b;
    }
}

double Back(int kind, double t, double b, double c, double d, double overshoot) {
    const double s = overshoot == 0.0 ? kBackDefault : overshoot;
    switch (kind) {
    case 0: {
        const double x = t / d;
        return c * x * x * ((s + 1.0) * x - s) + b;
    }
    case 1: {
        const double x = t / d - 1.0;
        return c * (x * x * ((s + 1.0) * x + s) + 1.0) + b;
    }
    default: {
        const double s2 = s * kBackInOut;
        const double u = t / (d / 2.0);
        if (u < 1.0) return c / 2.0 * u * u * ((s2 + 1.0) * u - s2) + b;
        const double v = u - 2.0;
        return c / 2.0 * (v * v * ((s2 + 1.0) * v + s2) + 2.0) + b;
    }
    }
}

double Elastic(int kind, double t, double b, double c, double d, double overshoot, double period) {
    if (t == 0.0) return b;
    // In-out measures x0 in half runs, so its end is x0 = 2 rather than 1.
    const double x0 = kind == 2 ? t / (d / 2.0) : t / d;
    if (x0 == (kind == 2 ? 2.0 : 1.0)) return b + c;
    const double p = period != 0.0 ? period : d * (kind == 2 ? kElasticPeriodInOut : kElasticPeriod);
    double a = overshoot;
    double s;
    // An amplitude smaller than the change would take asin beyond [-1, 1] (a NaN value): such an
    // amplitude, like 0, falls back to the change itself.
    if (a == 0.0 || a < std::fabs(c)) {
        a = c;
        s = p / 4.0;
    } else {
        s = p / kTwoPi * std::asin(c / a);
    }
    // s is the phase that lands each curve on its ends. With a = c and s = p / 4, the in curve's
    // sine at the end is sin(-pi/2) = -1, giving b + c. The asin branch gives sin(-asin(c / a)) =
    // -c / a, with the same result.
    switch (kind) {
    case 0: {
        const double x = x0 - 1.0;
        return -(a * std::pow(2.0, 10.0 * x) * std::sin((x * d - s) * kTwoPi / p)) + b;
    }
    case 1: return a * std::pow(2.0, -10.0 * x0) * std::sin((x0 * d - s) * kTwoPi / p) + c + b;
    default: {
        const double x = x0 - 1.0;
        if (x0 < 1.0) return -0.5 * a * std::pow(2.0, 10.0 * x) * std::sin((x * d - s) * kTwoPi / p) + b;
        return 0.5 * a * std::pow(2.0, -10.0 * x) * std::sin((x * d - s) * kTwoPi / p) + c + b;
    }
    }
}

// The first half runs EaseInBounce at double speed and halves it. The second half runs
// EaseOutBounce from time 0 at double speed, halves it and lifts it by c / 2.
double BounceInOut(double t, double b, double c, double d) {
    if (t < d / 2.0) return EaseInBounce(t * 2.0, 0.0, c, d) * 0.5 + b;
    return EaseOutBounce(t * 2.0 - d, 0.0, c, d) * 0.5 + c * 0.5 + b;
}

// Indexed by curve number, so a name's curve is its place in this list.
constexpr std::string_view kNames[EASE_LAST + 1] = {
    "none",
    "easein_quad",
    "easeout_quad",
    "easeinout_quad",
    "easein_cubic",
    "easeout_cubic",
    "easeinout_cubic",
    "easein_quart",
    "easeout_quart",
    "easeinout_quart",
    "easein_quint",
    "easeout_quint",
    "easeinout_quint",
    "easein_expo",
    "easeout_expo",
    "easeinout_expo",
    "easein_circ",
    "easeout_circ",
    "easeinout_circ",
    "easein_sine",
    "easeout_sine",
    "easeinout_sine",
    "easein_back",
    "easeout_back",
    "easeinout_back",
    "easein_elastic",
    "easeout_elastic",
    "easeinout_elastic",
    "easein_bounce",
    "easeout_bounce",
    "easeinout_bounce",
};

} // namespace

// Four parabolic arcs of 7.5625 = 2.75^2 times x^2. The first arc climbs to c at x = 1 / 2.75,
// about 0.364. Each later arc is centred between its bounds and dips only to 0.75, 0.9375 and
// 0.984375 of c. At x = 1 the last arc gives 7.5625 * (0.125 / 2.75)^2 + 0.984375 = 1, so the
// curve ends at b + c.
double EaseOutBounce(double t, double b, double c, double d) {
    double x = t / d;
    if (x < F(1.0f / 2.75f)) return c * 7.5625 * x * x + b;
    if (x < F(2.0f / 2.75f)) {
        x -= F(1.5f / 2.75f);
        return c * (7.5625 * x * x + 0.75) + b;
    }
    if (x < F(2.5f / 2.75f)) {
        x -= F(2.25f / 2.75f);
        return c * (7.5625 * x * x + 0.9375) + b;
    }
    x -= F(2.625f / 2.75f);
    return c * (7.5625 * x * x + 0.984375) + b;
}

// Mirrors the out curve in time and in value, so it starts at b and ends at b + c.
double EaseInBounce(double t, double b, double c, double d) {
    return c - EaseOutBounce(d - t, 0.0, c, d) + b;
}

double Ease(int ease, double t, double b, double c, double d, double overshoot, double period) {
    if (ease < 1 || ease > EASE_LAST) return c * t / d + b;
    // Example: 14 (easeout_expo) gives family 13 / 3 = 4 and kind 13 % 3 = 1. Curve 7 gives family
    // 2, the power n = 4, and kind 0.
    const int family = (ease - 1) / 3;
    const int kind = (ease - 1) % 3; // 0 in, 1 out, 2 in-out
    switch (family) {
    case 0:
    case 1:
    case 2:
    case 3: {
        const int n = family + 2;
        if (kind == 0) return PowerIn(n, t, b, c, d);
        return kind == 1 ? PowerOut(n, t, b, c, d) : PowerInOut(n, t, b, c, d);
    }
    case 4: return Expo(kind, t, b, c, d);
    case 5: return Circ(kind, t, b, c, d);
    case 6: return Sine(kind, t, b, c, d);
    case 7: return Back(kind, t, b, c, d, overshoot);
    case 8: return Elastic(kind, t, b, c, d, overshoot, period);
    // With ease at most EASE_LAST, only family 9, bounce, reaches here.
    default:
        if (kind == 0) return EaseInBounce(t, b, c, d);
        return kind == 1 ? EaseOutBounce(t, b, c, d) : BounceInOut(t, b, c, d);
    }
}

bool EaseFromName(std::string_view name, int& ease) {
    for (int i = 0; i <= EASE_LAST; ++i) {
        if (kNames[i] == name) {
            ease = i;
            return false;
        }
    }
    return true;
}
