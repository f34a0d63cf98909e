#pragma once

#include "shell/InputBase.h"
#include "shell/MultiTouch.h"

// The engine's touch object: turns gestures into input codes, so that scripts and key
// roles need no touch code. One finger is the left button and moves the cursor; two and
// three fingers held are codes 139 and 140; a long press clicks 143; swipes click 151-154.
// The input must outlive this object.
class COrvanteTouch : public CMultiTouch {
public:
    // Drives the process-wide current input.
    COrvanteTouch() : COrvanteTouch(GetCurrentInput()) {}
    explicit COrvanteTouch(CInputBase* input) : input(input) {}

protected:
    void OnTouchBegin(int count) override;
    void OnLongPress() override;
    void OnTouchMove() override;
    void OnTouchEnd(int count) override;
    void OnSwipe(int direction) override;

private:
    CInputBase* input;
};
