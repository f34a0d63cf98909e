#pragma once

#include <array>
#include <cstdint>

#include "core/Point.h"

// One reading of the first game pad, in the ranges the input's thresholds expect.
struct JoystickReading {
    static constexpr uint32_t HAT_CENTRED = 0xFFFFFFFFu;

    std::array<bool, 32> buttons{};
    // X, Y, Z, Rx, Ry, Rz, slider 0, slider 1: -1000 (minus end) to 1000 (plus end), 0 at rest.
    std::array<int, 8> axes{};
    // Hundredths of a degree clockwise from north (up); a centred hat has 0xFFFF in the low 16 bits.
    std::array<uint32_t, 4> hats{HAT_CENTRED, HAT_CENTRED, HAT_CENTRED, HAT_CENTRED};
};

enum class JoystickStatus {
    NONE, // no pad attached
    LOST, // the pad went away during this reading: skip it this frame
    READ, // the reading is valid
};

// What the input asks of the system, once per frame or per query. The implementations are
// the platform back-ends (SDL, and a settable fake for tests and headless runs).
class IInputSource {
public:
    virtual ~IInputSource() = default;

    // Whether a virtual-key code 0-255 is down now, or was pressed since the code was last
    // asked: a press and release that both fall between two readings read down once, at the
    // first reading after them, and up at the next unless the code is held again. Mouse
    // buttons are reported by their physical position (1 left, 2 right, 4 middle, 5 and 6
    // the X buttons); the input swaps 1 and 2 back itself when AreButtonsSwapped says so.
    // Unknown codes are up.
    virtual bool IsKeyDown(int virtualKey) = 0;
    // Drops the presses that no reading has seen yet: the input starts afresh, and a press
    // made before (one that closed the engine's dialog) must not act after it. Sources that
    // read states only keep none.
    virtual void ForgetPresses() {}
    virtual bool AreButtonsSwapped() = 0;
    // The game window is the window that receives the player's input.
    virtual bool HasFocus() = 0;
    // The mouse cursor in the window's client pixels; it may lie outside the client area.
    virtual TPoint<int> GetCursorPosition() = 0;
    // The client area's width (x) and height (y) in the same pixels.
    virtual TPoint<int> GetClientSize() = 0;
    virtual JoystickStatus ReadJoystick(JoystickReading& reading) = 0;
};
