#pragma once

#include <memory>

#include "shell/Fps.h"
#include "shell/NativeWindow.h"

// The message loop with frame pacing. Each pass handles one waiting message; when none is
// waiting, it runs one frame: the pacer's tick, Update, and Render unless the frame is late.
class CGameApplication {
public:
    // Without a pacer, one on the real clock.
    explicit CGameApplication(std::shared_ptr<CFps> fps = nullptr);
    virtual ~CGameApplication();
    CGameApplication(const CGameApplication&) = delete;
    CGameApplication& operator=(const CGameApplication&) = delete;

    // Runs until a quit message arrives; returns its code.
    virtual int Run();
    virtual void Update() = 0;
    virtual void Render() = 0;

    CFps& GetFps() { return *fps; }

protected:
    // The next waiting message, without waiting; false when there is none.
    virtual bool PeekMessage(WindowMessage& message) = 0;
    virtual void DispatchMessage(WindowMessage& message) = 0;

    std::shared_ptr<CFps> fps;
};
