#pragma once

// Input codes: 0-255 are Windows virtual-key numbers (scripts and saved key configurations
// hold these numbers, so they are kept on every platform); the rest are the engine's own.
// The one place that names them: the window layers and the input name keys from here.
using InputCode = int;

constexpr InputCode CODE_LBUTTON = 1;
constexpr InputCode CODE_RBUTTON = 2;
constexpr InputCode CODE_ENTER = 13;
constexpr InputCode CODE_SHIFT = 16;
constexpr InputCode CODE_CONTROL = 17;
constexpr InputCode CODE_ALT = 18;
// Keys the engine's own input boxes and the main window handle, as window messages name them.
constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeySpace = 32;
constexpr int kKeyEnd = 35;
constexpr int kKeyHome = 36;
constexpr int kKeyLeft = 37;
constexpr int kKeyUp = 38;
constexpr int kKeyRight = 39;
constexpr int kKeyDown = 40;
constexpr int kKeyDelete = 46;
constexpr int kKeyF4Code = 115;
constexpr int kKeyF10 = 121; // the system menu's key
// Injected by the main window: one wheel notch away from / towards the user.
constexpr InputCode CODE_WHEEL_UP = 136;
constexpr InputCode CODE_WHEEL_DOWN = 137;
// Injected by the touch object.
constexpr InputCode CODE_TOUCH_TWO = 139;
constexpr InputCode CODE_TOUCH_THREE = 140;
constexpr InputCode CODE_LONG_PRESS = 143;
constexpr InputCode CODE_SWIPE_UP = 151; // then right 152, down 153, left 154
// The joystick: buttons 0-31, sixteen axis directions, four hats of four directions.
constexpr InputCode CODE_JOY_BUTTON = 256;
constexpr InputCode CODE_JOY_AXIS = 288;
constexpr InputCode CODE_JOY_HAT = 304;

constexpr int KEY_CODE_COUNT = 256;   // codes with queues and injection
constexpr int INPUT_CODE_COUNT = 320; // every code a query can answer
constexpr int JOY_CODE_COUNT = INPUT_CODE_COUNT - CODE_JOY_BUTTON;

enum InputState : int {
    INPUT_NONE = 0,
    INPUT_DOWN_EDGE = 1, // went down this frame
    INPUT_DOWN = 2,      // held
    INPUT_REPEAT = 3,    // held longer than the hold delay
    INPUT_UP_EDGE = 4,   // went up this frame
};

inline bool IsKeyCode(int code) { return code >= 0 && code < KEY_CODE_COUNT; }
inline bool IsInputCode(int code) { return code >= 0 && code < INPUT_CODE_COUNT; }
