#pragma once

#include "core/Alarm.h"

// The alarm by which running Lua keeps time (LuaStop.cpp), as the program makes it
// (platform/posix/PosixAlarm.h), installed before it runs any Lua. Without one, Lua that waits in
// C calls still asks at its count and at a request to end, but sees the window's close late.
// Main thread.
void SetLookAlarmFactory(AlarmFactory factory);
