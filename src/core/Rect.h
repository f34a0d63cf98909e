#pragma once

// A rectangle of left, top, width and height with inclusive right and bottom edges:
// right = left + width - 1 and bottom = top + height - 1, kept by every setter. No setter
// clamps, so a right edge left of the left edge gives a negative width.
template <class T> class TRect {
public:
    TRect() = default;
    TRect(T left, T top, T width, T height)
        : left(left), top(top), width(width), height(height), right(left + width - 1),
          bottom(top + height - 1) {}
    virtual ~TRect() = default;
    TRect(const TRect&) = default;
    TRect& operator=(const TRect&) = default;

    virtual T GetLeft() const { return left; }
    virtual T GetTop() const { return top; }
    virtual T GetWidth() const { return width; }
    virtual T GetHeight() const { return height; }
    virtual T GetRight() const { return right; }
    virtual T GetBottom() const { return bottom; }
    virtual T GetArea() const { return width * height; }

    // With keepSize the rectangle moves; without, only this edge moves.
    virtual void SetLeft(T v, bool keepSize) {
        left = v;
        if (keepSize)
            right = v + width - 1;
        else
            width = right - v + 1;
    }
    virtual void SetLeft(T v) { SetLeft(v, false); }
    virtual void SetTop(T v, bool keepSize) {
        top = v;
        if (keepSize)
            bottom = v + height - 1;
        else
            height = bottom - v + 1;
    }
    virtual void SetTop(T v) { SetTop(v, false); }
    virtual void SetRight(T v, bool keepSize) {
        right = v;
        if (keepSize)
            left = v - width + 1;
        else
            width = v - left + 1;
    }
    virtual void SetRight(T v) { SetRight(v, false); }
    virtual void SetBottom(T v, bool keepSize) {
        bottom = v;
        if (keepSize)
            top = v - height + 1;
        else
            height = v - top + 1;
    }
    virtual void SetBottom(T v) { SetBottom(v, false); }
    virtual void SetWidth(T w) {
        width = w;
        right = left + w - 1;
    }
    virtual void SetHeight(T h) {
        height = h;
        bottom = top + h - 1;
    }

    bool operator==(const TRect& o) const {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }

    T left{};
    T top{};
    T width{};
    T height{};
    T right{};
    T bottom{};
};
