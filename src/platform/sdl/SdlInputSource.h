#pragma once

#include <SDL.h>

#include <array>
#include <atomic>

#include "shell/InputSource.h"

// The system's input through SDL2: the keyboard by scancode, reported as the Windows
// virtual-key numbers that scripts and saved key configurations hold; the mouse; the first
// game pad, opened when it is plugged in. SDL's state follows the events the window pumps.
// A state read once a frame misses a press and release that both come between two readings
// (a quick click, a touchpad's tap, any click during a long frame), so the source also
// watches SDL's event queue: a key or button press of its window (not a key repeat, not the
// mouse that SDL makes up from a finger) reads down at the next reading of its code.
//
// Main thread only, except the queue watch: SDL calls it on whichever thread adds an event,
// so the presses it notes are atomic.
class CSdlInputSource : public IInputSource {
public:
    // Outside the pad's calibrated rest position by less than this (of 1000) reads as rest.
    static constexpr int kDeadZone = 100;

    // The window must outlive the source. Starts SDL's joystick subsystem and watches SDL's
    // event queue for the source's lifetime.
    explicit CSdlInputSource(SDL_Window* window);
    ~CSdlInputSource() override;
    CSdlInputSource(const CSdlInputSource&) = delete;
    CSdlInputSource& operator=(const CSdlInputSource&) = delete;

    // Held now in SDL's state, or pressed since the code was last asked.
    bool IsKeyDown(int virtualKey) override;
    void ForgetPresses() override;
    // SDL already reports the buttons as the system maps them.
    bool AreButtonsSwapped() override { return false; }
    bool HasFocus() override;
    TPoint<int> GetCursorPosition() override;
    TPoint<int> GetClientSize() override;
    JoystickStatus ReadJoystick(JoystickReading& reading) override;

protected:
    // Whether SDL's state holds the key or button down now. A test overrides it to hold a key
    // as long as it likes, which SDL lets no program do.
    virtual bool IsHeld(int virtualKey);

private:
    static int SDLCALL WatchQueue(void* source, SDL_Event* event);
    void NotePress(const SDL_Event& event);
    void OpenJoystick();
    void CloseJoystick();
    int ReadAxis(int axis) const;

    SDL_Window* window;
    Uint32 windowId = 0;
    // Per virtual key: pressed since it was last asked.
    std::array<std::atomic<bool>, 256> pressed{};
    bool joystickSubsystem = false;
    SDL_Joystick* joystick = nullptr;
    // Each axis's position at rest, read when the pad opened (triggers rest at one end).
    std::array<Sint16, 8> rest{};
};

// The Windows virtual-key number of a key by its position on a US keyboard, 0 for none.
// Generic Shift, Control and Alt (16, 17, 18) have no scancode of their own: either side
// holds them down.
int ScancodeToVirtualKey(SDL_Scancode scancode);

// The virtual key of an SDL mouse button: 1 left, 2 right, 4 middle, 5 and 6 the X buttons;
// 0 for any other.
int ButtonVirtualKey(Uint8 button);

// A wheel event as one notch: 1 away from the player (code 136), -1 towards (137), 0 for no
// vertical movement. Only the sign counts, whatever the distance.
int WheelDirection(const SDL_MouseWheelEvent& event);

// A hat position as an angle in hundredths of a degree clockwise from up, or centred.
uint32_t HatAngle(Uint8 hat);

// An axis value moved so that rest reads 0 and each end 1000, with the dead zone applied.
int CalibrateAxis(int value, int rest);
