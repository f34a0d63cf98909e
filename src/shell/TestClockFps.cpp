#include "shell/TestClockFps.h"

// The base pacer's schedule is never run, so its sleep is never asked for; both are given
// only so that nothing on this pacer can reach the wall clock.
CTestClockFps::CTestClockFps() : CFps([this] { return GetTime(); }, [](uint64_t) {}) {}

void CTestClockFps::Tick() {
    frame.fetch_add(1, std::memory_order_relaxed);
    now = GetTime();
    late = false;
}
