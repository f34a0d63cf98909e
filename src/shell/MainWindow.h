#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/Point.h"
#include "shell/GameApplication.h"
#include "shell/GameEngine.h"
#include "shell/GameWindow.h"

// The game's one top-level window and the application around it: it owns the engine, runs
// the paced frame loop and turns the window's messages into engine calls (window buttons,
// full screen, sizes, the wheel, closing with the save at exit). A request to end the program
// (core/StopRequest.h: a termination signal) closes it as the system's end does, and its own
// close is such a request. The window is hidden as soon as the game ends (a close that the
// script does not take, a signal, the script's own end), before the save of that end, and is
// drawn no more.
//
// Start-up uses it like this:
//
//     CMainWindow window(nativeWindow, [&](CMainWindow& w) { return MakeEngine(w); });
//     if (window.Create(CWindow::CENTERED, CWindow::CENTERED, width, height, "Orvante", "",
//                       ChooseWindowStyle(frameless, resizable), SHOW_NORMAL, nullptr)) {
//         // GetHWND() null: the window could not be made; IsDesktopTooSmall(): it was shrunk
//         // for a renderer that cannot scale; else the engine failed to boot.
//     } else {
//         window.Run();
//     }
//
// Create reads "ini.FixedAspectRatio" and "ini.ScreenSaver" from the settings store.
// Destroying the object releases the engine first, then the window.
class CMainWindow : public CGameApplication, public CGameWindow {
public:
    // Makes the engine for the open window; null counts as a failed boot.
    using EngineFactory = std::function<std::shared_ptr<IGameEngine>(CMainWindow& window)>;

    // No window yet. Without a pacer, one on the real clock.
    CMainWindow(std::shared_ptr<INativeWindow> native, EngineFactory engineFactory,
                std::shared_ptr<CFps> fps = nullptr);
    ~CMainWindow() override;

    // Opens the window (shrunk to fit the desktop when needed), makes the engine and boots
    // it. True on failure.
    [[nodiscard]] bool Create(int x, int y, int clientWidth, int clientHeight, const std::string& className,
                              const std::string& title, uint32_t style, int showCommand,
                              CWindow* parent) override;
    // One engine step; closes the window once the script has ended, and switches pacing
    // off while the engine skips.
    void Update() override;
    void Render() override;
    bool OnMessage(WindowMessage& message) override;

    IGameEngine* GetEngine() { return engine.get(); }
    // Create failed for a window too small for the software renderer, and said so in its own box.
    bool IsDesktopTooSmall() const { return desktopTooSmall; }

protected:
    bool PeekMessage(WindowMessage& message) override;
    void DispatchMessage(WindowMessage& message) override;

private:
    bool OnSystemKeyDown(const WindowMessage& message);
    // The engine's stop check: a close request or a termination signal waits.
    bool IsStopRequested();
    // Takes the window off the screen for good; the program still saves before it ends.
    void HideForEnd();
    void OnMouseMove(const WindowMessage& message);

    EngineFactory engineFactory;
    std::shared_ptr<IGameEngine> engine;
    bool inFullscreenSwitch = false; // size messages of the switch itself are not applied
    bool destroyed = false;
    bool hidden = false;
    bool screenSaverMode = false;
    bool mouseRecorded = false;
    bool desktopTooSmall = false;
    TPoint<int> firstMousePosition;
    // When the stop check last looked at the window (GetCoarseTimeMs).
    uint64_t lastStopPoll = 0;
    // Requests to end the program (core/StopRequest.h) that have become a DESTROY message.
    int requestsTaken = 0;
};

// The box Create shows when the window had to be shrunk for a renderer that cannot scale, and
// the same in English for a display that cannot draw Japanese (IMessageBox::CanShowText).
inline constexpr const char* kDesktopTooSmallText = "デスクトップ解像度が不足しているため起動できません。";
inline constexpr const char* kDesktopTooSmallInEnglish =
    "The game cannot start: the desktop's resolution is too low.";
