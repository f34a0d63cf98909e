/*
 * Maps a rectangle's corners through a matrix into a closed five-point ring, repeating the first
 * corner so that the ring closes.
 */
#include "display/HitPolygon.h"

HitPolygon TransformRectToPolygon(const CMatrix2D& matrix, const TRect<float>& rect) {
    HitPolygon polygon;
    auto& ring = polygon.outer();
    ring.reserve(5);
    const float xs[5] = {rect.left, rect.right, rect.right, rect.left, rect.left};
    const float ys[5] = {rect.top, rect.top, rect.bottom, rect.bottom, rect.top};
    for (int i = 0; i < 5; ++i)
        ring.emplace_back(matrix.MapX(xs[i], ys[i]), matrix.MapY(xs[i], ys[i]));
    return polygon;
}
