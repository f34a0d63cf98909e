#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "shell/InputBase.h"
#include "shell/InputSource.h"

class CMultiTouchBase;

// The player's input: keys and mouse buttons polled from the system every frame, the first
// game pad's buttons, axes and hats as codes 256-319, the injected wheel and touch codes.
// Every query answers false while the game window does not have the input focus, and for
// the mouse buttons (1, 2) while the cursor lies outside the client area.
class CInput : public CInputBase {
public:
    explicit CInput(std::shared_ptr<IInputSource> source);

    void Update(uint64_t now) override;
    // Also drops the presses that the source saw and no update has read yet.
    void Reset() override;
    bool IsPush(int code) override;
    bool IsDown(int code) override;
    bool IsDownEdge(int code) override;
    bool IsUpEdge(int code) override;
    bool IsDecide(int code) override;
    bool IsCursorInRect(const TRect<float>& rect) override;
    // Edges included: 0 to width and 0 to height.
    bool IsCursorInClient() override;
    TPoint<float> GetCursorPosition() override;
    TPoint<int> GetRawCursorPosition() override;
    InputState GetState(int code) override;

    // While the touch object tracks a finger, the left button is not polled.
    void SetTouch(std::shared_ptr<CMultiTouchBase> value) { touch = std::move(value); }

protected:
    // Reads the system cursor once per frame, before the first cursor query; skipped in a
    // frame in which a code was left to its injected states (the cursor keeps the injected
    // position then).
    void UpdateCursorPosition();

private:
    enum Query { PUSH, DOWN, DOWN_EDGE, UP_EDGE };
    bool Answer(int code, Query query);
    void UpdateJoystick(uint64_t now);

    std::shared_ptr<IInputSource> source;
    std::shared_ptr<CMultiTouchBase> touch;
    bool swapped = false;
    bool cursorRefreshed = false;
    std::array<InputState, JOY_CODE_COUNT> joystickStates{};
    std::array<uint64_t, JOY_CODE_COUNT> joystickPressTimes{};
};

// Which joystick codes a reading holds down, indexed from code 256.
std::array<bool, JOY_CODE_COUNT> JoystickCodesDown(const JoystickReading& reading);
