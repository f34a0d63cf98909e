#pragma once

#include <array>

#include "shell/InputSource.h"

// A settable stand-in for the system's input, for tests and headless runs: every key is up,
// the window has the focus, the cursor rests at (0, 0) of a 640 x 480 client area, and no
// pad is attached until a test says otherwise.
class CNullInputSource : public IInputSource {
public:
    void SetKeyDown(int virtualKey, bool down);
    void SetButtonsSwapped(bool value) { swapped = value; }
    void SetFocus(bool value) { focus = value; }
    void SetCursor(int x, int y) { cursor = TPoint<int>(x, y); }
    void SetClientSize(int width, int height) { clientSize = TPoint<int>(width, height); }
    void SetJoystick(JoystickStatus status, const JoystickReading& reading = JoystickReading());

    bool IsKeyDown(int virtualKey) override;
    bool AreButtonsSwapped() override { return swapped; }
    bool HasFocus() override { return focus; }
    TPoint<int> GetCursorPosition() override { return cursor; }
    TPoint<int> GetClientSize() override { return clientSize; }
    JoystickStatus ReadJoystick(JoystickReading& reading) override;

private:
    std::array<bool, 256> keys{};
    bool swapped = false;
    bool focus = true;
    TPoint<int> cursor;
    TPoint<int> clientSize{640, 480};
    JoystickStatus joystickStatus = JoystickStatus::NONE;
    JoystickReading joystick;
};
