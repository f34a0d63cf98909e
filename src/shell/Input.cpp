/*
 * Turns system polls of keys, mouse buttons and the first game pad into per-frame input states, on
 * top of the queued states CInputBase applies. Update lets the base apply its queues, then polls
 * every key code without queued or injected states, and finally the pad. The cursor is read
 * lazily, once per frame, by the first query that needs it. Every query goes through Answer, which
 * applies the focus and client-area rules and uses up wheel notches.
 */
#include "shell/Input.h"

#include "shell/MultiTouchBase.h"

namespace {

// Example: X at -500 holds code 288 (X-), while X at -499 holds neither 288 nor 290.
constexpr int kAxisThreshold = 500;

// Codes 288-303 in order: X-, Y-, X+, Y+, Z-, Z+, Rx-, Ry-, Rx+, Ry+, Rz-, Rz+, slider 0-,
// slider 0+, slider 1-, slider 1+; axes indexed X 0, Y 1, Z 2, Rx 3, Ry 4, Rz 5, sliders 6, 7.
struct AxisDirection {
    int axis;
    bool plus;
};
constexpr AxisDirection kAxisCodes[16] = {
    {0, false}, {1, false}, {0, true},  {1, true}, {2, false}, {2, true}, {3, false}, {4, false},
    {3, true},  {4, true},  {5, false}, {5, true}, {6, false}, {6, true}, {7, false}, {7, true}};

// Hat directions in code order: left, up, right, down. A diagonal counts as the direction
// clockwise of it (north-east is right only).
bool HatPoints(uint32_t angle, int direction) {
    if ((angle & 0xFFFF) == 0xFFFF) return false; // centred
    switch (direction) {
    // Example: 4500 is right only, since up ends below 4500, and 31500 is up only.
    case 0: return angle >= 22500 && angle <= 31499;
    case 1: return angle < 4500 || angle > 31499;
    case 2: return angle >= 4500 && angle <= 13499;
    default: return angle >= 13500 && angle <= 22499;
    }
}

} // namespace

std::array<bool, JOY_CODE_COUNT> JoystickCodesDown(const JoystickReading& reading) {
    std::array<bool, JOY_CODE_COUNT> down{};
    // Button i becomes code 256 + i; the axis directions start at index 32 (code 288) and the hats
    // at 48, so hat 1 pointing up sets index 48 + 4 + 1 = 53, code 309.
    for (size_t i = 0; i < reading.buttons.size(); ++i)
        down[i] = reading.buttons[i];
    for (int i = 0; i < 16; ++i) {
        const int value = reading.axes[kAxisCodes[i].axis];
        down[CODE_JOY_AXIS - CODE_JOY_BUTTON + i] =
            kAxisCodes[i].plus ? value >= kAxisThreshold : value <= -kAxisThreshold;
    }
    for (int hat = 0; hat < 4; ++hat)
        for (int direction = 0; direction < 4; ++direction)
            down[CODE_JOY_HAT - CODE_JOY_BUTTON + 4 * hat + direction] =
                HatPoints(reading.hats[hat], direction);
    return down;
}

CInput::CInput(std::shared_ptr<IInputSource> source) : source(std::move(source)) {
    swapped = this->source->AreButtonsSwapped();
}

void CInput::Update(uint64_t now) {
    CInputBase::Update(now);
    // Cleared so the first cursor query of this frame reads the system cursor again.
    cursorRefreshed = false;
    const bool touching = touch && touch->GetTouchCount() > 0;
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        // Wheel codes are never polled, so an injected notch stays until Answer uses it.
        if (code == CODE_WHEEL_UP || code == CODE_WHEEL_DOWN) continue;
        // Queued or injected codes keep the state the base gave them, and the system cursor is
        // left unread this frame so an injected position survives.
        if (injected[code] || !queues[code].empty() || (code == CODE_LBUTTON && touching)) {
            cursorRefreshed = true;
            continue;
        }
        // With swapped buttons, code 1 reads the physical right button and code 2 the left; the
        // state is still stored under the game's code.
        int asked = code;
        if (swapped && code == CODE_LBUTTON)
            asked = CODE_RBUTTON;
        else if (swapped && code == CODE_RBUTTON)
            asked = CODE_LBUTTON;
        states[code] = Advance(states[code], source->IsKeyDown(asked), now, pressTimes[code], holdDelay);
    }
    UpdateJoystick(now);
}

