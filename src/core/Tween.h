#pragma once

#include <cstdint>
#include <functional>

// An animation driven by the millisecond clock (GetTimeMs). Times are 64-bit milliseconds;
// 0 is never a clock reading.
class ITween {
public:
    virtual ~ITween() = default;
    // Advances to `now` and applies the value; true once the tween has finished.
    virtual bool Update(uint64_t now) = 0;
    // Marks the tween finished where it stands, without calling its completion function.
    virtual void Stop() = 0;
    // Jumps to the end value, marks the tween finished and calls its completion function.
    virtual void Finish() = 0;
};

// Drives one value (int or float) from `from` to `to` over `duration` ms after `delay` ms,
// through an easing curve. The delay counts from the first Update, not from construction.
// Further runs: `loopCount` in the same direction, then `yoyoCount` alternating direction
// (-1 or any negative count: endless), each after `interval` ms.
template <class T> class TTween : public ITween {
public:
    using Setter = std::function<void(T)>;

    TTween(Setter setter, double from, double to, uint32_t duration, uint32_t delay);

    bool Update(uint64_t now) override;
    void Stop() override;
    void Finish() override;

    void SetOnComplete(std::function<void()> callback);
    bool IsFinished() const { return finished; }

    int ease = 0;
    double overshoot = 0.0;
    double period = 0.0;
    int loopCount = 0;
    int yoyoCount = 0;
    uint32_t interval = 0;

private:
    void Apply(double value);
    void Complete();

    double from;
    double to;
    uint32_t duration;
    uint32_t delay;
    uint64_t startTime = 0; // 0: not started
    uint64_t endTime = 0;
    Setter setter;
    std::function<void()> onComplete;
    bool finished = false;
};

extern template class TTween<int>;
extern template class TTween<float>;
