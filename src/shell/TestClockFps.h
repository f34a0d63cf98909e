#pragma once

#include <atomic>
#include <cstdint>

#include "shell/Fps.h"

// The pacer on the test clock: each tick moves the clock exactly one frame on, whatever the
// wall clock does, so a recorded run plays the same on a fast machine, a busy one or under a
// sanitizer. A tick never sleeps and no frame is late (every frame is drawn), so a run takes
// only the time its frames take to compute; skipping changes nothing here.
//
// Start-up runs at 1 ms and frame n (the n-th tick) at 1 + n * 1000 / 60 ms, rounded down:
// frames come 16 or 17 ms apart and every three take exactly 50 ms, as on the real pacer's
// schedule. Each time is taken from the frame number, not added to the last one, so no error
// builds up over a long run. The 1 keeps the clock from reading 0, which waits take for
// "not started".
//
// The program installs the same clock for the engine, so that waits and tweens count the
// frames' milliseconds: SetClockForTesting([fps] { return fps->GetTime(); }).
class CTestClockFps : public CFps {
public:
    CTestClockFps();

    void Tick() override;

    // Frames ticked so far: 1 during the first frame, 0 before it.
    uint64_t GetFrame() const { return frame.load(std::memory_order_relaxed); }
    // The test clock's milliseconds now; any thread may read it.
    uint64_t GetTime() const { return TimeOfFrame(GetFrame()); }
    static uint64_t TimeOfFrame(uint64_t n) { return 1 + n * 1000 / 60; }

private:
    std::atomic<uint64_t> frame = 0;
};
