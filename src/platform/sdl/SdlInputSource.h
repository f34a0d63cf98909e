#pragma once

#include <SDL.h>

#include <array>

#include "shell/InputSource.h"

// The system's input through SDL2: the keyboard by scancode, reported as the Windows
// virtual-key numbers that scripts and saved key configurations hold; the mouse; the first
// game pad, opened when it is plugged in. SDL's state follows the events the window pumps.
class CSdlInputSource : public IInputSource {
public:
    // Outside the pad's calibrated rest position by less than this (of 1000) reads as rest.
    static constexpr int kDeadZone = 100;

    // The window must outlive the source. Starts SDL's joystick subsystem for its lifetime.
    explicit CSdlInputSource(SDL_Window* window);
    ~CSdlInputSource() override;
    CSdlInputSource(const CSdlInputSource&) = delete;
    CSdlInputSource& operator=(const CSdlInputSource&) = delete;

    bool IsKeyDown(int virtualKey) override;
    // SDL already reports the buttons as the system maps them.
    bool AreButtonsSwapped() override { return false; }
    bool HasFocus() override;
    TPoint<int> GetCursorPosition() override;
    TPoint<int> GetClientSize() override;
    JoystickStatus ReadJoystick(JoystickReading& reading) override;

private:
    void OpenJoystick();
    void CloseJoystick();
    int ReadAxis(int axis) const;

    SDL_Window* window;
    bool joystickSubsystem = false;
    SDL_Joystick* joystick = nullptr;
    // Each axis's position at rest, read when the pad opened (triggers rest at one end).
    std::array<Sint16, 8> rest{};
};

// The Windows virtual-key number of a key by its position on a US keyboard, 0 for none.
// Generic Shift, Control and Alt (16, 17, 18) have no scancode of their own: either side
// holds them down.
int ScancodeToVirtualKey(SDL_Scancode scancode);

// A wheel event as one notch: 1 away from the player (code 136), -1 towards (137), 0 for no
// vertical movement. Only the sign counts, whatever the distance.
int WheelDirection(const SDL_MouseWheelEvent& event);

// A hat position as an angle in hundredths of a degree clockwise from up, or centred.
uint32_t HatAngle(Uint8 hat);

// An axis value moved so that rest reads 0 and each end 1000, with the dead zone applied.
int CalibrateAxis(int value, int rest);
