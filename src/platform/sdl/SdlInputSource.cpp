#include "platform/sdl/SdlInputSource.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/sdl/SdlStart.h"

namespace {

struct KeyName {
    SDL_Scancode scancode;
    int virtualKey;
};

// Keys other than letters and digits (those follow in order below).
constexpr KeyName kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_CLEAR, 12},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_INTERNATIONAL4, 28}, // henkan (convert)
    {SDL_SCANCODE_INTERNATIONAL5, 29}, // muhenkan (non-convert)
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_SELECT, 41},
    {SDL_SCANCODE_EXECUTE, 43},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_HELP, 47},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_SLEEP, 95},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_COMMA, 108}, // separator
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_LSHIFT, 160},
    {SDL_SCANCODE_RSHIFT, 161},
    {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_RCTRL, 163},
    {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_RALT, 165},
    {SDL_SCANCODE_AC_BACK, 166},
    {SDL_SCANCODE_AC_FORWARD, 167},
    {SDL_SCANCODE_AC_REFRESH, 168},
    {SDL_SCANCODE_AC_STOP, 169},
    {SDL_SCANCODE_AC_SEARCH, 170},
    {SDL_SCANCODE_AC_BOOKMARKS, 171},
    {SDL_SCANCODE_AC_HOME, 172},
    {SDL_SCANCODE_MUTE, 173},
    {SDL_SCANCODE_AUDIOMUTE, 173},
    {SDL_SCANCODE_VOLUMEDOWN, 174},
    {SDL_SCANCODE_VOLUMEUP, 175},
    {SDL_SCANCODE_AUDIONEXT, 176},
    {SDL_SCANCODE_AUDIOPREV, 177},
    {SDL_SCANCODE_AUDIOSTOP, 178},
    {SDL_SCANCODE_AUDIOPLAY, 179},
    {SDL_SCANCODE_MAIL, 180},
    {SDL_SCANCODE_MEDIASELECT, 181},
    {SDL_SCANCODE_APP1, 182},
    {SDL_SCANCODE_APP2, 183},
    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_NONUSHASH, 0xDC},
    {SDL_SCANCODE_INTERNATIONAL3, 0xDC}, // yen
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
    {SDL_SCANCODE_INTERNATIONAL1, 0xE2}, // ro
};

// Scancodes per virtual key, built once from the table.
const std::array<std::vector<SDL_Scancode>, 256>& ScancodesByVirtualKey() {
    static const auto table = [] {
        std::array<std::vector<SDL_Scancode>, 256> byKey;
        for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
            const auto scancode = static_cast<SDL_Scancode>(s);
            const int key = ScancodeToVirtualKey(scancode);
            if (key > 0) byKey[key].push_back(scancode);
        }
        // Either side holds the generic modifier down.
        byKey[16] = {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RSHIFT};
        byKey[17] = {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL};
        byKey[18] = {SDL_SCANCODE_LALT, SDL_SCANCODE_RALT};
        return byKey;
    }();
    return table;
}

// Mouse buttons by virtual key: 1 left, 2 right, 4 middle, 5 and 6 the X buttons.
Uint32 MouseMask(int virtualKey) {
    switch (virtualKey) {
    case 1: return SDL_BUTTON_LMASK;
    case 2: return SDL_BUTTON_RMASK;
    case 4: return SDL_BUTTON_MMASK;
    case 5: return SDL_BUTTON_X1MASK;
    case 6: return SDL_BUTTON_X2MASK;
    default: return 0;
    }
}

// Whether `held` answers true for one of the scancodes that hold a keyboard key down.
// Letters follow the keyboard layout, as their virtual keys do on Windows (the key labelled
// A is 65 on a French keyboard too); keys the layout lacks fall back to their US position.
template <class Held> bool AnyScancodeOf(int virtualKey, const Held& held) {
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        const SDL_Scancode s = SDL_GetScancodeFromKey(SDLK_a + (virtualKey - 'A'));
        if (s != SDL_SCANCODE_UNKNOWN) return held(s);
    }
    for (SDL_Scancode s : ScancodesByVirtualKey()[virtualKey])
        if (held(s)) return true;
    return false;
}

} // namespace

int ScancodeToVirtualKey(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    // SDL orders the digit row 1 ... 9, 0.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        return 97 + (scancode - SDL_SCANCODE_KP_1);
    if (scancode == SDL_SCANCODE_KP_0) return 96;
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return 112 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
        return 124 + (scancode - SDL_SCANCODE_F13);
    for (const KeyName& key : kKeys)
        if (key.scancode == scancode) return key.virtualKey;
    return 0;
}

int ButtonVirtualKey(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    case SDL_BUTTON_X1: return 5;
    case SDL_BUTTON_X2: return 6;
    default: return 0;
    }
}

int WheelDirection(const SDL_MouseWheelEvent& event) {
    int y = event.y;
    if (event.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
    return (y > 0) - (y < 0);
}

uint32_t HatAngle(Uint8 hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return JoystickReading::HAT_CENTRED;
    }
}

int CalibrateAxis(int value, int rest) {
    const int offset = value - rest;
    // Each side scales to its own end, so a trigger resting at one end spans the whole range.
    const int span = offset >= 0 ? 32767 - rest : rest + 32768;
    if (span <= 0) return 0;
    const int scaled = std::clamp(offset * 1000 / span, -1000, 1000);
    return std::abs(scaled) < CSdlInputSource::kDeadZone ? 0 : scaled;
}

