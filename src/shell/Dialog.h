#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/LineEdit.h"
#include "shell/NativeWindow.h"

class CWindow;

// Where an engine-drawn box lives: the game screen's size, and how the game screen sits in the
// window's client area (client = game x scale + offset), so that the box can take mouse
// positions and tell the input method where the caret is.
struct ScreenPlacement {
    int width = 0;
    int height = 0;
    float scale = 1.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
};

// The engine's modal box over the game screen: a title, a message or a one-line input box, an
// "OK" button and optionally a "Cancel" button. It has no window of its own: it hooks the game
// window's messages while it is open, takes the keyboard, the mouse and the input method's
// text, and is drawn by the stage from the layout and state it exposes (GetVersion changes
// whenever what it shows changes). The result goes to a callback: 1 for OK, 0 for Cancel, with
// the input box's UTF-8 text.
//
// Keys: Tab moves the focus (input box, OK, Cancel); Enter finishes with OK and Escape with
// Cancel, but not within kGuardMs of opening nor by key repeat, so a key held as the box opens
// cannot close it; Space presses the focused button. While the input method composes, every key belongs to
// it. Main thread only.
class CDialog {
public:
    using ResultCallback = std::function<void(int result, const std::string& text)>;
    // Whether committed text may go into the input box; refused text leaves a notice.
    using TextFilter = std::function<bool(std::string_view utf8)>;
    // The width of UTF-8 text in the dialog font, in game pixels.
    using TextMeasure = std::function<int(std::string_view utf8)>;

    enum class Focus { EDIT, OK, CANCEL };

    static constexpr int kLineHeight = 20;
    static constexpr int kMinClientWidth = 240;
    static constexpr int kButtonWidth = 100;
    static constexpr int kButtonHeight = 30;
    static constexpr uint64_t kGuardMs = 500;
    // The frame around the client area: a caption bar above and a border on every side.
    static constexpr int kCaptionHeight = 24;
    static constexpr int kBorder = 2;
    // Shown under the input box when the player's text was refused.
    static constexpr const char* kRefusedNotice = "この文字は入力できません";

    // The parts of an open box, in game pixels.
    struct Layout {
        WindowRect frame;   // everything, border included
        WindowRect caption; // the title bar
        WindowRect client;
        WindowRect edit; // the input box, or the message area
        WindowRect ok;
        WindowRect cancel;             // empty without Cancel
        bool horizontalScroll = false; // the message is wider or taller than the area shown
        bool verticalScroll = false;
    };

    CDialog();
    ~CDialog();
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Opens the box centred on the game screen. `window` receives the hook (null: the caller
    // hands messages to OnMessage itself). True when a box is already open or the screen has
    // no area; false when shown.
    [[nodiscard]] bool Show(CWindow* window, const ScreenPlacement& screen, const std::string& title,
                            const std::string& text, bool withCancel, bool inputMode,
                            ResultCallback callback);
    // Closes the box without a result.
    void Destroy();
    bool IsOpen() const { return open; }
    // The slot a caller may ask: whether the box is a native window. Never here.
    bool IsNativeWindow() const { return false; }

    void SetTextFilter(TextFilter filter) { textFilter = std::move(filter); }
    void SetTextMeasure(TextMeasure measure) { textMeasure = std::move(measure); }
    // The game screen moved in the window (the window was resized).
    void SetScreenPlacement(const ScreenPlacement& screen);

    // A message of the game window; false when the box took it.
    bool OnMessage(WindowMessage& message);

    // --- what the stage draws ---
    const Layout& GetLayout() const { return layout; }
    const std::string& GetTitle() const { return title; }
    // The message's lines (message mode).
    const std::vector<std::string>& GetLines() const { return lines; }
    const CLineEdit& GetEdit() const { return edit; }
    Focus GetFocus() const { return focus; }
    bool IsInputMode() const { return inputMode; }
    bool HasCancel() const { return withCancel; }
    // The button under a held mouse button, drawn pressed.
    const WindowRect* GetPressedButton() const { return pressed; }
    const std::string& GetNotice() const { return notice; }
    // The message's scroll position in pixels (message mode).
    int GetScrollX() const { return scrollX; }
    int GetScrollY() const { return scrollY; }
    // The whole message's size in pixels.
    int GetContentWidth() const { return contentWidth; }
    int GetContentHeight() const { return contentHeight; }
    uint64_t GetVersion() const { return version; }

private:
    void ComputeLayout();
    void Finish(int result);
    bool OnKeyDown(const WindowMessage& message);
    bool OnText(const std::string& text);
    void OnButtonDown(int x, int y);
    void OnButtonUp(int x, int y);
    // A client pixel of the game window to a game pixel.
    void ToGame(int x, int y, int& gameX, int& gameY) const;
    // Asks the window for text input at the caret (input box focused), or stops it.
    void UpdateTextInput();
    bool IsGuarded() const;
    void Changed() { ++version; }

    bool open = false;
    bool inputMode = false;
    bool withCancel = false;
    std::string title;
    std::vector<std::string> lines;
    CLineEdit edit;
    Focus focus = Focus::OK;
    Layout layout;
    ScreenPlacement screen;
    ResultCallback callback;
    TextFilter textFilter;
    TextMeasure textMeasure;
    CWindow* window = nullptr;
    bool textInputOn = false;
    uint64_t openTime = 0;
    const WindowRect* pressed = nullptr;
    std::string notice;
    int scrollX = 0;
    int scrollY = 0;
    int contentWidth = 0;
    int contentHeight = 0;
    uint64_t version = 0;
};

// Whether a point lies in a rectangle (right and bottom just outside).
inline bool Contains(const WindowRect& rect, int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}
