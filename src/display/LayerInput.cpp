// Pointer events of the image layer: hit test, clicks, roll-over and roll-out, dragging.

#include <algorithm>
#include <cmath>

#include "display/Layer.h"
#include "shell/InputBase.h"
#include "shell/InputCode.h"

bool CLayer::HitTestCursor() {
    if (!input || !surface) return false;
    // The centre of the client pixel under the cursor, in layer pixels.
    const TPoint<int> raw = input->GetRawCursorPosition();
    const float cx = static_cast<float>(raw.x) + 0.5f;
    const float cy = static_cast<float>(raw.y) + 0.5f;
    const float lx = inverseMatrix.MapX(cx, cy);
    const float ly = inverseMatrix.MapY(cx, cy);
    if (!(lx >= 0.0f) || !(ly >= 0.0f) || lx >= GetWidth() || ly >= GetHeight()) return false;
    const float fx = std::trunc(clip.left + lx);
    const float fy = std::trunc(clip.top + ly);
    if (!(fx >= 0.0f) || !(fy >= 0.0f) || fx >= static_cast<float>(surface->GetWidth()) ||
        fy >= static_cast<float>(surface->GetHeight()))
        return false;
    if (clickableThreshold == 0) return true;
    surface->Lock();
    const int pixel = surface->GetPixel(TPoint<int>(static_cast<int>(fx), static_cast<int>(fy)));
    if (pixel == -1 && surface->GetRow(0) == nullptr) return false;
    // The coverage of the pixel: the alpha of a 32-bit pixel with alpha; an opaque picture,
    // and an 8-bit one (drawn as opaque gray), is covered everywhere.
    int coverage = 255;
    if (surface->GetFormat() == SURFACE_ARGB32)
        coverage = static_cast<int>(static_cast<uint32_t>(pixel) >> 24);
    return coverage >= clickableThreshold;
}

bool CLayer::HasEnabledHandler(int type) const { return eventHandlers[type] && eventEnabled[type]; }

void CLayer::FireEvent(int type) {
    if (!HasEnabledHandler(type)) return;
    const LayerEventHandler handler = eventHandlers[type];
    handler();
}

void CLayer::HandleInput(const CMatrix2D&, float, uint32_t) {
    if (!input) return;
    if (!draggable && !HasEnabledHandler(CLICK) && !HasEnabledHandler(ROLLOVER) &&
        !HasEnabledHandler(ROLLOUT))
        return;
    const bool over = HitTestCursor();
    if (over && !draggable && HasEnabledHandler(CLICK) && input->IsDecide(CODE_LBUTTON)) FireEvent(CLICK);
    if (over && !cursorOver) FireEvent(ROLLOVER);
    if (!over && cursorOver) FireEvent(ROLLOUT);
    if (draggable) {
        if (dragging) {
            const TPoint<float> c = input->GetCursorPosition();
            float x = dragStartPosition.x + (c.x - dragStartCursor.x);
            float y = dragStartPosition.y + (c.y - dragStartCursor.y);
            if (dragArea.left != 0.0f || dragArea.top != 0.0f || dragArea.right != 0.0f ||
                dragArea.bottom != 0.0f) {
                x = std::min(dragArea.right, std::max(dragArea.left, x));
                y = std::min(dragArea.bottom, std::max(dragArea.top, y));
            }
            if (x != left || y != top) {
                SetLeft(x);
                SetTop(y);
                // The move is made in the parent's (game) units and the matrix rebuilt from
                // them, so the draw pass of this frame and the next hit test see the new place.
                // The change stays pending even when this pass already rebuilt the matrix once.
                RebuildMatrix();
                consumedFlags &= ~static_cast<uint32_t>(CHANGE_POSITION);
            }
            if (input->IsDown(CODE_LBUTTON)) {
                FireEvent(DRAG);
            } else {
                FireEvent(DRAGOUT);
                dragging = false;
                dragStartCursor = TPoint<float>(-1.0f, -1.0f);
            }
        } else if (over && input->IsDownEdge(CODE_LBUTTON)) {
            BeginDrag();
        }
    }
    cursorOver = over;
}

void CLayer::BeginDrag() {
    // Without an input there is no cursor for the drag to follow.
    if (!draggable || !input) return;
    FireEvent(DRAGIN);
    dragStartCursor = input->GetCursorPosition();
    dragStartPosition = TPoint<float>(GetLeft(), GetTop());
    dragging = true;
}
