#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

// The engine's clocks.
//
// GetTimeMs is monotonic and 64-bit, so it neither wraps nor jumps with the wall clock. It never
// returns 0, because tweens and waits use 0 for "not started". A 32-bit view is taken only where
// a value is stored or shown.
uint64_t GetTimeMs();

// A monotonic millisecond clock for code that asks very often (before every tag) whether it is
// time to do something every so long: the steady clock, until the program installs the
// system's coarse one (SetCoarseClock), which advances in steps of a few milliseconds and costs
// a few nanoseconds a read where the steady one may cost a hundred on a virtual machine. Never
// the test clock of SetClockForTesting: it is the wall's time that passes, even where a test's
// clock stands still.
uint64_t GetCoarseTimeMs();

// Installs the clock that GetCoarseTimeMs reads (null: the steady clock). Before other threads
// read it.
void SetCoarseClock(uint64_t (*clock)());

// Replaces the millisecond clock, for tests; an empty function restores the real one. A
// replacement that returns 0 is read as 1. Install it before other threads read the clock.
void SetClockForTesting(std::function<uint64_t()> clock);

// Seconds since 1970-01-01 UTC, in 64 bits (a 32-bit count ends in 2038).
int64_t GetUnixTime();

// Replaces the wall clock, for tests and fuzzing (a run that reads the date must repeat); an
// empty function restores the real one. Install it before other threads read the clock.
void SetUnixTimeForTesting(std::function<int64_t()> clock);

// The local calendar fields of a GetUnixTime value: the full year, month 1-12, day of the month,
// hour, minute and second. True on failure (a negative time, or one the C library cannot
// convert); the outputs are then left alone.
[[nodiscard]] bool SplitLocalTime(int& year, int& month, int& day, int& hour, int& minute, int& second,
                                  int64_t time);

// The broken-down local time of `time`, safe to call from any thread. True on failure.
[[nodiscard]] bool ToLocalTime(std::time_t time, std::tm& out);
