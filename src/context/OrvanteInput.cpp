/*
 * Layers a per-frame override table over the device input: every query first reads the code's
 * entry and only asks CInput when that entry is zero. Update refreshes CInput and then empties the
 * table, so an override made by a script holds until the next update.
 */
#include "context/OrvanteInput.h"

COrvanteInput::COrvanteInput(std::shared_ptr<IInputSource> source) : CInput(std::move(source)) {}

void COrvanteInput::Update(uint64_t now) {
    CInput::Update(now);
    overrides.fill(0);
}

bool COrvanteInput::OverrideKey(int code, int32_t status) {
    // Masking with 0x3e keeps the five answer bits and OVERRIDE_SET marks the entry live, so
    // status 0 still overrides every query to false; status 0x06 gives 0x07, true for IsPush and
    // IsDown.
    const int32_t entry = status == -1 ? 0 : ((status & 0x3e) | OVERRIDE_SET);
    if (code == -1) {
        overrides.fill(entry);
        return false;
    }
    if (!IsInputCode(code)) return true;
    overrides[code] = entry;
    return false;
}

bool COrvanteInput::Overridden(int code, int32_t bit, bool& answer) const {
    const int32_t entry = GetOverride(code);
    if (entry == 0) return false;
    answer = (entry & bit) != 0;
    return true;
}

// Codes outside the table fall through to the device input, which answers false for them.
bool COrvanteInput::IsPush(int code) {
    bool answer = false;
    return Overridden(code, OVERRIDE_PUSH, answer) ? answer : CInput::IsPush(code);
}

bool COrvanteInput::IsDown(int code) {
    bool answer = false;
    return Overridden(code, OVERRIDE_DOWN, answer) ? answer : CInput::IsDown(code);
}

bool COrvanteInput::IsDownEdge(int code) {
    bool answer = false;
    return Overridden(code, OVERRIDE_DOWN_EDGE, answer) ? answer : CInput::IsDownEdge(code);
}

bool COrvanteInput::IsUpEdge(int code) {
    bool answer = false;
    return Overridden(code, OVERRIDE_UP_EDGE, answer) ? answer : CInput::IsUpEdge(code);
}

// Injected presses (touch taps, script pushes) are decided on release, physical ones on press.
bool COrvanteInput::IsDecide(int code) {
    bool answer = false;
    if (Overridden(code, OVERRIDE_DECIDE, answer)) return answer;
    return HasQueuedStates(code) ? IsUpEdge(code) : IsDownEdge(code);
}
