/*
 * Runs the engine's modal box inside the game window rather than as a window of its own. Show
 * fills the text, lays the box out centred in game pixels and hooks the window's messages.
 * OnMessage then routes keys, committed or composing text and mouse or finger presses to handlers,
 * which move the focus, edit the text or scroll the message. Finish and Destroy close the box and
 * unhook it. Every visible change calls Changed so the stage knows to redraw. UpdateTextInput
 * keeps the input method's caret rectangle, in client pixels, in step with the focus and the
 * caret.
 */
#include "shell/Dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Clock.h"
#include "core/TextHelpers.h"
#include "shell/InputCode.h"
#include "shell/Window.h"

namespace {

// Without a font to measure with, half the line height per character.
int CountWidth(std::string_view text) {
    // With 20-pixel lines, "abc" measures 3 * 20 / 2 = 30 pixels.
    return static_cast<int>(CountCharacters(std::string(text), UTF_8)) * CDialog::kLineHeight / 2;
}

// A negative width or height becomes zero, so right is never left of left: a width of -5 gives
// right == left.
WindowRect MakeRect(int left, int top, int width, int height) {
    return WindowRect{left, top, left + std::max(width, 0), top + std::max(height, 0)};
}

} // namespace

CDialog::CDialog() = default;

CDialog::~CDialog() { Destroy(); }

bool CDialog::Show(CWindow* parent, const ScreenPlacement& placement, const std::string& titleText,
                   const std::string& text, bool cancel, bool input, ResultCallback result) {
    // An open box keeps its state, and a second Show changes nothing.
    if (open) return true;
    screen = placement;
    inputMode = input;
    withCancel = cancel;
    title = titleText;
    lines = SplitString(text, "\n", UTF_8);
    // At least one line, so the message area is always at least one line tall.
    if (lines.empty()) lines.emplace_back();
    ComputeLayout();
    // ComputeLayout leaves the layout empty when the screen has no room. The callback is not taken
    // and the box stays closed.
    if (layout.client.Width() <= 0 || layout.client.Height() <= 0) return true;
    callback = std::move(result);
    openTime = GetTimeMs();
    // In input mode the given text is the input box's starting content. The message area keeps no
    // edit text.
    edit.SetText(inputMode ? text : std::string());
    focus = inputMode ? Focus::EDIT : Focus::OK;
    pressed = nullptr;
    notice.clear();
    scrollX = 0;
    scrollY = 0;
    open = true;
    window = parent;
    // The hook captures this. Destroy removes it, and the destructor calls Destroy, so the hook
    // never outlives the box.
    if (window) window->AddMessageHook(this, [this](WindowMessage& message) { return OnMessage(message); });
    UpdateTextInput();
    Changed();
    return false;
}

// Worked example on a 640x480 screen with three lines, the widest 300 pixels wide, in message mode
// with Cancel. The client is 300x120 and the frame 304x148 at (168,166). The caption is at
// (170,168), the client top is 192, and the message area is 280x60 at (180,202). The buttons' top
// is 272: OK at x 195 and Cancel at x 345.
void CDialog::ComputeLayout() {
    const TextMeasure measure = textMeasure ? textMeasure : TextMeasure(CountWidth);
    contentWidth = 0;
    for (const std::string& line : lines)
        contentWidth = std::max(contentWidth, measure(line));
    contentHeight = static_cast<int>(lines.size()) * kLineHeight;
    int width = inputMode ? kMinClientWidth : std::max(kMinClientWidth, contentWidth);
    // 60 pixels leave 10 above the text, 10 between it and the 30-pixel buttons, and 10 below
    // them.
    int height = contentHeight + 60;
    layout = Layout{};
    const int maxWidth = screen.width - 2 * kBorder;
    const int maxHeight = screen.height - kCaptionHeight - 2 * kBorder;
    // A screen too small for even the frame leaves every rect empty, which Show takes as no area.
    if (maxWidth <= 0 || maxHeight <= 0) return;
    if (width > maxWidth) {
        width = maxWidth;
        // Only the message scrolls; an input box just gets narrower.
        layout.horizontalScroll = !inputMode;
    }
    if (height > maxHeight) {
        height = maxHeight;
        layout.verticalScroll = !inputMode;
    }
    const int frameWidth = width + 2 * kBorder;
    const int frameHeight = height + kCaptionHeight + 2 * kBorder;
    const int left = (screen.width - frameWidth) / 2;
    const int top = (screen.height - frameHeight) / 2;
    layout.frame = MakeRect(left, top, frameWidth, frameHeight);
    layout.caption = MakeRect(left + kBorder, top + kBorder, width, kCaptionHeight);
    layout.client = MakeRect(left + kBorder, layout.caption.bottom, width, height);
    const WindowRect& c = layout.client;
    layout.edit = MakeRect(c.left + 10, c.top + 10, width - 20, height - 60);
    const int buttonTop = c.top + height - 40;
    if (withCancel) {
        const int x = (width / 2 - kButtonWidth) / 2;
        layout.ok = MakeRect(c.left + x, buttonTop, kButtonWidth, kButtonHeight);
        layout.cancel = MakeRect(c.left + x + width / 2, buttonTop, kButtonWidth, kButtonHeight);
    } else {
        layout.ok = MakeRect(c.left + (width - kButtonWidth) / 2, buttonTop, kButtonWidth, kButtonHeight);
    }
}

