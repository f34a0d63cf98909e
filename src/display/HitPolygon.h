#pragma once

#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include "core/Matrix2D.h"
#include "core/Rect.h"

// A hit area: one closed clockwise outer ring of float points, no holes.
using HitPoint = boost::geometry::model::d2::point_xy<float>;
using HitPolygon = boost::geometry::model::polygon<HitPoint>;

// The outline of `rect` through `matrix`: the images of (left, top), (right, top),
// (right, bottom), (left, bottom) and (left, top) again.
HitPolygon TransformRectToPolygon(const CMatrix2D& matrix, const TRect<float>& rect);
