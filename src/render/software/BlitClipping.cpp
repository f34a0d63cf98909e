#include "render/software/BlitClipping.h"

#include <algorithm>

namespace {

// Rebuilds a rectangle from its edges, so the copy is consistent whatever the caller set.
TRect<int> FromEdges(const TRect<int>& r) {
    return TRect<int>(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1);
}

// Narrows `r` to the sub-rectangle `limit` given relative to its top-left. A limit with a
// negative left or top does not move the edge but still caps the size. False when the limit
// lies wholly outside.
bool ApplyLimit(TRect<int>& r, const TRect<int>& limit) {
    if (limit.left >= r.width || limit.top >= r.height || limit.right < 0 || limit.bottom < 0) return false;
    if (limit.left >= 1) r.SetLeft(r.left + limit.left);
    if (limit.top >= 1) r.SetTop(r.top + limit.top);
    if (limit.width < r.width) r.SetWidth(limit.width);
    if (limit.height < r.height) r.SetHeight(limit.height);
    return true;
}

} // namespace

BlitRect ClipBlitRects(const TRect<int>& placed, const TRect<int>& target, const TRect<int>* limitPlaced,
                       const TRect<int>* limitTarget) {
    BlitRect result;
    TRect<int> a = FromEdges(placed);
    TRect<int> b = FromEdges(target);
    if (limitTarget != nullptr && !ApplyLimit(b, *limitTarget)) return result;
    if (limitPlaced != nullptr && !ApplyLimit(a, *limitPlaced)) return result;
    TRect<int> clipped;
    clipped.SetLeft(std::max(a.left, b.left), true);
    clipped.SetTop(std::max(a.top, b.top), true);
    clipped.SetRight(std::min(a.right, b.right));
    clipped.SetBottom(std::min(a.bottom, b.bottom));
    if (clipped.width >= 1 && clipped.height >= 1) {
        result.srcX = clipped.left - placed.left;
        result.srcY = clipped.top - placed.top;
        result.dstX = clipped.left - target.left;
        result.dstY = clipped.top - target.top;
        result.width = clipped.width;
        result.height = clipped.height;
        result.notEmpty = true;
    }
    return result;
}
