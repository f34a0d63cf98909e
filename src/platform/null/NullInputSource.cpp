/*
 * Holds settable key, focus, cursor and joystick state for the query methods to hand back. Keys
 * outside 0 to 255 are ignored when set and read as up, and a joystick reading is copied out only
 * with status READ.
 */
#include "platform/null/NullInputSource.h"

void CNullInputSource::SetKeyDown(int virtualKey, bool down) {
    if (virtualKey >= 0 && virtualKey < static_cast<int>(keys.size())) keys[virtualKey] = down;
}

bool CNullInputSource::IsKeyDown(int virtualKey) {
    return virtualKey >= 0 && virtualKey < static_cast<int>(keys.size()) && keys[virtualKey];
}

void CNullInputSource::SetJoystick(JoystickStatus status, const JoystickReading& reading) {
    joystickStatus = status;
    joystick = reading;
}

JoystickStatus CNullInputSource::ReadJoystick(JoystickReading& reading) {
    if (joystickStatus == JoystickStatus::READ) reading = joystick;
    return joystickStatus;
}