void CInput::UpdateJoystick(uint64_t now) {
    JoystickReading reading;
    const JoystickStatus status = source->ReadJoystick(reading);
    // A lost pad leaves every pad code frozen in its last state.
    if (status == JoystickStatus::LOST) return;
    // Without a pad every code reads released, so a pad pulled out while held lets go.
    const auto down =
        status == JoystickStatus::READ ? JoystickCodesDown(reading) : std::array<bool, JOY_CODE_COUNT>{};
    for (int i = 0; i < JOY_CODE_COUNT; ++i)
        joystickStates[i] = Advance(joystickStates[i], down[i], now, joystickPressTimes[i], holdDelay);
}

void CInput::Reset() {
    CInputBase::Reset();
    source->ForgetPresses();
    joystickStates.fill(INPUT_NONE);
    joystickPressTimes.fill(0);
}

void CInput::UpdateCursorPosition() {
    if (cursorRefreshed) return;
    if (source->HasFocus()) {
        SetCursorPosition(source->GetCursorPosition());
    } else {
        // Without focus both cursors read -1, -1, which IsCursorInClient rejects.
        rawCursor = TPoint<int>(-1, -1);
        cursor = TPoint<float>(-1.0f, -1.0f);
    }
    cursorRefreshed = true;
}

TPoint<float> CInput::GetCursorPosition() {
    UpdateCursorPosition();
    return cursor;
}

TPoint<int> CInput::GetRawCursorPosition() {
    UpdateCursorPosition();
    return rawCursor;
}

bool CInput::IsCursorInRect(const TRect<float>& rect) {
    UpdateCursorPosition();
    return CInputBase::IsCursorInRect(rect);
}

bool CInput::IsCursorInClient() {
    UpdateCursorPosition();
    const TPoint<int> size = source->GetClientSize();
    return rawCursor.x >= 0 && rawCursor.y >= 0 && rawCursor.x <= size.x && rawCursor.y <= size.y;
}

InputState CInput::GetState(int code) {
    if (IsKeyCode(code)) return states[code];
    // Pad codes 256-319 read their own table at code - 256.
    if (IsInputCode(code)) return joystickStates[code - CODE_JOY_BUTTON];
    return INPUT_NONE;
}

bool CInput::Answer(int code, Query query) {
    if (!IsInputCode(code) || !source->HasFocus()) return false;
    if ((code == CODE_LBUTTON || code == CODE_RBUTTON) && !IsCursorInClient()) return false;
    const InputState state = GetState(code);
    bool answer = false;
    switch (query) {
    case PUSH: answer = IsPushState(state); break;
    case DOWN: answer = IsDownState(state); break;
    case DOWN_EDGE: answer = state == INPUT_DOWN_EDGE; break;
    case UP_EDGE: answer = state == INPUT_UP_EDGE; break;
    }
    // Each wheel notch is seen by one query only.
    if (answer && query != UP_EDGE && (code == CODE_WHEEL_UP || code == CODE_WHEEL_DOWN))
        states[code] = INPUT_NONE;
    return answer;
}

bool CInput::IsPush(int code) { return Answer(code, PUSH); }
bool CInput::IsDown(int code) { return Answer(code, DOWN); }
bool CInput::IsDownEdge(int code) { return Answer(code, DOWN_EDGE); }
bool CInput::IsUpEdge(int code) { return Answer(code, UP_EDGE); }

// Pad codes have no queue, so they always decide on the down edge.
bool CInput::IsDecide(int code) { return HasQueuedStates(code) ? IsUpEdge(code) : IsDownEdge(code); }
