/*
 * Carries the display object's property setters, which turn real value changes into change flags,
 * and the per-pass visit. The visit compares the parent matrix with the one seen last and rebuilds
 * the world matrix only after a position change. It then calls HandleInput or Draw and records
 * which flags the pass consumed. ClearChangeFlags later drops just those flags. The bounds and
 * hit-outline helpers map the object's own size through its transform.
 */
#include "display/DisplayObject.h"

#include <cmath>

namespace {

// Parent matrix entries that differ by less than kEpsilon count as equal, so float noise does not
// force a matrix rebuild.
bool Differs(float p, float q) { return std::fabs(p - q) >= CMatrix2D::kEpsilon; }

// Rotates m by `degrees` (post-multiplied), clockwise on screen where y grows downwards.
void Rotate(CMatrix2D& m, float degrees) {
    const float r = degrees / 180.0f * 3.1415927f;
    const float s = static_cast<float>(std::sin(static_cast<double>(r)));
    const float c = static_cast<float>(std::cos(static_cast<double>(r)));
    const CMatrix2D t = m;
    // Post-multiplies the linear part by the rotation that maps (x, y) to (cx - sy, sx + cy). The
    // translation terms c and f stay untouched.
    m.a = t.a * c + t.b * s;
    m.b = t.b * c - t.a * s;
    m.d = t.d * c + t.e * s;
    m.e = t.e * c - t.d * s;
    m.Snap();
}

} // namespace

std::shared_ptr<IDisplayObject> CDisplayObject::Clone(bool copyState) const {
    auto clone = std::make_shared<CDisplayObject>();
    if (copyState) *clone = *this;
    return clone;
}

uint32_t CDisplayObject::GetChangeFlags() const {
    // A fully transparent object's shape changes cannot be seen, so they do not ask for a redraw.
    if (alpha == 0.0f && (changeFlags & ~static_cast<uint32_t>(CHANGE_SHAPE)) == 0) return 0;
    return changeFlags;
}

void CDisplayObject::SetLeft(float v) {
    if (Store(left, v)) changeFlags |= CHANGE_POSITION;
}
void CDisplayObject::SetTop(float v) {
    if (Store(top, v)) changeFlags |= CHANGE_POSITION;
}
void CDisplayObject::SetAlpha(float v) {
    if (Store(alpha, v)) changeFlags |= CHANGE_ALPHA;
}
void CDisplayObject::SetAnchorX(float v) {
    if (Store(anchorX, v)) changeFlags |= CHANGE_POSITION;
}
void CDisplayObject::SetAnchorY(float v) {
    if (Store(anchorY, v)) changeFlags |= CHANGE_POSITION;
}
void CDisplayObject::SetXScale(float v) {
    // Scale changes the drawn size as well as where points land, so both flags are set.
    if (Store(xScale, v)) changeFlags |= CHANGE_POSITION | CHANGE_SHAPE;
}
void CDisplayObject::SetYScale(float v) {
    if (Store(yScale, v)) changeFlags |= CHANGE_POSITION | CHANGE_SHAPE;
}
void CDisplayObject::SetRotate(float degrees) {
    // Reduced into (-360, 360) keeping the sign: 370 -> 10, -370 -> -10, 720.5 -> 0.5. fmod is
    // exact and, unlike a cast to int, defined for any magnitude; a non-finite angle becomes 0.
    const float v = std::isfinite(degrees) ? std::fmod(degrees, 360.0f) : 0.0f;
    if (Store(rotate, v)) changeFlags |= CHANGE_POSITION | CHANGE_SHAPE;
}
void CDisplayObject::SetReverseX(bool v) {
    if (Store(reverseX, v)) changeFlags |= CHANGE_POSITION | CHANGE_SHAPE;
}
void CDisplayObject::SetReverseY(bool v) {
    if (Store(reverseY, v)) changeFlags |= CHANGE_POSITION | CHANGE_SHAPE;
}
void CDisplayObject::SetVisible(bool v) {
    if (Store(visible, v)) changeFlags |= CHANGE_VISIBILITY;
}

