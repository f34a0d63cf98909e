#pragma once

#include <cmath>

// Where both renderers put a layer's mapped edges on the pixel grid, so that they cover the
// same pixels.

// The pixel column or row a mapped edge falls in. Rounding down (not toward zero) keeps a layer
// left of or above the target's origin in its place; an edge far off any target (or NaN) is
// held far enough out to be off it, near enough that right - left + 1 stays an int.
inline int EdgeToInt(float v) {
    constexpr float kFar = 268435456.0f; // 2^28
    const float f = std::floor(v);
    if (!(f > -kFar)) return -static_cast<int>(kFar);
    if (!(f < kFar)) return static_cast<int>(kFar);
    return static_cast<int>(f);
}
