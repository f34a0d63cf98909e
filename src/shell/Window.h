#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/NativeWindow.h"

// A message handler installed on a window by another object (touch input, text entry, the
// video player). It returns true to let the next handler run and false when it took the
// message. It may change the message (a sizing rectangle).
using MessageHook = std::function<bool(WindowMessage& message)>;

// One window of the game over a platform window. Every message of the window goes first to
// the hooks, in the order of their keys, and then to OnMessage; when none of them took it,
// the platform does its default work. The window object finds itself from the platform
// window through the "core" property, so messages of any window can be dispatched through
// WindowProc alone.
class CWindow {
public:
    // A position that says: centred on the desktop.
    static constexpr int CENTERED = INT_MAX;

    explicit CWindow(std::shared_ptr<INativeWindow> native);
    virtual ~CWindow();
    CWindow(const CWindow&) = delete;
    CWindow& operator=(const CWindow&) = delete;

    // Opens the window at x, y (outer position; CENTERED centres) with the given client
    // size; a client size with a zero side covers the desktop. True on failure: the window
    // is larger than the desktop, or the platform refused it (GetHWND is null then).
    [[nodiscard]] virtual bool Create(int x, int y, int clientWidth, int clientHeight,
                                      const std::string& className, const std::string& title, uint32_t style,
                                      int showCommand, CWindow* parent);
    // Gives the open window another style and geometry. The position and size that Create
    // stored stay (full screen goes back to them).
    virtual void SetStyle(int x, int y, int clientWidth, int clientHeight, uint32_t style);
    virtual void Destroy();

    virtual int GetX() { return x; }
    virtual int GetY() { return y; }
    virtual int GetWidth() { return clientWidth; }
    virtual int GetHeight() { return clientHeight; }
    virtual float GetAspectRatio() { return aspectRatio; }
    virtual std::string GetClassName() { return className; }
    virtual uint32_t GetStyle() { return style; }
    virtual int GetShowCommand() { return showCommand; }
    virtual CWindow* GetParentWindow() { return parent; }
    virtual int GetDesktopWidth() { return desktop.Width(); }
    virtual int GetDesktopHeight() { return desktop.Height(); }
    // The platform window while it is open, else null.
    virtual INativeWindow* GetHWND();
    // The platform window, open or not.
    INativeWindow& GetNativeWindow() { return *native; }

    // A hook under a key that already has one replaces it.
    virtual void AddMessageHook(const void* key, MessageHook hook);
    virtual void RemoveMessageHook(const void* key);
    // The window's own handler: true lets the default work run, false takes the message.
    virtual bool OnMessage(WindowMessage& message);

    // Routes a message to the window object of its platform window.
    static void WindowProc(WindowMessage& message);
    // The oldest top-level window, or null.
    static CWindow* GetMainWindow();

    // Shows or hides the mouse cursor over the window.
    void ShowCursor(bool show) { native->ShowCursor(show); }
    bool IsCursorShown() { return native->IsCursorShown(); }
    void SetTitle(const std::string& title) { native->SetTitle(title); }
    // Queues a message for this window.
    void PostMessage(WindowMessageType type);

protected:
    // Frame size for a style (outer minus client).
    void ComputeFrame(uint32_t forStyle, int& width, int& height);
    void RefreshDesktop() { desktop = native->GetDesktopArea(); }

    std::shared_ptr<INativeWindow> native;
    int x = 0;
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    float aspectRatio = 1.0f;
    std::string className;
    uint32_t style = 0;
    int showCommand = SHOW_NORMAL;
    CWindow* parent = nullptr;
    WindowRect desktop;
    int frameWidth = 0;
    int frameHeight = 0;
    std::map<const void*, MessageHook> hooks;
};

// The start-up style for the frameless and resizable settings.
uint32_t ChooseWindowStyle(bool frameless, bool resizable);
