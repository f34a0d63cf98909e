#pragma once

#include <concepts>
#include <limits>

// Conversions out of floating point that are defined for every input. A plain conversion of a
// value the target type cannot hold is undefined behaviour, and script parameters, settings
// and saved data can hold any number ("1e300", "inf", "nan"), so every such conversion goes
// through these.

// `v` truncated toward zero as a plain conversion does; values beyond T's range give its
// nearest end (infinities too), NaN gives 0.
template <std::integral T> constexpr T SaturateToInt(double v) {
    using Limits = std::numeric_limits<T>;
    if (v != v) return 0;
    // 2^digits is one past T's largest value and is exact as a double for every integer type.
    double bound = 1.0;
    for (int i = 0; i < Limits::digits; ++i)
        bound *= 2.0;
    if (v >= bound) return Limits::max();
    if constexpr (Limits::is_signed) {
        if (v <= -bound) return Limits::min(); // -2^digits is the minimum itself
    } else {
        if (v <= -1.0) return 0;
    }
    return static_cast<T>(v);
}

// The float nearest to `v`; beyond the float range the infinity of its sign (the rounding C's
// conversion gives there), NaN stays NaN.
constexpr float NarrowToFloat(double v) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (v > kMax) return std::numeric_limits<float>::infinity();
    if (v < -kMax) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}
