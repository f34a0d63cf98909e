#pragma once

#include <cstdint>

// Linux's coarse monotonic clock (CLOCK_MONOTONIC_COARSE) in milliseconds: it advances in steps
// of a few milliseconds (the kernel's tick) and a read costs a few nanoseconds, where the precise
// clock may cost a hundred on a virtual machine. The program installs it as the engine's coarse
// clock (core/Clock.h: SetCoarseClock). Any thread.
uint64_t PosixCoarseTimeMs();
