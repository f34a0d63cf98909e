#pragma once

#include <cstdint>
#include <functional>

// The frame pacer: Tick waits until the next frame slot of a 60-frames-per-second schedule.
// The schedule counts in 1/60 ms, so it keeps the fractions of a millisecond exactly:
// frames come 16 or 17 ms apart and every three of them take 50 ms. A frame that starts
// after its slot is late (the window skips drawing it) while the schedule stays where it
// was, so later frames catch up; after a second behind, the schedule starts again from the
// current time.
class CFps {
public:
    using Clock = std::function<uint64_t()>;
    using Sleep = std::function<void(uint64_t milliseconds)>;

    // The real monotonic clock and a real sleep.
    CFps();
    // For tests: a clock and a sleep that moves it.
    CFps(Clock clock, Sleep sleep);
    virtual ~CFps() = default;

    // Virtual for the pacer on the test clock, whose frames never wait.
    virtual void Tick();

    // The clock value read by the last tick.
    uint64_t GetNow() const { return now; }
    bool IsLate() const { return late; }
    bool IsNoWait() const { return noWait; }
    // Pacing off (while skipping): Tick returns at once.
    void SetNoWait(bool value) { noWait = value; }
    int GetFramesPerSecond() const { return framesPerSecond; }
    // Milliseconds per frame.
    float GetFrameInterval() const { return static_cast<float>(frameInterval) / framesPerSecond; }

protected:
    uint64_t now = 0;
    bool late = false;

private:
    Clock clock;
    Sleep sleep;
    // Times below count in units of 1/framesPerSecond ms: one frame is 1000 units.
    int framesPerSecond = 60;
    int64_t frameInterval = 1000;
    uint64_t last = 0; // start of the schedule; 0 = not started
    int64_t carry = 0; // debt (negative) or credit carried into the next tick
    bool noWait = false;
};
