#pragma once

#include <SDL.h>

#include <deque>
#include <functional>
#include <memory>

#include "platform/sdl/SdlRenderWindow.h"
#include "shell/NativeWindow.h"

// The game's window on SDL2. SDL's events become window messages: a minimise or maximise
// arrives as a system command after it happened (a handler that takes it makes the window
// restore itself), and a size change that the player makes by dragging the frame first
// arrives as a sizing message whose rectangle, once the handlers changed it, the window
// takes on. The window's own size changes (geometry, full screen) arrive as size messages
// only. Fingers on a touch screen arrive as finger messages in client pixels; the mouse
// buttons that SDL makes up from them do not arrive.
class CSdlWindow : public INativeWindow {
public:
    // Starts SDL's video subsystem for the object's lifetime.
    CSdlWindow();
    ~CSdlWindow() override;
    CSdlWindow(const CSdlWindow&) = delete;
    CSdlWindow& operator=(const CSdlWindow&) = delete;

    // False when SDL has no video (no display, no driver).
    bool IsVideoAvailable() const { return videoStarted; }
    // Asked at every Create, with the client size, whether the window is to be made for OpenGL
    // (yes when not set). Made without, it never loads OpenGL's libraries, and its render
    // window says OpenGL was withheld.
    using OpenGlWanted = std::function<bool(int clientWidth, int clientHeight)>;
    void SetOpenGlWanted(OpenGlWanted wanted) { openGlWanted = std::move(wanted); }
    // For the platform's other parts (input, OpenGL); null while no window is open.
    SDL_Window* GetSdlWindow() const { return window; }

    WindowRect GetDesktopArea() override;
    void GetFrameSize(uint32_t style, int& width, int& height) override;
    [[nodiscard]] bool Create(const NativeWindowParams& params) override;
    void Destroy() override;
    bool IsOpen() override { return window != nullptr; }
    void Show(int showCommand) override;
    void SetStyle(uint32_t style) override;
    [[nodiscard]] bool SetGeometry(int x, int y, int clientWidth, int clientHeight) override;
    void GetClientSize(int& width, int& height) override;
    WindowRect GetWindowRect() override;
    [[nodiscard]] bool SetFullscreen(bool on) override;
    bool IsFullscreen() override { return HasFlag(SDL_WINDOW_FULLSCREEN); }
    bool IsMinimized() override { return HasFlag(SDL_WINDOW_MINIMIZED); }
    bool IsMaximized() override { return HasFlag(SDL_WINDOW_MAXIMIZED); }
    void Minimize() override;
    void Restore() override;
    void SetTitle(const std::string& title) override;
    void ShowCursor(bool show) override;
    bool IsCursorShown() override;
    void WarpCursor(int x, int y) override;
    // A touch screen among SDL's touch devices (touchpads do not count).
    bool HasTouchScreen() override;
    void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) override;
    std::string GetLastFailure() override { return lastFailure; }
    void SetProperty(const std::string& name, void* value) override;
    void* GetProperty(const std::string& name) override;
    bool PeekMessage(WindowMessage& message) override;
    void PostMessage(const WindowMessage& message) override;
    bool HasQuitRequest() override;
    void CompleteMessage(const WindowMessage& message, bool handled) override;
    IRenderWindow* GetRenderWindow() override { return renderWindow.get(); }
    void StartTextInput(const WindowRect& caret) override;
    void StopTextInput() override;

protected:
    // Whether a size change now comes from the player dragging the frame: the left button
    // is held somewhere on the screen.
    virtual bool IsPlayerSizing();

private:
    bool HasFlag(Uint32 flag) const { return window != nullptr && (SDL_GetWindowFlags(window) & flag) != 0; }
    void Translate(const SDL_Event& event);
    void TranslateWindowEvent(const SDL_WindowEvent& event);
    void OnSizeChanged(int width, int height);
    // Queues a size message unless it repeats the last one.
    void PushSize(SizeKind kind, int width, int height);
    WindowMessage& Push(WindowMessageType type);
    void ReadBorders();
    // After full screen: until the window manager has framed the window again (see the .cpp).
    void AwaitFrame();

    // SDL's reason for the last thing that failed, which the start-up error shows.
    void NoteFailure(const char* what);

    bool videoStarted = false;
    OpenGlWanted openGlWanted;
    std::string lastFailure;
    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    uint32_t style = 0;
    std::unique_ptr<CSdlRenderWindow> renderWindow;
    std::deque<WindowMessage> posted;
    std::deque<WindowMessage> pending;
    // The frame as last seen (the window manager tells it only once the window is shown).
    int borderLeft = 0, borderTop = 0, borderRight = 0, borderBottom = 0;
    // The client size the window last asked for, and the last one reported to handlers.
    int requestedWidth = 0, requestedHeight = 0;
    int reportedWidth = 0, reportedHeight = 0;
    SizeKind reportedKind = SizeKind::RESTORED;
};

// A virtual-key number as window messages carry it: either side of Shift, Control and Alt
// is the generic key (16, 17, 18).
int MessageVirtualKey(SDL_Scancode scancode);
