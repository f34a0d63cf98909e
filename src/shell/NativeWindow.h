#pragma once

#include <cstdint>
#include <string>

class IRenderWindow;
class INativeWindow;

// A rectangle in screen pixels; right and bottom lie just outside it.
struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const WindowRect& o) const = default;
};

// Window styles. Scripts and settings only ever choose one of the three start-up styles, so
// the bits say what the player sees, not how a system draws it.
enum WindowStyle : uint32_t {
    WINDOW_STYLE_POPUP = 1u << 0,        // no frame and no caption
    WINDOW_STYLE_CAPTION = 1u << 1,      // caption with the system menu
    WINDOW_STYLE_SIZING_FRAME = 1u << 2, // the player may resize the window
    WINDOW_STYLE_MINIMIZE_BOX = 1u << 3,
    WINDOW_STYLE_MAXIMIZE_BOX = 1u << 4,
    WINDOW_STYLE_CHILD = 1u << 5, // placed inside its parent
};
constexpr uint32_t WINDOW_STYLE_FIXED = WINDOW_STYLE_CAPTION | WINDOW_STYLE_MINIMIZE_BOX;
constexpr uint32_t WINDOW_STYLE_RESIZABLE =
    WINDOW_STYLE_CAPTION | WINDOW_STYLE_SIZING_FRAME | WINDOW_STYLE_MINIMIZE_BOX | WINDOW_STYLE_MAXIMIZE_BOX;

// How a window is first shown (the numbers of the system the games were made for).
enum ShowCommand : int { SHOW_HIDE = 0, SHOW_NORMAL = 1, SHOW_MINIMIZED = 2, SHOW_MAXIMIZED = 3 };

enum MessageBoxIcon : int { MESSAGE_BOX_PLAIN = 0, MESSAGE_BOX_WARNING = 1, MESSAGE_BOX_ERROR = 2 };

// The messages a window receives. The platform translates its events into these; the window
// classes and the hooks that other objects install handle them.
enum class WindowMessageType {
    NONE,
    SIZE,           // the client size changed: width, height, sizeKind
    SIZING,         // the player drags the frame: rect (outer, proposed; handlers may change it), edge
    MOVE,           // the window moved: x, y (outer position)
    CLOSE,          // the player or the system asks the window to close
    DESTROY,        // the window is going away (posted: the window object itself stays)
    QUIT,           // ends the message loop with code
    ACTIVATE,       // the window gained (active) or lost the input focus
    PAINT,          // part of the window must be drawn again
    DISPLAY_CHANGE, // the screen's size or arrangement changed
    SYSTEM_COMMAND, // command: the window was minimised or maximised
    MOUSE_MOVE,     // x, y in client pixels
    BUTTON_DOWN,    // key: 1 left, 2 right, 4 middle, 5 and 6 the side buttons; x, y
    BUTTON_UP,
    MOUSE_WHEEL, // delta: 120 per notch away from the player, negative towards
    KEY_DOWN,    // key: virtual-key number; repeat
    KEY_UP,
    SYSTEM_KEY_DOWN, // a key pressed with Alt held, Alt itself, or F10
    SYSTEM_KEY_UP,
    TEXT_INPUT,   // text: UTF-8
    TEXT_EDITING, // text: the composition in UTF-8; x: cursor, y: selection length
    FINGER_DOWN,  // finger, x, y in client pixels (a finger may leave the client area)
    FINGER_MOVE,
    FINGER_UP,
};

// The messages that ask the game to end: a close request, the window going, the loop's end.
inline bool IsQuitRequest(WindowMessageType type) {
    return type == WindowMessageType::CLOSE || type == WindowMessageType::DESTROY ||
           type == WindowMessageType::QUIT;
}

enum class SizeKind { RESTORED, MINIMIZED, MAXIMIZED };
enum class SystemCommand { NONE, MINIMIZE, MAXIMIZE };
// The frame edge or corner the player drags.
enum class SizingEdge { LEFT = 1, RIGHT, TOP, TOP_LEFT, TOP_RIGHT, BOTTOM, BOTTOM_LEFT, BOTTOM_RIGHT };

