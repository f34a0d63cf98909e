#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Matrix2D.h"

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

// The bounds of the mapped centres of a w x h picture's corner pixels: the pixels between them
// (each edge on the pixel it falls in) are the ones the layer covers.
struct CornerCentreBounds {
    float minX, minY, maxX, maxY;
};
inline CornerCentreBounds MapCornerCentres(const CMatrix2D& world, float w, float h) {
    const float xs[4] = {0.5f, w - 0.5f, 0.5f, w - 0.5f};
    const float ys[4] = {0.5f, 0.5f, h - 0.5f, h - 0.5f};
    CornerCentreBounds b{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (int i = 0; i < 4; ++i) {
        const float x = world.MapX(xs[i], ys[i]);
        const float y = world.MapY(xs[i], ys[i]);
        b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
    }
    return b;
}
