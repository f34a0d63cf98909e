/*
 * Maps the recogniser's gestures onto the input object's codes. Every hook does nothing without an
 * input or while suppressed.
 */
#include "shell/OrvanteTouch.h"

void COrvanteTouch::OnTouchBegin(int count) {
    if (!input || suppressed) return;
    // Exactly one of the three finger codes is held; more than three fingers hold none.
    const InputCode held = count == 1   ? CODE_LBUTTON
                           : count == 2 ? CODE_TOUCH_TWO
                           : count == 3 ? CODE_TOUCH_THREE
                                        : 0;
    for (InputCode code : {CODE_LBUTTON, CODE_TOUCH_TWO, CODE_TOUCH_THREE}) {
        if (code == held)
            input->PushKeyState(code, true);
        else
            input->ClearKey(code);
    }
    // Only a single finger positions the cursor; for more fingers GetPoint is (-1, -1).
    if (count == 1) input->SetCursorPosition(GetPoint());
}

void COrvanteTouch::OnLongPress() {
    if (!input || suppressed) return;
    // A gesture that a long press consumed gets no touch end from the base class, so the held left
    // button is cleared here.
    input->ClearKey(CODE_LBUTTON);
    input->PushKeyClick(CODE_LONG_PRESS);
}

void COrvanteTouch::OnTouchMove() {
    if (input && !suppressed) input->SetCursorPosition(GetPoint());
}

void COrvanteTouch::OnTouchEnd(int count) {
    if (!input || suppressed) return;
    if (count == 1)
        input->PushKeyState(CODE_LBUTTON, false);
    else if (count == 2)
        input->PushKeyState(CODE_TOUCH_TWO, false);
    else if (count == 3)
        input->PushKeyState(CODE_TOUCH_THREE, false);
}

void COrvanteTouch::OnSwipe(int direction) {
    if (!input || suppressed) return;
    // The direction, 0 to 3, is added to the first swipe code. Since the swipe takes the place of
    // the touch end, the held finger codes are cleared here.
    input->PushKeyClick(CODE_SWIPE_UP + direction);
    input->ClearKey(CODE_LBUTTON);
    input->ClearKey(CODE_TOUCH_TWO);
}
