#include "shell/Fps.h"

#include <chrono>
#include <thread>
#include <utility>

#include "core/Clock.h"

CFps::CFps()
    : CFps(GetTimeMs, [](uint64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {}

CFps::CFps(Clock clock, Sleep sleep) : clock(std::move(clock)), sleep(std::move(sleep)) {}

void CFps::Tick() {
    now = clock();
    if (noWait) {
        last = 0;
        late = false;
        return;
    }
    if (last == 0) {
        // A new schedule owes nothing to the old one (a late frame's debt would stall it).
        last = now;
        carry = 0;
        late = false;
        return;
    }
    // A clock that went backwards counts as no time passed.
    const uint64_t elapsed = now >= last ? now - last : 0;
    if (elapsed >= 1000) {
        carry = 0;
        late = false;
        noWait = false;
        last = now;
        frameInterval = 1000;
        return;
    }
    const int64_t unitsPerMs = framesPerSecond;
    const int64_t budget = frameInterval + carry - static_cast<int64_t>(elapsed) * unitsPerMs;
    if (budget < 0) {
        // Measured against the same start until the frames have caught up.
        carry = frameInterval + carry;
        late = true;
    } else if (budget < unitsPerMs) {
        last = now;
        carry = budget;
        late = false;
    } else {
        sleep(static_cast<uint64_t>(budget / unitsPerMs));
        const uint64_t woke = clock();
        carry = budget - static_cast<int64_t>(woke >= now ? woke - now : 0) * unitsPerMs;
        last = woke;
        now = woke;
        late = false;
    }
}