CSdlInputSource::CSdlInputSource(SDL_Window* window)
    : window(window), windowId(window ? SDL_GetWindowID(window) : 0) {
    joystickSubsystem = !StartSdlSubsystem(SDL_INIT_JOYSTICK);
    SDL_AddEventWatch(&CSdlInputSource::WatchQueue, this);
}

CSdlInputSource::~CSdlInputSource() {
    SDL_DelEventWatch(&CSdlInputSource::WatchQueue, this);
    CloseJoystick();
    if (joystickSubsystem) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

int SDLCALL CSdlInputSource::WatchQueue(void* source, SDL_Event* event) {
    static_cast<CSdlInputSource*>(source)->NotePress(*event);
    return 1;
}

void CSdlInputSource::NotePress(const SDL_Event& event) {
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        // The finger that SDL turns into a mouse reaches the input through the touch object.
        if (event.button.windowID != windowId || event.button.which == SDL_TOUCH_MOUSEID) return;
        if (const int key = ButtonVirtualKey(event.button.button)) pressed[key] = true;
    } else if (event.type == SDL_KEYDOWN) {
        // A repeat is a key still held, which the state shows.
        if (event.key.windowID != windowId || event.key.repeat != 0) return;
        const SDL_Scancode scancode = event.key.keysym.scancode;
        // Every key the scancode holds down: the side's own and the generic modifier, a letter
        // by the layout.
        for (int key = 0; key < static_cast<int>(pressed.size()); ++key)
            if (!MouseMask(key) && AnyScancodeOf(key, [scancode](SDL_Scancode s) { return s == scancode; }))
                pressed[key] = true;
    }
}

bool CSdlInputSource::IsKeyDown(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return false;
    // Taken at every reading, so that a press counts at the first reading after it only.
    const bool pressedSince = pressed[virtualKey].exchange(false);
    return IsHeld(virtualKey) || pressedSince;
}

void CSdlInputSource::ForgetPresses() {
    for (std::atomic<bool>& press : pressed)
        press = false;
}

bool CSdlInputSource::IsHeld(int virtualKey) {
    if (const Uint32 mask = MouseMask(virtualKey)) return (SDL_GetMouseState(nullptr, nullptr) & mask) != 0;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    return AnyScancodeOf(
        virtualKey, [&](SDL_Scancode s) { return s > SDL_SCANCODE_UNKNOWN && s < count && keys[s] != 0; });
}

bool CSdlInputSource::HasFocus() {
    return window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

TPoint<int> CSdlInputSource::GetCursorPosition() {
    int x = 0, y = 0;
    // Over the window (or captured by it while a button is held) SDL knows the position in
    // the window; elsewhere ask the desktop position and move it into the window.
    if (SDL_GetMouseFocus() == window) {
        SDL_GetMouseState(&x, &y);
        return TPoint<int>(x, y);
    }
    int left = 0, top = 0;
    SDL_GetGlobalMouseState(&x, &y);
    if (window) SDL_GetWindowPosition(window, &left, &top);
    return TPoint<int>(x - left, y - top);
}

TPoint<int> CSdlInputSource::GetClientSize() {
    int width = 0, height = 0;
    if (window) SDL_GetWindowSize(window, &width, &height);
    return TPoint<int>(width, height);
}

void CSdlInputSource::OpenJoystick() {
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count && !joystick; ++index)
        joystick = SDL_JoystickOpen(index);
    if (!joystick) return;
    // The rest position is what the pad reported when it was opened.
    const int axes = std::min<int>(SDL_JoystickNumAxes(joystick), static_cast<int>(rest.size()));
    rest.fill(0);
    for (int axis = 0; axis < axes; ++axis) {
        Sint16 state = 0;
        rest[axis] = SDL_JoystickGetAxisInitialState(joystick, axis, &state)
                         ? state
                         : SDL_JoystickGetAxis(joystick, axis);
    }
}

void CSdlInputSource::CloseJoystick() {
    if (joystick) SDL_JoystickClose(joystick);
    joystick = nullptr;
}

int CSdlInputSource::ReadAxis(int axis) const {
    if (axis >= SDL_JoystickNumAxes(joystick)) return 0;
    return CalibrateAxis(SDL_JoystickGetAxis(joystick, axis), rest[axis]);
}

JoystickStatus CSdlInputSource::ReadJoystick(JoystickReading& reading) {
    if (!joystickSubsystem) return JoystickStatus::NONE;
    SDL_JoystickUpdate();
    if (joystick && !SDL_JoystickGetAttached(joystick)) {
        CloseJoystick();
        return JoystickStatus::LOST;
    }
    if (!joystick) OpenJoystick();
    if (!joystick) return JoystickStatus::NONE;
    const int buttons =
        std::min<int>(SDL_JoystickNumButtons(joystick), static_cast<int>(reading.buttons.size()));
    for (int i = 0; i < buttons; ++i)
        reading.buttons[i] = SDL_JoystickGetButton(joystick, i) != 0;
    for (int axis = 0; axis < static_cast<int>(reading.axes.size()); ++axis)
        reading.axes[axis] = ReadAxis(axis);
    const int hats = std::min<int>(SDL_JoystickNumHats(joystick), static_cast<int>(reading.hats.size()));
    for (int i = 0; i < hats; ++i)
        reading.hats[i] = HatAngle(SDL_JoystickGetHat(joystick, i));
    return JoystickStatus::READ;
}
