/*
 * Reads the coarse monotonic clock and returns it in whole milliseconds.
 */
#include "platform/posix/PosixClock.h"

#include <time.h>

uint64_t PosixCoarseTimeMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // Sub-millisecond nanoseconds are dropped: 2 s and 999,999,999 ns give 2999.
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}