void CDialog::Destroy() {
    if (!open) return;
    open = false;
    if (window) {
        // Text input is stopped before the hook goes, while the window is still known.
        if (textInputOn) window->GetNativeWindow().StopTextInput();
        window->RemoveMessageHook(this);
    }
    textInputOn = false;
    window = nullptr;
    callback = nullptr;
    pressed = nullptr;
    edit.Clear();
    Changed();
}

void CDialog::SetScreenPlacement(const ScreenPlacement& placement) {
    // Width and height are kept and the layout is not recomputed, so the box stays where it was in
    // game pixels. Only the mapping to client pixels changes.
    screen.scale = placement.scale;
    screen.offsetX = placement.offsetX;
    screen.offsetY = placement.offsetY;
    if (open) UpdateTextInput();
}

void CDialog::Finish(int result) {
    if (!open) return;
    // The callback and the text are taken first because Destroy clears both.
    ResultCallback done = std::move(callback);
    const std::string text = edit.GetText();
    // Closed before the callback runs, so that the callback sees no half-closed box.
    Destroy();
    if (done) done(result, text);
}

// The box ignores Enter, Escape, Space and button releases for 500 ms after it opens.
bool CDialog::IsGuarded() const { return GetTimeMs() - openTime < kGuardMs; }

bool CDialog::OnMessage(WindowMessage& message) {
    if (!open) return true;
    int x = 0, y = 0;
    switch (message.type) {
    // Every key is swallowed while the box is open, even keys the box does nothing with, so the
    // game sees none of them.
    case WindowMessageType::KEY_DOWN: OnKeyDown(message); return false;
    case WindowMessageType::KEY_UP: return false;
    case WindowMessageType::TEXT_INPUT:
        if (inputMode && focus == Focus::EDIT) OnText(message.text);
        return false;
    case WindowMessageType::TEXT_EDITING:
        if (inputMode && focus == Focus::EDIT) {
            // The input method's caret within the composition comes in message.x, and it is 0 when
            // the composition is empty.
            edit.SetComposition(message.text, message.text.empty() ? 0 : static_cast<size_t>(message.x));
            UpdateTextInput();
            Changed();
        }
        return false;
    case WindowMessageType::BUTTON_DOWN:
        ToGame(message.x, message.y, x, y);
        if (message.key == 1) OnButtonDown(x, y);
        return false;
    case WindowMessageType::BUTTON_UP:
        ToGame(message.x, message.y, x, y);
        if (message.key == 1) OnButtonUp(x, y);
        return false;
    // A finger presses the buttons as the left mouse button does.
    case WindowMessageType::FINGER_DOWN:
        ToGame(message.x, message.y, x, y);
        OnButtonDown(x, y);
        return false;
    case WindowMessageType::FINGER_UP:
        ToGame(message.x, message.y, x, y);
        OnButtonUp(x, y);
        return false;
    case WindowMessageType::FINGER_MOVE: return false;
    // Messages of other kinds pass through to the game.
    default: return true;
    }
}

