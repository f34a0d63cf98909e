#include "core/Tween.h"

#include <type_traits>
#include <utility>

#include "core/Easing.h"
#include "core/Numbers.h"

namespace {

// A tween's ends come from scripts: any value, so the conversions saturate.
template <class T> T Convert(double v) {
    if constexpr (std::is_same_v<T, int>)
        return SaturateToInt<int>(v);
    else if constexpr (std::is_same_v<T, float>)
        return NarrowToFloat(v);
    else
        return static_cast<T>(v);
}

} // namespace

template <class T>
TTween<T>::TTween(Setter setter, double from, double to, uint32_t duration, uint32_t delay)
    : from(from), to(to), duration(duration), delay(delay), setter(std::move(setter)) {}

template <class T> void TTween<T>::SetOnComplete(std::function<void()> callback) {
    onComplete = std::move(callback);
}

template <class T> void TTween<T>::Apply(double value) {
    if (setter) setter(Convert<T>(value));
}

template <class T> void TTween<T>::Complete() {
    // `finished` is already set, so a callback that finishes this tween again does nothing.
    if (onComplete) onComplete();
}

template <class T> bool TTween<T>::Update(uint64_t now) {
    if (finished) return true;
    if (startTime == 0) {
        startTime = now + delay;
        endTime = startTime + duration;
    }
    if (startTime >= now) {
        Apply(from);
        return false;
    }
    if (now >= endTime) {
        if (loopCount == 0 && yoyoCount == 0) {
            finished = true;
            Apply(to);
            Complete();
            return true;
        }
        // A run that ended less than one duration ago starts the next one that much earlier, so
        // the runs keep their phase; after a longer stall the next run starts afresh.
        const uint64_t late = now - endTime;
        startTime = now + interval - (late < duration ? late : 0);
        endTime = startTime + duration;
        if (loopCount == 0) {
            if (yoyoCount > 0) --yoyoCount;
            std::swap(from, to);
        } else if (loopCount > 0) {
            --loopCount;
        }
        if (startTime >= now) {
            Apply(from);
            return false;
        }
    }
    Apply(Ease(ease, static_cast<double>(now - startTime), from, to - from, static_cast<double>(duration),
               overshoot, period));
    return false;
}

template <class T> void TTween<T>::Stop() { finished = true; }

template <class T> void TTween<T>::Finish() {
    if (finished) return;
    // With an odd number of back-and-forth runs left, the last one would end where this run began.
    const double end = (yoyoCount > 0 && yoyoCount % 2 == 1) ? from : to;
    finished = true;
    Apply(end);
    Complete();
}

template class TTween<int>;
template class TTween<float>;
