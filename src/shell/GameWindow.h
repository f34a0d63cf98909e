#pragma once

#include "shell/Window.h"

// The game's window: a window too large for the desktop is shrunk once to the largest size
// of the same aspect ratio that fits; full screen can be switched on and off; and while the
// aspect lock is on, the player's sizing keeps the client's aspect ratio.
class CGameWindow : public CWindow {
public:
    explicit CGameWindow(std::shared_ptr<INativeWindow> native) : CWindow(std::move(native)) {}

    [[nodiscard]] bool Create(int x, int y, int clientWidth, int clientHeight, const std::string& className,
                              const std::string& title, uint32_t style, int showCommand,
                              CWindow* parent) override;
    // 0 in full screen.
    int GetX() override { return fullscreen ? 0 : x; }
    int GetY() override { return fullscreen ? 0 : y; }
    // The aspect lock.
    bool OnMessage(WindowMessage& message) override;

    // Leaving full screen returns to the position, size and style given to Create. True on
    // failure.
    [[nodiscard]] virtual bool ToggleFullscreen();
    virtual bool IsFullscreen() { return fullscreen; }
    virtual bool IsAspectRatioFixed() { return aspectLock; }
    virtual void SetAspectRatioFixed(bool value) { aspectLock = value; }

private:
    void LockAspect(WindowMessage& message);

    bool fullscreen = false;
    bool aspectLock = false;
    bool sizingByHeight = false; // the last locked sizing step followed the height
};
