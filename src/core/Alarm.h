#pragma once

#include <cstdint>
#include <memory>

// An alarm that, set to go off some milliseconds from now, then calls its function once, on a
// thread of its own. Setting it again moves that time, and setting it wakes no thread: only its
// going off does. Running Lua keeps the time of its looks at the window by one (lua/LookAlarm.h),
// so that Lua that the engine calls briefly and often (a frame hook) costs no thread a wake.
//
// Threading: Set from any thread (the engine's main thread, and the alarm's own function); the
// function runs on the alarm's thread, one call at a time.
class IAlarm {
public:
    virtual ~IAlarm() = default;
    // Goes off `delayMs` from now, in place of any time set before.
    virtual void Set(uint64_t delayMs) = 0;
};

// Makes an alarm that calls `goesOff`; null when none can be had (no thread, no timer).
using AlarmFactory = std::unique_ptr<IAlarm> (*)(void (*goesOff)());
