/*
 * Collects a frame's damaged rectangles in a small list clipped to the screen. Add clips each
 * rectangle and passes it to Insert, which folds it into every stored rectangle it overlaps or
 * nearly touches. If the list then exceeds kMaxRects, the pair whose bounding box adds the least
 * area is merged until the list fits. Finally the list becomes one bounding box when that costs no
 * more than the separate rectangles.
 */
#include "render/software/FrameDamage.h"

#include <algorithm>
#include <limits>

namespace {

// Computed in int64_t so that large rectangles cannot overflow.
int64_t Area(const TRect<int>& r) { return int64_t(r.width) * int64_t(r.height); }

TRect<int> Bounding(const TRect<int>& a, const TRect<int>& b) {
    const int left = std::min(a.left, b.left);
    const int top = std::min(a.top, b.top);
    return TRect<int>(left, top, std::max(a.right, b.right) - left + 1,
                      std::max(a.bottom, b.bottom) - top + 1);
}

bool Overlap(const TRect<int>& a, const TRect<int>& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// Overlapping pairs always merge; other pairs merge when their box adds at most kRectCost pixels
// beyond the two areas.
bool WorthMerging(const TRect<int>& a, const TRect<int>& b) {
    return Overlap(a, b) || Area(Bounding(a, b)) <= Area(a) + Area(b) + CFrameDamage::kRectCost;
}

} // namespace

void CFrameDamage::Add(const TRect<int>& rect) {
    const int left = std::max(rect.left, screen.left);
    const int top = std::max(rect.top, screen.top);
    const int right = std::min(rect.left + rect.width - 1, screen.right);
    const int bottom = std::min(rect.top + rect.height - 1, screen.bottom);
    if (rect.width <= 0 || rect.height <= 0 || left > right || top > bottom || IsWhole()) return;
    Insert(TRect<int>(left, top, right - left + 1, bottom - top + 1));
    while (rects.size() > kMaxRects) {
        size_t bestA = 0, bestB = 1;
        int64_t bestGrowth = std::numeric_limits<int64_t>::max();
        for (size_t a = 0; a < rects.size(); ++a) {
            for (size_t b = a + 1; b < rects.size(); ++b) {
                const int64_t growth = Area(Bounding(rects[a], rects[b])) - Area(rects[a]) - Area(rects[b]);
                if (growth < bestGrowth) bestGrowth = growth, bestA = a, bestB = b;
            }
        }
        const TRect<int> merged = Bounding(rects[bestA], rects[bestB]);
        // Erasing bestB first keeps bestA's index valid, since bestB is always greater than bestA.
        rects.erase(rects.begin() + ptrdiff_t(bestB));
        rects.erase(rects.begin() + ptrdiff_t(bestA));
        Insert(merged);
    }
    TRect<int> all = rects.front();
    int64_t cost = 0;
    for (const TRect<int>& r : rects) {
        all = Bounding(all, r);
        cost += Area(r) + kRectCost;
    }
    // Example: with cost C, two 10 × 10 rectangles whose box is 10 × 30 collapse into the box when
    // 300 + C ≤ 200 + 2C, that is when C ≥ 100.
    if (rects.size() > 1 && Area(all) + kRectCost <= cost) rects.assign(1, all);
}

void CFrameDamage::Insert(TRect<int> rect) {
    // A merged box can reach rectangles that neither part did: look again until none merges.
    for (size_t i = 0; i < rects.size();) {
        if (WorthMerging(rects[i], rect)) {
            rect = Bounding(rects[i], rect);
            rects.erase(rects.begin() + ptrdiff_t(i));
            i = 0;
        } else {
            ++i;
        }
    }
    rects.push_back(rect);
}