struct WindowMessage {
    WindowMessageType type = WindowMessageType::NONE;
    INativeWindow* window = nullptr; // the receiver; set by the platform
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int key = 0;
    int delta = 0;
    int finger = 0;
    int code = 0; // of QUIT
    bool repeat = false;
    bool active = false;
    SizeKind sizeKind = SizeKind::RESTORED;
    SystemCommand command = SystemCommand::NONE;
    SizingEdge edge = SizingEdge::BOTTOM_RIGHT;
    WindowRect rect;
    uint64_t time = 0; // monotonic milliseconds (core/Clock.h) when the event arrived
    std::string text;
};

// What a window needs of the platform when it is created.
struct NativeWindowParams {
    int x = 0; // outer position on the screen
    int y = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    std::string className;
    std::string title; // UTF-8
    uint32_t style = WINDOW_STYLE_FIXED;
    INativeWindow* parent = nullptr;
};

// One window of the platform (SDL on Linux; a headless fake in tests). The object exists
// before and after its window: Create opens it, Destroy closes it, and the screen queries
// work in between too.
class INativeWindow {
public:
    virtual ~INativeWindow() = default;

    // The part of the screen that windows may cover (without panels), on the window's
    // display, or the first display while no window is open.
    virtual WindowRect GetDesktopArea() = 0;
    // Outer size minus client size for a style, as far as the platform knows it.
    virtual void GetFrameSize(uint32_t style, int& width, int& height) = 0;

    // Opens the window hidden; true on failure.
    [[nodiscard]] virtual bool Create(const NativeWindowParams& params) = 0;
    virtual void Destroy() = 0;
    virtual bool IsOpen() = 0;
    // SHOW_HIDE takes the window off the screen at once, even when no message is fetched for
    // seconds afterwards.
    virtual void Show(int showCommand) = 0;
    // Frame and caption as the style says; position and size stay.
    virtual void SetStyle(uint32_t style) = 0;
    // Moves the outer top-left to x, y and sizes the client area; a maximised window is
    // restored first. True on failure.
    [[nodiscard]] virtual bool SetGeometry(int x, int y, int clientWidth, int clientHeight) = 0;
    virtual void GetClientSize(int& width, int& height) = 0;
    // The outer rectangle on the screen.
    virtual WindowRect GetWindowRect() = 0;
    // Covers the whole display the window is on, above everything; off returns to the
    // window it was. True on failure.
    [[nodiscard]] virtual bool SetFullscreen(bool on) = 0;
    virtual bool IsFullscreen() = 0;
    virtual bool IsMinimized() = 0;
    virtual bool IsMaximized() = 0;
    virtual void Minimize() = 0;
    virtual void Restore() = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual void ShowCursor(bool show) = 0;
    virtual bool IsCursorShown() = 0;
    // Moves the mouse cursor to a point of the client area.
    virtual void WarpCursor(int x, int y) = 0;
    // A touch screen is attached, so the player's fingers arrive as finger messages.
    virtual bool HasTouchScreen() = 0;
    // Waits for OK. Texts are UTF-8; the box belongs to the window when it is open.
    virtual void ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) = 0;
    // The platform's own words (UTF-8) for its last failure to open a window or to read the
    // desktop, for the start-up error; "" when it gave none.
    virtual std::string GetLastFailure() { return {}; }

    // Named values kept with the window while it is open; null removes one.
    virtual void SetProperty(const std::string& name, void* value) = 0;
    virtual void* GetProperty(const std::string& name) = 0;

    // Takes the next message without waiting: posted messages first, then the system's
    // events. False when there is none.
    virtual bool PeekMessage(WindowMessage& message) = 0;
    // Queues a message for this window (its window field is set here).
    virtual void PostMessage(const WindowMessage& message) = 0;
    // Looks at the messages not yet taken, fetching the system's events, and takes none:
    // true when a close request or the end of the program (a termination signal) waits.
    // For a caller that runs a long time between PeekMessage calls.
    virtual bool HasQuitRequest() = 0;
    // Called after the handlers saw a message: handled is true when one of them took it.
    // The platform then does its default work (applies a changed sizing rectangle), or,
    // for a system command that a handler took, takes back what already happened.
    virtual void CompleteMessage(const WindowMessage& message, bool handled) = 0;

    // What the software renderer draws into; null while no window is open.
    virtual IRenderWindow* GetRenderWindow() = 0;

    // Text input: while it is on, typed text arrives as TEXT_INPUT and the input method's
    // composition as TEXT_EDITING, and the input method places its candidate window near
    // `caret` (client pixels). Off, keys arrive as keys only.
    virtual void StartTextInput(const WindowRect& caret) { (void)caret; }
    virtual void StopTextInput() {}
};
