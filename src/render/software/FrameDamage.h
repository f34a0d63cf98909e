#pragma once

// The parts of the screen that a frame changed, as a short list of rectangles inside the
// screen: what the software renderer redraws and presents. Each rectangle costs the display a
// fixed overhead besides its pixels, so rectangles are merged into their bounding box when they
// overlap or when the box costs no more than the two apart; past kMaxRects the two whose box
// adds the fewest pixels are merged; and the bounding box of all replaces the list when it
// costs no more than the list.

#include <cstdint>
#include <vector>

#include "core/Rect.h"

class CFrameDamage {
public:
    static constexpr size_t kMaxRects = 8;
    // The overhead of one more rectangle, in pixels.
    static constexpr int64_t kRectCost = 4096;

    CFrameDamage(int width, int height) : screen(0, 0, width, height) {}

    // Adds the part of `rect` inside the screen.
    void Add(const TRect<int>& rect);
    // The whole screen changed.
    void AddAll() { rects.assign(1, screen); }
    bool IsEmpty() const { return rects.empty(); }
    bool IsWhole() const { return rects.size() == 1 && rects.front() == screen; }
    const std::vector<TRect<int>>& Rects() const { return rects; }

private:
    // Merges whatever the rules merge, `rect` and the list, into the list.
    void Insert(TRect<int> rect);

    TRect<int> screen;
    std::vector<TRect<int>> rects;
};
