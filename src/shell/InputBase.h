#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "core/Point.h"
#include "core/Rect.h"
#include "shell/InputCode.h"

// Holds the input states of codes 0-255, the queues of injected states and the cursor.
// States are recomputed once per frame by Update; injected states (touch, scripts, the
// wheel) take effect one value per frame. Every query answers false for a code it does not
// hold, so codes from scripts and saved files never index outside the tables.
//
// The process keeps one current input: the first one made becomes it and destroying that
// object clears it. The touch object and the layers capture it when they are made.
class CInputBase {
public:
    CInputBase();
    virtual ~CInputBase();
    CInputBase(const CInputBase&) = delete;
    CInputBase& operator=(const CInputBase&) = delete;

    // now: monotonic milliseconds. The base applies the queued states.
    virtual void Update(uint64_t now);
    // Clears states, press times and injected marks; the queues stay.
    virtual void Reset();
    virtual bool IsPush(int code);     // down edge, or held past the hold delay
    virtual bool IsDown(int code);     // down edge, down or repeat
    virtual bool IsDownEdge(int code); // went down this frame
    virtual bool IsUpEdge(int code);   // went up this frame
    // A click: on release when the code's states were injected, on press when physical.
    virtual bool IsDecide(int code) = 0;
    // Edges included.
    virtual bool IsCursorInRect(const TRect<float>& rect);
    virtual bool IsCursorInClient() { return true; }
    // Game coordinates: (client pixels - offset) x scale.
    virtual TPoint<float> GetCursorPosition();
    // Window client pixels.
    virtual TPoint<int> GetRawCursorPosition();
    virtual int GetHoldDelay() { return holdDelay; }
    virtual float GetScale() { return scale; }
    virtual float GetOffsetX() { return offsetX; }
    virtual float GetOffsetY() { return offsetY; }
    virtual void SetHoldDelay(int milliseconds) { holdDelay = milliseconds; }
    virtual void SetScale(float value) { scale = value; }
    virtual void SetOffset(float x, float y) {
        offsetX = x;
        offsetY = y;
    }
    // Holds a code down (or lets it go) for as long as the caller says; the code is not
    // polled meanwhile.
    virtual void PushKeyState(int code, bool down);
    // A press and release spread over three frames: down edge, up edge, none.
    virtual void PushKeyClick(int code);
    // Drops the queued states: the code goes to none without an up edge and is polled again.
    virtual void ClearKey(int code);
    virtual void SetCursorPosition(const TPoint<int>& point);

    // One wheel notch: away from the player for a positive direction (code 136), towards
    // for a negative one (137). The notch stays until a query sees it.
    void InjectWheel(int direction);
    // The state a query would read, without the window and cursor rules (none for codes
    // the input does not hold).
    virtual InputState GetState(int code);
    // True while states of the code wait in its queue (it was injected).
    bool HasQueuedStates(int code) const { return IsKeyCode(code) && !queues[code].empty(); }

protected:
    // The state that follows one polled reading.
    static InputState Advance(InputState state, bool down, uint64_t now, uint64_t& pressTime, int holdDelay);
    static bool IsPushState(InputState s) { return s == INPUT_DOWN_EDGE || s == INPUT_REPEAT; }
    static bool IsDownState(InputState s) {
        return s == INPUT_DOWN_EDGE || s == INPUT_DOWN || s == INPUT_REPEAT;
    }
    // Drops the queued none and down values, keeping the edges.
    void TrimQueue(int code);
    TPoint<float> ToGame(const TPoint<int>& point) const;

    int holdDelay = 500;
    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    std::array<InputState, KEY_CODE_COUNT> states{};
    std::array<uint64_t, KEY_CODE_COUNT> pressTimes{};
    std::array<bool, KEY_CODE_COUNT> injected{};
    TPoint<float> cursor;
    TPoint<int> rawCursor;
    std::array<std::deque<InputState>, KEY_CODE_COUNT> queues;
};

// The process-wide current input (none before the first input is made).
CInputBase* GetCurrentInput();
void SetCurrentInput(CInputBase* input);
