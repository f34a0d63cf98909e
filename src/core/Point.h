/*
 * Holds an x and y coordinate of type T, zero by default, behind virtual accessors; equality
 * compares the two fields directly, not through the getters.
 */
#pragma once

template <class T> class TPoint {
public:
    TPoint() = default;
    TPoint(T x, T y) : x(x), y(y) {}
    virtual ~TPoint() = default;
    TPoint(const TPoint&) = default;
    TPoint& operator=(const TPoint&) = default;

    virtual T GetX() const { return x; }
    virtual T GetY() const { return y; }
    virtual void SetX(T v) { x = v; }
    virtual void SetY(T v) { y = v; }

    bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }

    T x{};
    T y{};
};
