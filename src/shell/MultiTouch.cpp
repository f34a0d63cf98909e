/*
 * Wires a window's finger messages into the recogniser of CMultiTouchBase. Attach installs a hook
 * that OnTouchMessage serves, and the destructor removes it, so the window never calls into a
 * destroyed object.
 */
#include "shell/MultiTouch.h"

#include "core/Clock.h"
#include "shell/Window.h"

CMultiTouch::~CMultiTouch() {
    if (window) window->RemoveMessageHook(this);
}

void CMultiTouch::Attach(CWindow* target) {
    // The hook leaves the old window before the pointer changes, so re-attaching leaves no hook
    // that still holds this on the previous window.
    if (window) window->RemoveMessageHook(this);
    window = target;
    available = window && window->GetNativeWindow().HasTouchScreen();
    if (window)
        window->AddMessageHook(this, [this](WindowMessage& message) { return OnTouchMessage(message); });
}

bool CMultiTouch::OnTouchMessage(WindowMessage& message) {
    const TPoint<int> position(message.x, message.y);
    // A message without an arrival time (0) gets the clock's time now, so the recogniser's time
    // differences stay meaningful.
    const uint64_t time = message.time != 0 ? message.time : GetTimeMs();
    switch (message.type) {
    case WindowMessageType::FINGER_DOWN:
        // A device that the platform did not list at start-up (plugged in later) shows
        // itself with its first finger.
        available = true;
        TouchDown(message.finger, position, time);
        return false;
    case WindowMessageType::FINGER_MOVE: TouchMove(message.finger, position, time); return false;
    case WindowMessageType::FINGER_UP: TouchUp(message.finger, position, time); return false;
    default: return true;
    }
}