bool CDialog::OnKeyDown(const WindowMessage& message) {
    // The input method owns the keys while it composes (it commits with Enter, cancels with
    // Escape and edits the composition itself).
    if (inputMode && focus == Focus::EDIT && edit.IsComposing()) return false;
    // A held key answers nothing: only a fresh press does.
    if (message.repeat &&
        (message.key == kKeyReturn || message.key == kKeyEscape || message.key == kKeySpace))
        return true;
    switch (message.key) {
    // The focus cycles EDIT, OK, then CANCEL (only with Cancel), then back to EDIT. In message
    // mode, EDIT is the message area, where the arrow keys scroll.
    case kKeyTab:
        if (focus == Focus::EDIT)
            focus = Focus::OK;
        else if (focus == Focus::OK && withCancel)
            focus = Focus::CANCEL;
        else
            focus = Focus::EDIT;
        UpdateTextInput();
        Changed();
        return true;
    case kKeyReturn:
        // Enter means OK whatever has the focus, even Cancel.
        if (!IsGuarded()) Finish(1);
        return true;
    case kKeyEscape:
        if (!IsGuarded()) Finish(0);
        return true;
    case kKeySpace:
        if (focus != Focus::EDIT && !IsGuarded()) Finish(focus == Focus::OK ? 1 : 0);
        return true;
    default: break;
    }
    // With a button focused, other keys do nothing.
    if (focus != Focus::EDIT) return false;
    if (inputMode) {
        // The notice is cleared and the caret rect updated only when the edit reports that the key
        // changed something.
        if (edit.HandleKey(message.key)) {
            notice.clear();
            UpdateTextInput();
            Changed();
        }
        return true;
    }
    // The message area scrolls when the message does not fit.
    const int oldX = scrollX, oldY = scrollY;
    // Example: a 500-pixel-wide message in a 280-pixel area gives maxX 220, reached after 11
    // presses of Right at 20 pixels each.
    const int maxX = std::max(0, contentWidth - layout.edit.Width());
    const int maxY = std::max(0, contentHeight - layout.edit.Height());
    if (message.key == kKeyLeft) scrollX = std::max(0, scrollX - kLineHeight);
    if (message.key == kKeyRight) scrollX = std::min(maxX, scrollX + kLineHeight);
    if (message.key == kKeyUp) scrollY = std::max(0, scrollY - kLineHeight);
    if (message.key == kKeyDown) scrollY = std::min(maxY, scrollY + kLineHeight);
    if (scrollX != oldX || scrollY != oldY) Changed();
    return true;
}

bool CDialog::OnText(const std::string& text) {
    // Text the game could not store is refused whole, never stored broken.
    if (!IsValidUtf8(text) || (textFilter && !textFilter(text))) {
        // A refused text also drops the composition, so the composition does not stay on screen.
        edit.SetComposition({}, 0);
        notice = kRefusedNotice;
        Changed();
        return true;
    }
    notice.clear();
    // The composition is cleared before the committed text goes in, so the two are never shown
    // together.
    edit.SetComposition({}, 0);
    edit.Insert(text);
    UpdateTextInput();
    Changed();
    return false;
}

void CDialog::OnButtonDown(int x, int y) {
    if (Contains(layout.ok, x, y)) {
        // pressed points into the layout. Show recomputes the layout and resets pressed together.
        pressed = &layout.ok;
        focus = Focus::OK;
    } else if (withCancel && Contains(layout.cancel, x, y)) {
        pressed = &layout.cancel;
        focus = Focus::CANCEL;
    } else if (Contains(layout.edit, x, y)) {
        focus = Focus::EDIT;
    } else {
        // A click outside the box's parts changes nothing and causes no redraw.
        return;
    }
    UpdateTextInput();
    Changed();
}

void CDialog::OnButtonUp(int x, int y) {
    const WindowRect* button = pressed;
    if (!button) return;
    pressed = nullptr;
    // The button redraws unpressed even when the release does not count.
    Changed();
    // A press counts when the button is let go over the button it began on.
    if (!Contains(*button, x, y) || IsGuarded()) return;
    // The button is identified by its address in the layout.
    Finish(button == &layout.ok ? 1 : 0);
}

void CDialog::ToGame(int x, int y, int& gameX, int& gameY) const {
    // A scale of zero or less is taken as 1.
    const float scale = screen.scale > 0.0f ? screen.scale : 1.0f;
    // Inverse of client = game * scale + offset. floor keeps points left of the offset negative:
    // with scale 2 and offset 10, x 9 gives -0.5, so -1 rather than 0.
    gameX = static_cast<int>(std::floor((static_cast<float>(x) - screen.offsetX) / scale));
    gameY = static_cast<int>(std::floor((static_cast<float>(y) - screen.offsetY) / scale));
}

void CDialog::UpdateTextInput() {
    if (!window) return;
    INativeWindow& native = window->GetNativeWindow();
    // Text input is stopped only if it was started.
    if (!open || !inputMode || focus != Focus::EDIT) {
        if (textInputOn) native.StopTextInput();
        textInputOn = false;
        return;
    }
    const TextMeasure measure = textMeasure ? textMeasure : TextMeasure(CountWidth);
    const WindowRect& box = layout.edit;
    const int caretX = std::min(
        box.right, box.left + 2 + measure(std::string_view(edit.GetText()).substr(0, edit.GetCaret())));
    const auto toClient = [&](int value, float offset) {
        return static_cast<int>(std::lround(static_cast<float>(value) * screen.scale + offset));
    };
    // A rectangle one game pixel wide and as tall as the box, in client pixels. With scale 1.5 and
    // offsetX 10, x 202 maps to 313.
    const WindowRect caret{toClient(caretX, screen.offsetX), toClient(box.top, screen.offsetY),
                           toClient(caretX + 1, screen.offsetX), toClient(box.bottom, screen.offsetY)};
    native.StartTextInput(caret);
    textInputOn = true;
}
