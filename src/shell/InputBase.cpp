#include "shell/InputBase.h"

#include <algorithm>

namespace {
// Main thread only, like the input itself.
CInputBase* currentInput = nullptr;
} // namespace

CInputBase* GetCurrentInput() { return currentInput; }
void SetCurrentInput(CInputBase* input) { currentInput = input; }

CInputBase::CInputBase() {
    if (!currentInput) currentInput = this;
}

CInputBase::~CInputBase() {
    if (currentInput == this) currentInput = nullptr;
}

void CInputBase::Update(uint64_t) {
    for (int code = 0; code < KEY_CODE_COUNT; ++code) {
        auto& queue = queues[code];
        if (queue.empty()) continue;
        states[code] = queue.front();
        queue.pop_front();
    }
}

void CInputBase::Reset() {
    states.fill(INPUT_NONE);
    pressTimes.fill(0);
    injected.fill(false);
}

InputState CInputBase::Advance(InputState state, bool down, uint64_t now, uint64_t& pressTime,
                               int holdDelay) {
    if (!down) return IsDownState(state) ? INPUT_UP_EDGE : INPUT_NONE;
    if (state == INPUT_NONE || state == INPUT_UP_EDGE) {
        pressTime = now;
        return INPUT_DOWN_EDGE;
    }
    // Compare the time held with the delay, never sums of clock values, so no wrap of the
    // clock can start the repeat early; a clock that went back counts as no time held.
    const uint64_t held = now >= pressTime ? now - pressTime : 0;
    const bool repeat = holdDelay < 0 || held > static_cast<uint64_t>(holdDelay);
    return repeat ? INPUT_REPEAT : INPUT_DOWN;
}

InputState CInputBase::GetState(int code) { return IsKeyCode(code) ? states[code] : INPUT_NONE; }
bool CInputBase::IsPush(int code) { return IsPushState(GetState(code)); }
bool CInputBase::IsDown(int code) { return IsDownState(GetState(code)); }
bool CInputBase::IsDownEdge(int code) { return GetState(code) == INPUT_DOWN_EDGE; }
bool CInputBase::IsUpEdge(int code) { return GetState(code) == INPUT_UP_EDGE; }

bool CInputBase::IsCursorInRect(const TRect<float>& rect) {
    const TPoint<float> point = GetCursorPosition();
    return point.x >= rect.GetLeft() && point.x <= rect.GetRight() && point.y >= rect.GetTop() &&
           point.y <= rect.GetBottom();
}

TPoint<float> CInputBase::GetCursorPosition() { return cursor; }
TPoint<int> CInputBase::GetRawCursorPosition() { return rawCursor; }

TPoint<float> CInputBase::ToGame(const TPoint<int>& point) const {
    return TPoint<float>((static_cast<float>(point.x) - offsetX) * scale,
                         (static_cast<float>(point.y) - offsetY) * scale);
}

void CInputBase::SetCursorPosition(const TPoint<int>& point) {
    rawCursor = point;
    cursor = ToGame(point);
}

void CInputBase::TrimQueue(int code) {
    std::erase_if(queues[code], [](InputState s) { return s == INPUT_NONE || s == INPUT_DOWN; });
}

void CInputBase::PushKeyState(int code, bool down) {
    if (!IsKeyCode(code)) return;
    auto& queue = queues[code];
    const InputState last = queue.empty() ? states[code] : queue.back();
    // A push in the direction the code already goes leaves the queue alone: trimming it
    // would drop the closing down (the code would read down edge every frame) or the closing
    // none (the up edge would be polled over in the frame it appears).
    if (down) {
        if (last == INPUT_DOWN_EDGE || last == INPUT_DOWN) return;
        TrimQueue(code);
        queue.push_back(INPUT_DOWN_EDGE);
        queue.push_back(INPUT_DOWN);
        injected[code] = true;
    } else {
        injected[code] = false;
        if (last == INPUT_UP_EDGE || last == INPUT_NONE) return;
        TrimQueue(code);
        queue.push_back(INPUT_UP_EDGE);
        queue.push_back(INPUT_NONE);
    }
}

void CInputBase::PushKeyClick(int code) {
    if (!IsKeyCode(code)) return;
    TrimQueue(code);
    auto& queue = queues[code];
    queue.push_back(INPUT_DOWN_EDGE);
    queue.push_back(INPUT_UP_EDGE);
    queue.push_back(INPUT_NONE);
}

void CInputBase::ClearKey(int code) {
    if (!IsKeyCode(code)) return;
    queues[code].clear();
    queues[code].push_back(INPUT_NONE);
    injected[code] = false;
}

void CInputBase::InjectWheel(int direction) {
    if (direction > 0)
        states[CODE_WHEEL_UP] = INPUT_DOWN_EDGE;
    else if (direction < 0)
        states[CODE_WHEEL_DOWN] = INPUT_DOWN_EDGE;
}
