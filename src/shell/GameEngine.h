#pragma once

#include <cstdint>
#include <functional>

class CInputBase;

// What the main window asks of the engine object it owns. The engine is made once the
// window exists and lives until the window object goes; everything here runs on the main
// thread.
class IGameEngine {
public:
    virtual ~IGameEngine() = default;

    // Puts the engine into its boot state and loads the boot script; true when the script
    // cannot be loaded. keepData is false at boot.
    [[nodiscard]] virtual bool Reset(bool keepData) = 0;
    // One frame: now is the pacer's monotonic millisecond clock.
    virtual void Update(uint64_t now) = 0;
    // Asked every few dozen tags while a script runs without waiting; true ends the frame
    // there, so that the window can take a close request or the end of the program. The
    // script goes on from where it stopped at the next frame. The check keeps itself cheap.
    virtual void SetStopCheck(std::function<bool()> check) = 0;
    // Called once when the script ends ("exit", its last block, a return at its outermost
    // level), before the engine writes the save of that end: the window goes as the game does,
    // not when the disk is done.
    virtual void SetEndNotice(std::function<void()> notice) = 0;
    // Draws the stage into the window.
    virtual void Render() = 0;
    // The script has ended: the window closes without asking and without saving.
    virtual bool IsEnded() = 0;
    // Frames follow each other without waiting while this is true.
    virtual bool IsSkipping() = 0;
    // The stage draws with the software renderer.
    virtual bool UsesSoftwareRenderer() = 0;

    // A window button: 0 close, 1 maximise or Alt+Enter, 2 minimise. True when the script
    // took it, so that the window does nothing itself.
    virtual bool OnWindowButton(int button) = 0;
    // After the client size or the full-screen state changed.
    virtual void OnWindowSizeChanged() = 0;
    // Switches between full screen and window; maximiseRequest when the maximise button
    // asked, false for Alt+Enter.
    virtual void ToggleFullscreen(bool maximiseRequest) = 0;
    // The window was uncovered: with power saving on, the next render redraws everything.
    virtual void OnWindowPaint() = 0;
    // The window goes away while the game runs: saves the game's automatic save, the
    // global data and the system data, and notes how far that save came
    // (core/StopRequest.h: NoteExitSave), which an ending game also does for its own save.
    virtual void SaveAtExit() = 0;

    // Automatic cursor hiding: the idle time after which the engine hides the cursor
    // (0 = never), whether the script hid it itself, and the time of the last mouse move.
    virtual uint64_t GetCursorHideTime() = 0;
    virtual bool IsCursorHiddenByScript() = 0;
    virtual void SetLastMouseMoveTime(uint64_t time) = 0;
    // The now of the current frame.
    virtual uint64_t GetFrameTime() = 0;

    // The engine's input, which receives the wheel notches; may be null.
    virtual CInputBase* GetInput() = 0;
};
