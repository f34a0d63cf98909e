#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

#include "core/Point.h"

// An earlier position of a finger.
struct TouchHistoryEntry {
    TPoint<int> point;
    uint64_t time = 0;
};

// One tracked finger; the point itself is its current position in client pixels.
class TouchPoint : public TPoint<int> {
public:
    static constexpr size_t kMaxHistory = 99;

    uint64_t time = 0; // of the current position
    TPoint<int> start;
    uint64_t downTime = 0;
    std::deque<TouchHistoryEntry> history; // oldest first, at most kMaxHistory entries
    // Some position since the finger went down lay more than the long-press tolerance from
    // the start. Kept apart from the history, which forgets its oldest entries.
    bool strayed = false;
};

using TouchPointMap = std::map<int, TouchPoint>;

enum SwipeDirection : int { SWIPE_UP = 0, SWIPE_RIGHT = 1, SWIPE_DOWN = 2, SWIPE_LEFT = 3 };

// Tracks fingers and recognises the gestures: one to three fingers held (a gesture starts
// with the first finger; further fingers join it only within 500 ms of the previous one),
// a long press, and swipes. The window feeds finger events through TouchDown, TouchMove and
// TouchUp in client pixels with monotonic millisecond times; the gestures reach the hooks,
// which do nothing here.
class CMultiTouchBase {
public:
    static constexpr uint64_t kJoinWindow = 499; // ms between fingers of one gesture
    static constexpr uint64_t kSwipeTime = 500;  // ms from down to up, at most
    static constexpr uint64_t kLongPressTime = 1000;
    static constexpr int kLongPressTolerance = 10; // pixels on each axis

    CMultiTouchBase() = default;
    virtual ~CMultiTouchBase() = default;
    CMultiTouchBase(const CMultiTouchBase&) = delete;
    CMultiTouchBase& operator=(const CMultiTouchBase&) = delete;

    // Once per frame, before the input's update: recognises the long press.
    virtual void Update(uint64_t now);
    // The single finger's position, or (-1, -1) for a multi-finger gesture.
    virtual TPoint<int> GetPoint() { return point; }
    // Fingers tracked now.
    virtual int GetTouchCount() { return static_cast<int>(touches.size()); }
    virtual TouchPointMap GetTouchPoints() { return touches; }
    // Fingers beyond this many in one gesture are ignored; negative: no limit.
    virtual void SetMaxTouches(int value) { maxTouches = value; }
    virtual void SetLongPressEnabled(bool value) { longPressEnabled = value; }
    // Negative: no swipes.
    virtual void SetSwipeDistance(int value) { swipeDistance = value; }
    virtual void TouchDown(int id, const TPoint<int>& position, uint64_t time);
    virtual void TouchMove(int id, const TPoint<int>& position, uint64_t time);
    // Lifts every tracked finger (the window lost its touches).
    virtual void ReleaseAll(uint64_t now);
    // The last moved position counts; the one given here is not used.
    virtual void TouchUp(int id, const TPoint<int>& position, uint64_t time);

protected:
    virtual void OnTouchBegin(int) {}
    virtual void OnLongPress() {}
    virtual void OnTouchMove() {}
    virtual void OnTouchEnd(int) {}
    virtual void OnSwipe(int) {}

    TouchPointMap touches;
    TPoint<int> point;
    int touchCount = 0;
    uint64_t lastDownTime = 0;
    bool gestureConsumed = false;
    int maxTouches = -1;
    bool longPressEnabled = false;
    int swipeDistance = 40;

private:
    // True when a swipe fired.
    bool TestSwipe(const TouchPoint& touch, uint64_t time);
};
