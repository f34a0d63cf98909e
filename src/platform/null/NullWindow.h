#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Point.h"
#include "platform/null/MemoryRenderWindow.h"
#include "shell/NativeWindow.h"

// A window without a screen, for tests and headless runs. It keeps what the window classes
// asked of it (geometry, style, full screen, cursor, message boxes) and delivers the
// messages that a test injects as system events, after those posted to it. The desktop, the
// frame of decorated styles and whether a touch screen is attached are settable; popups have
// no frame.
class CNullWindow : public INativeWindow {
public:
    struct MessageBoxRecord {
        std::string caption;
        std::string text;
        MessageBoxIcon icon;
    };

    CNullWindow();

    void SetDesktopArea(const WindowRect& area) { desktop = area; }
    void SetFrameSize(int width, int height) {
        frameWidth = width;
        frameHeight = height;
    }
    // A system event: delivered after the posted messages.
    void InjectMessage(const WindowMessage& message);
    // The player moved the window (or the system did).
    void MoveTo(int x, int y) {
        left = x;
        top = y;
    }
    void SetRefuseCreate(bool value) { refuseCreate = value; }
    void SetLastFailure(const std::string& text) { lastFailure = text; }
    void SetTouchScreen(bool value) { touchScreen = value; }

    WindowRect GetDesktopArea() override { return desktop; }
    void GetFrameSize(uint32_t style, int& width, int& height) override;
    [[nodiscard]] bool Create(const NativeWindowParams& params) override;
    void Destroy() override;
    bool IsOpen() override { return open; }
    void Show(int showCommand) override;
    void SetStyle(uint32_t style) override { currentStyle = style; }
    [[nodiscard]] bool SetGeometry(int x, int y, int clientWidth, int clientHeight) override;
    void GetClientSize(int& width, int& height) override;
    WindowRect GetWindowRect() override;
    [[nodiscard]] bool SetFullscreen(bool on) override;
    bool IsFullscreen() override { return fullscreen; }
    bool IsMinimized() override { return minimized; }
    bool IsMaximized() override { return maximized; }
    void Minimize() override { minimized = true; }
    void Restore() override;
    void SetTitle(const std::string& value) override { title = value; }
    void ShowCursor(bool show) override { cursorShown = show; }
    bool IsCursorShown() override { return cursorShown; }
    void WarpCursor(int x, int y) override { cursor = TPoint<int>(x, y); }
    bool HasTouchScreen() override { return touchScreen; }
    void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) override;
    std::string GetLastFailure() override { return lastFailure; }
    void SetProperty(const std::string& name, void* value) override;
    void* GetProperty(const std::string& name) override;
    bool PeekMessage(WindowMessage& message) override;
    void PostMessage(const WindowMessage& message) override;
    bool HasQuitRequest() override;
    void CompleteMessage(const WindowMessage& message, bool handled) override;
    IRenderWindow* GetRenderWindow() override { return open ? &renderWindow : nullptr; }
    void StartTextInput(const WindowRect& caret) override {
        textInput = true;
        textInputCaret = caret;
    }
    void StopTextInput() override { textInput = false; }
    // Text input is on, and where its caret was last placed.
    bool IsTextInputOn() const { return textInput; }
    const WindowRect& GetTextInputCaret() const { return textInputCaret; }

    // What the window classes left behind.
    int left = 0;
    int top = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    uint32_t currentStyle = 0;
    std::string className;
    std::string title;
    int shownWith = -1; // the last show command; -1 before any
    int createCount = 0;
    bool fullscreen = false;
    bool minimized = false;
    bool maximized = false;
    bool cursorShown = true;
    bool textInput = false;
    WindowRect textInputCaret;
    // Where WarpCursor last put the cursor.
    TPoint<int> cursor;
    std::vector<MessageBoxRecord> messageBoxes;
    // Messages given to CompleteMessage, with whether a handler took them.
    std::vector<std::pair<WindowMessage, bool>> completed;
    // How often HasQuitRequest was asked.
    int quitChecks = 0;

private:
    void SyncRenderWindow();

    WindowRect desktop{0, 0, 1920, 1080};
    int frameWidth = 0;
    int frameHeight = 0;
    bool open = false;
    bool refuseCreate = false;
    bool touchScreen = false;
    std::string lastFailure;
    std::map<std::string, void*> properties;
    std::deque<WindowMessage> posted;
    std::deque<WindowMessage> events;
    CMemoryRenderWindow renderWindow;
};
