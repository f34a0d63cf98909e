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

// The bounds of the mapped centres of a w x h picture's corner pixels. The sampling lattice of
// both renderers puts the first source pixel's centre on (minX, minY).
struct CornerCentreBounds {
    float minX, minY, maxX, maxY;
};
inline CornerCentreBounds MapCorners(const CMatrix2D& world, float x0, float y0, float x1, float y1) {
    const float xs[4] = {x0, x1, x0, x1};
    const float ys[4] = {y0, y0, y1, y1};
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
inline CornerCentreBounds MapCornerCentres(const CMatrix2D& world, float w, float h) {
    return MapCorners(world, 0.5f, 0.5f, w - 0.5f, h - 0.5f);
}

// Both renderers snap a picture to the pixel grid: they move it by (snapX, snapY), less than a
// pixel, so that its first pixel centre (minX, minY) lands on a pixel centre; their sampling
// lattices start there.
struct CoveredPixels {
    int left, top, right, bottom; // the pixels drawn, edges included
    float minX, minY;
    float snapX, snapY;
    float tieBias; // how far the picture's edges move up and left to settle ties (below)
};

// At an even scale the upright snapped picture's edges fall exactly on pixel centres, where
// rounding decides. Both renderers then move the picture's edges this far up and left, so that
// such a centre is inside at the top and left edges and outside at the bottom and right ones,
// whatever the rounding and the rasteriser's own tie rule. Rasterisers hold vertices to a grid
// of 1/256 of a pixel (llvmpipe and most hardware), which keeps a move of one step. A turned
// picture's edges meet pixel centres only by chance, and there a move would only make the
// renderers disagree on the centres lying that close to an edge, so it keeps its place.
constexpr float kEdgeTieBias = 1.0f / 256.0f;

// A pixel is covered when its centre lies in the snapped picture, and also when a mapped
// source pixel centre falls in it (at a scale of 1 or below that rule alone covers every such
// pixel). Enlarged, a picture's outer half pixel holds no mapped centre: that rule alone left
// the top row and the left column of a picture scaled by 2 (a game in a window twice its
// size) black.
inline CoveredPixels MapCoveredPixels(const CMatrix2D& world, float w, float h) {
    const CornerCentreBounds c = MapCornerCentres(world, w, h);
    CoveredPixels covered{EdgeToInt(c.minX),
                          EdgeToInt(c.minY),
                          EdgeToInt(c.maxX),
                          EdgeToInt(c.maxY),
                          c.minX,
                          c.minY,
                          0.0f,
                          0.0f,
                          0.0f};
    covered.snapX = std::floor(c.minX) + 0.5f - c.minX;
    covered.snapY = std::floor(c.minY) + 0.5f - c.minY;
    if (!std::isfinite(covered.snapX) || !std::isfinite(covered.snapY)) return covered;
    const bool upright = (world.b == 0.0f && world.d == 0.0f) || (world.a == 0.0f && world.e == 0.0f);
    covered.tieBias = upright ? kEdgeTieBias : 0.0f;
    const CornerCentreBounds o = MapCorners(world, 0.0f, 0.0f, w, h);
    const float dx = covered.snapX - covered.tieBias - 0.5f;
    const float dy = covered.snapY - covered.tieBias - 0.5f;
    // ceil(v) as -floor(-v), through EdgeToInt's bounds
    covered.left = std::min(covered.left, -EdgeToInt(-(o.minX + dx)));
    covered.top = std::min(covered.top, -EdgeToInt(-(o.minY + dy)));
    covered.right = std::max(covered.right, -EdgeToInt(-(o.maxX + dx)) - 1);
    covered.bottom = std::max(covered.bottom, -EdgeToInt(-(o.maxY + dy)) - 1);
    return covered;
}
