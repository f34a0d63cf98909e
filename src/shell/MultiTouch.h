#pragma once

#include "shell/MultiTouchBase.h"

// The window's touch input. The window translates its finger events into TouchDown,
// TouchMove and TouchUp and says whether a touch device is there.
class CMultiTouch : public CMultiTouchBase {
public:
    virtual bool IsTouchAvailable() { return available; }
    void SetTouchAvailable(bool value) { available = value; }

private:
    bool available = false;
};
