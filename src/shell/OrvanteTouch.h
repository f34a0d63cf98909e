#pragma once

#include "shell/InputBase.h"
#include "shell/MultiTouch.h"

// The engine's touch object: turns gestures into input codes, so that scripts and key
// roles need no touch code. One finger is the left button and moves the cursor; two and
// three fingers held are codes 139 and 140; a long press clicks 143; swipes click 151-154.
// The input (and the window, when attached to one) must outlive this object.
class COrvanteTouch : public CMultiTouch {
public:
    // Drives the process-wide current input.
    COrvanteTouch() : COrvanteTouch(GetCurrentInput()) {}
    // Not attached to a window until Attach.
    explicit COrvanteTouch(CInputBase* input) : input(input) {}
    // Reads the window's fingers.
    COrvanteTouch(CInputBase* input, CWindow* window) : CMultiTouch(window), input(input) {}

    // While suppressed (a dialog is open) fingers drive no input codes.
    void SetSuppressed(bool value) { suppressed = value; }
    bool IsSuppressed() const { return suppressed; }

protected:
    void OnTouchBegin(int count) override;
    void OnLongPress() override;
    void OnTouchMove() override;
    void OnTouchEnd(int count) override;
    void OnSwipe(int direction) override;

private:
    CInputBase* input;
    bool suppressed = false;
};
