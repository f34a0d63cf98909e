#pragma once

#include "shell/MultiTouchBase.h"

class CWindow;
struct WindowMessage;

// The window's touch input. A hook on the window turns its finger messages into TouchDown,
// TouchMove and TouchUp, with the messages' arrival times, and takes them, so nothing else
// sees a finger. Touch is available once attached to a window whose platform reports a
// touch screen, and at the latest when a finger comes down on it. Without a window nothing
// arrives and touch stays unavailable (the recogniser can still be fed directly).
// The window must outlive the object.
class CMultiTouch : public CMultiTouchBase {
public:
    CMultiTouch() = default;
    // Attached to the window; null: none.
    explicit CMultiTouch(CWindow* window) { Attach(window); }
    ~CMultiTouch() override;

    // Moves the hook to the window (null: removes it) and reads again whether its platform
    // has a touch screen.
    void Attach(CWindow* target);
    virtual bool IsTouchAvailable() { return available; }
    void SetTouchAvailable(bool value) { available = value; }

protected:
    // Takes the finger messages and lets every other message pass.
    bool OnTouchMessage(WindowMessage& message);

private:
    CWindow* window = nullptr;
    bool available = false;
};
