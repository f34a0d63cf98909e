/*
 * Checks the core geometry types against fixed numbers: the inclusive right and bottom edges of
 * TRect and how each edge setter moves or resizes it, the TPoint accessors, CMatrix2D's
 * post-multiplied operations with snapping and inversion, and TransformRectToPolygon building a
 * closed Boost.Geometry ring for point-in-polygon tests. Every test builds its own values, so no
 * state is shared between them.
 */
#include <gtest/gtest.h>

#include <boost/geometry.hpp>

#include "core/Matrix2D.h"
#include "core/Point.h"
#include "core/Rect.h"
#include "display/HitPolygon.h"

namespace {

// Right and bottom are the last covered pixel, left + width - 1, so 0 + 10 - 1 = 9.
TEST(GeometryTest, RectKeepsRightAndBottomInclusive) {
    TRect<int> r(0, 0, 10, 10);
    EXPECT_EQ(r.GetRight(), 9);
    EXPECT_EQ(r.GetBottom(), 9);
    EXPECT_EQ(r.GetArea(), 100);
    const TRect<int> zero;
    EXPECT_EQ(zero.GetRight(), 0) << "a default rectangle has right 0, not -1";

    // Each case starts from (0, 0, 10, 10). The "keeping the size" variants move the opposite edge
    // instead of resizing; for example, SetRight(3, true) keeps width 10 and so gives left 3 - 10
    // + 1 = -6.
    struct Case {
        const char* what;
        void (*apply)(TRect<int>&);
        int left, top, width, height, right, bottom;
    };
    const Case cases[] = {
        {"SetLeft moves the edge", [](TRect<int>& r) { r.SetLeft(5); }, 5, 0, 5, 10, 9, 9},
        {"SetLeft keeping the size moves the rectangle", [](TRect<int>& r) { r.SetLeft(5, true); }, 5, 0, 10,
         10, 14, 9},
        {"SetTop", [](TRect<int>& r) { r.SetTop(4); }, 0, 4, 10, 6, 9, 9},
        {"SetTop keeping the size", [](TRect<int>& r) { r.SetTop(4, true); }, 0, 4, 10, 10, 9, 13},
        {"SetRight", [](TRect<int>& r) { r.SetRight(3); }, 0, 0, 4, 10, 3, 9},
        {"SetRight keeping the size", [](TRect<int>& r) { r.SetRight(3, true); }, -6, 0, 10, 10, 3, 9},
        {"SetBottom", [](TRect<int>& r) { r.SetBottom(20); }, 0, 0, 10, 21, 9, 20},
        {"SetBottom keeping the size", [](TRect<int>& r) { r.SetBottom(20, true); }, 0, 11, 10, 10, 9, 20},
        {"SetWidth", [](TRect<int>& r) { r.SetWidth(3); }, 0, 0, 3, 10, 2, 9},
        {"SetHeight", [](TRect<int>& r) { r.SetHeight(0); }, 0, 0, 10, 0, 9, -1},
        {"no setter clamps",
         [](TRect<int>& r) {
             // SetLeft(5) leaves width 5, and SetRight(3) then sets width 3 - 5 + 1 = -1, which
             // the code stores as it is.
             r.SetLeft(5);
             r.SetRight(3);
         },
         5, 0, -1, 10, 3, 9},
    };
    // Each case gets a fresh rectangle, so one case's setter cannot change the start of the next.
    for (const Case& c : cases) {
        TRect<int> t(0, 0, 10, 10);
        c.apply(t);
        EXPECT_EQ(t.GetLeft(), c.left) << c.what;
        EXPECT_EQ(t.GetTop(), c.top) << c.what;
        EXPECT_EQ(t.GetWidth(), c.width) << c.what;
        EXPECT_EQ(t.GetHeight(), c.height) << c.what;
        EXPECT_EQ(t.GetRight(), c.right) << c.what;
        EXPECT_EQ(t.GetBottom(), c.bottom) << c.what;
    }
    // Floats follow the same inclusive rule without rounding: 0.5 + 2 - 1 = 1.5.
    TRect<float> f(0.5f, 0.0f, 2.0f, 1.0f);
    EXPECT_FLOAT_EQ(f.GetRight(), 1.5f);
}

TEST(GeometryTest, PointAccessors) {
    TPoint<float> p(1.5f, -2.0f);
    p.SetX(p.GetX() + 1.0f);
    p.SetY(3.0f);
    EXPECT_EQ(p, TPoint<float>(2.5f, 3.0f));
}

TEST(GeometryTest, MatrixOperationsPostMultiplyAndSnap) {
    CMatrix2D m;
    m.Translate(1e-8f, 5.0f);
    EXPECT_EQ(m.c, 0.0f) << "the tiny translation is snapped";
    EXPECT_EQ(m.f, 5.0f);

    CMatrix2D t;
    t.Translate(10.0f, 20.0f);
    t.Scale(2.0f, 3.0f); // applied last, so it acts first on a point
    // Scale acts first and maps (1, 1) to (2, 3); the translation then gives (12, 23).
    EXPECT_FLOAT_EQ(t.MapX(1.0f, 1.0f), 12.0f);
    EXPECT_FLOAT_EQ(t.MapY(1.0f, 1.0f), 23.0f);

    // The inverse undoes both steps, so (12, 23) maps back to (1, 1).
    const CMatrix2D inverse = CMatrix2D::Inverse(t);
    EXPECT_FLOAT_EQ(inverse.MapX(12.0f, 23.0f), 1.0f);
    EXPECT_FLOAT_EQ(inverse.MapY(12.0f, 23.0f), 1.0f);

    // When the code finds the matrix singular, Inverse returns its argument unchanged instead of
    // failing.
    const CMatrix2D singular(1.0f, 2.0f, 3.0f, 2.0f, 4.0f, 6.0f);
    EXPECT_EQ(CMatrix2D::Inverse(singular), singular);
}

TEST(GeometryTest, TransformRectToPolygonMapsTheCornersInOrder) {
    CMatrix2D m;
    m.Translate(100.0f, 50.0f);
    m.Scale(2.0f, 1.0f);
    const HitPolygon polygon =
        TransformRectToPolygon(m, TRect<float>(1.0f, 2.0f, 4.0f, 3.0f)); // right 4, bottom 4
    const auto& ring = polygon.outer();
    // Five points: the four corners, then the first corner again to close the ring.
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_TRUE(polygon.inners().empty());
    const float expected[5][2] = {{102, 52}, {108, 52}, {108, 54}, {102, 54}, {102, 52}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(ring[i].x(), expected[i][0]) << i;
        EXPECT_FLOAT_EQ(ring[i].y(), expected[i][1]) << i;
    }
    // (105, 53) lies between x 102 and 108; (101, 53) lies left of the ring.
    EXPECT_TRUE(boost::geometry::within(HitPoint(105.0f, 53.0f), polygon));
    EXPECT_FALSE(boost::geometry::within(HitPoint(101.0f, 53.0f), polygon));

    // Mirrored, the ring turns the other way; a point test still finds the inside.
    CMatrix2D mirror;
    // Negating x moves the rectangle to x -10..0, so (-5, 5) is inside and (5, 5) is not.
    mirror.Scale(-1.0f, 1.0f);
    const HitPolygon flipped = TransformRectToPolygon(mirror, TRect<float>(0.0f, 0.0f, 11.0f, 11.0f));
    EXPECT_TRUE(boost::geometry::within(HitPoint(-5.0f, 5.0f), flipped));
    EXPECT_FALSE(boost::geometry::within(HitPoint(5.0f, 5.0f), flipped));
}

} // namespace
