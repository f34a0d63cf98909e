#pragma once

#include <memory>

#include "core/Alarm.h"

// An alarm (core/Alarm.h) over Linux's timerfd: setting it is one system call that wakes nobody;
// a thread of its own waits on the timer and calls the function when it goes off. The thread
// starts with the mask of the thread that makes the alarm (the engine's main thread: the
// termination signals blocked) and runs until the program ends. Null when the timer or the
// thread cannot be had.
std::unique_ptr<IAlarm> CreatePosixAlarm(void (*goesOff)());
