/*
 * Recognises gestures from raw finger events. TouchDown, TouchMove and TouchUp keep the touches
 * map and each finger's history, and they report gestures through the virtual hooks. Update,
 * called each frame, fires the long press. touchCount is the size of the gesture reported by
 * OnTouchBegin, and it stays behind the map's size when a finger comes down too late to join.
 * gestureConsumed, set by a long press, silences every hook until the last finger lifts.
 */
#include "shell/MultiTouchBase.h"

#include <cstdlib>
#include <vector>

namespace {
// Milliseconds from earlier to later; a clock that went back counts as no time.
uint64_t Elapsed(uint64_t earlier, uint64_t later) { return later >= earlier ? later - earlier : 0; }
} // namespace

void CMultiTouchBase::TouchDown(int id, const TPoint<int>& position, uint64_t time) {
    // Once the gesture holds maxTouches fingers, a further finger is not tracked at all, so its
    // moves and its lift are ignored too.
    if (maxTouches >= 0 && touchCount >= maxTouches) return;
    // A reused id replaces the old entry with a fresh point.
    TouchPoint& touch = touches[id] = TouchPoint();
    touch.x = position.x;
    touch.y = position.y;
    touch.time = time;
    touch.start = position;
    touch.downTime = time;
    if (gestureConsumed) return;
    const int tracked = static_cast<int>(touches.size());
    if (tracked == 1) {
        touchCount = 1;
        point = position;
        OnTouchBegin(1);
    } else if (Elapsed(lastDownTime, time) <= kJoinWindow) {
        touchCount = tracked;
        point = TPoint<int>(-1, -1);
        OnTouchBegin(tracked);
    }
    lastDownTime = time;
}

void CMultiTouchBase::TouchMove(int id, const TPoint<int>& position, uint64_t time) {
    auto found = touches.find(id);
    if (found == touches.end()) return;
    TouchPoint& touch = found->second;
    touch.history.push_back(TouchHistoryEntry{TPoint<int>(touch.x, touch.y), touch.time});
    if (touch.history.size() > TouchPoint::kMaxHistory) touch.history.pop_front();
    touch.x = position.x;
    touch.y = position.y;
    touch.time = time;
    if (std::abs(position.x - touch.start.x) > kLongPressTolerance ||
        std::abs(position.y - touch.start.y) > kLongPressTolerance)
        touch.strayed = true;
    if (!gestureConsumed && touches.size() == 1) {
        point = position;
        OnTouchMove();
    }
}

bool CMultiTouchBase::TestSwipe(const TouchPoint& touch, uint64_t time) {
    if (gestureConsumed || swipeDistance < 0 || touchCount != 1 || touch.history.empty() ||
        Elapsed(touch.downTime, time) > kSwipeTime)
        return false;
    const TPoint<int>& oldest = touch.history.front().point;
    // An oldest point at negative coordinates, such as a finger beyond the client area's top or
    // left, gives no swipe.
    if (oldest.x < 0 || oldest.y < 0) return false;
    const int dx = touch.x - oldest.x;
    const int dy = touch.y - oldest.y;
    // The horizontal case needs dx to dominate. With a distance of 40, dx 50 and dy 20 swipe
    // sideways, while dx 30 and dy 45 fail here and swipe vertically below.
    if (std::abs(dy) < std::abs(dx) && std::abs(dx) > swipeDistance) {
        OnSwipe(dx < 1 ? SWIPE_LEFT : SWIPE_RIGHT);
        return true;
    }
    if (std::abs(dy) > swipeDistance) {
        OnSwipe(dy < 1 ? SWIPE_UP : SWIPE_DOWN);
        return true;
    }
    return false;
}

void CMultiTouchBase::TouchUp(int id, const TPoint<int>&, uint64_t time) {
    auto found = touches.find(id);
    if (found == touches.end()) return;
    // The swipe is tested before the point is erased, because the test reads the point's history.
    const bool swiped = TestSwipe(found->second, time);
    touches.erase(found);
    if (!touches.empty()) return;
    if (gestureConsumed) {
        gestureConsumed = false;
        return;
    }
    // For one gesture, the hooks see either a swipe or a touch end, not both.
    if (!swiped) OnTouchEnd(touchCount);
    touchCount = 0;
}

void CMultiTouchBase::ReleaseAll(uint64_t now) {
    // TouchUp erases from the map, so walk a copy of the ids.
    std::vector<int> ids;
    for (const auto& entry : touches)
        ids.push_back(entry.first);
    for (int id : ids)
        TouchUp(id, TPoint<int>(-1, -1), now);
}

void CMultiTouchBase::Update(uint64_t now) {
    if (gestureConsumed || !longPressEnabled || touchCount != 1 || touches.empty()) return;
    const TouchPoint& touch = touches.begin()->second;
    // Every position since the finger went down counts, the current one included, not only
    // the history (which lacks the current position and forgets old ones).
    if (Elapsed(touch.downTime, now) <= kLongPressTime || touch.strayed) return;
    OnLongPress();
    gestureConsumed = true;
    touchCount = 0;
}