// Steps run from the last to the first on a local point. With anchor (10, 0) and xScale 2, the
// local x 10 goes to 0, stays 0 after scaling, and ends at left + 10. The anchor is therefore the
// fixed point, and the flips mirror about it too.
void CDisplayObject::ApplyTransform(CMatrix2D& m) const {
    m.Translate(left, top);
    m.Translate(anchorX, anchorY);
    Rotate(m, rotate);
    m.Scale(xScale, yScale);
    if (reverseX) m.Scale(-1.0f, 1.0f);
    if (reverseY) m.Scale(1.0f, -1.0f);
    m.Translate(-anchorX, -anchorY);
}

void CDisplayObject::Visit(const CMatrix2D& parent, float parentAlpha, bool drawPass) {
    // A zero, negative or NaN scale skips both passes entirely, and none of the object's flags are
    // consumed.
    if (!(xScale > 0.0f) || !(yScale > 0.0f)) return;
    uint32_t flags = changeFlags;
    const CMatrix2D& q = parentMatrix;
    // A moved translation only shifts the object. A changed linear part also changes its drawn
    // shape. parentMatrix is replaced only past the tolerance, so a slow drift adds up against the
    // stored matrix until it counts.
    const bool linearMoved =
        Differs(parent.a, q.a) || Differs(parent.b, q.b) || Differs(parent.d, q.d) || Differs(parent.e, q.e);
    if (linearMoved || Differs(parent.c, q.c) || Differs(parent.f, q.f)) {
        flags |= linearMoved ? (CHANGE_POSITION | CHANGE_SHAPE) : CHANGE_POSITION;
        parentMatrix = parent;
    }
    if (flags & CHANGE_POSITION) UpdateMatrix();
    // Visibility is consumed even when the object is hidden, since the pass has seen its state.
    consumedFlags |= CHANGE_VISIBILITY;
    if (!visible) return;
    const float effective = alpha * parentAlpha;
    if (!drawPass) {
        HandleInput(worldMatrix, effective, flags);
        return;
    }
    // With effective opacity below kEpsilon nothing is drawn. The shape flag then survives, so the
    // object is redrawn once it shows again.
    if (effective >= CMatrix2D::kEpsilon) {
        Draw(worldMatrix, effective, flags);
        consumedFlags |= drawConsumeMask;
    }
    consumedFlags |= passConsumeMask;
}

void CDisplayObject::UpdateMatrix() {
    worldMatrix = parentMatrix;
    ApplyTransform(worldMatrix);
    consumedFlags |= CHANGE_POSITION;
}

void CDisplayObject::HandleInput(const CMatrix2D&, float, uint32_t) {}
void CDisplayObject::Draw(const CMatrix2D&, float, uint32_t) {}

void CDisplayObject::ClearChangeFlags() {
    // Only consumed bits are cleared. A flag set after the passes, such as by a setter, stays for
    // the next frame.
    changeFlags &= ~consumedFlags;
    consumedFlags = 0;
}

void CDisplayObject::ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                                  bool transformApplied) const {
    const float w = GetWidth();
    const float h = GetHeight();
    // Base objects have zero size and so add no bounds or outline.
    if (w == 0.0f || h == 0.0f) return;
    CMatrix2D m = parent;
    if (!transformApplied) ApplyTransform(m);
    // Corners use w - 1 and h - 1, the last pixel's coordinates. For w = 10, x spans 0 to 9 before
    // the transform.
    const float xs[4] = {0.0f, w - 1.0f, w - 1.0f, 0.0f};
    const float ys[4] = {0.0f, 0.0f, h - 1.0f, h - 1.0f};
    for (int i = 0; i < 4; ++i) {
        const float x = m.MapX(xs[i], ys[i]);
        const float y = m.MapY(xs[i], ys[i]);
        if (x < bounds.GetLeft()) bounds.SetLeft(x);
        if (x > bounds.GetRight()) bounds.SetRight(x);
        if (y < bounds.GetTop()) bounds.SetTop(y);
        if (y > bounds.GetBottom()) bounds.SetBottom(y);
    }
}

void CDisplayObject::CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                        bool transformApplied) const {
    const float w = GetWidth();
    const float h = GetHeight();
    if (w == 0.0f || h == 0.0f) return;
    CMatrix2D m = parent;
    if (!transformApplied) ApplyTransform(m);
    polygons.push_back(TransformRectToPolygon(m, TRect<float>(0.0f, 0.0f, w, h)));
}
