#include "platform/sdl/SdlWindow.h"

#include <algorithm>
#include <cmath>

#include "core/Clock.h"
#include "platform/sdl/SdlGlContext.h"
#include "platform/sdl/SdlInputSource.h"
#include "platform/sdl/SdlStart.h"
#include "shell/InputCode.h"

namespace {

constexpr int kWheelNotch = 120;

// Touchpads report fingers too, in their own coordinates: they steer the pointer, they do
// not touch the window.
bool IsTouchpad(SDL_TouchID id) {
    const SDL_TouchDeviceType type = SDL_GetTouchDeviceType(id);
    return type == SDL_TOUCH_DEVICE_INDIRECT_ABSOLUTE || type == SDL_TOUCH_DEVICE_INDIRECT_RELATIVE;
}

// SDL's stand-in mouse for the first finger: the finger itself already reaches the window,
// and its button must not act as a second left button.
bool FromTouch(Uint32 mouse) { return mouse == SDL_TOUCH_MOUSEID; }

} // namespace

int MessageVirtualKey(SDL_Scancode scancode) {
    const int key = ScancodeToVirtualKey(scancode);
    switch (key) {
    case 160:
    case 161: return CODE_SHIFT;
    case 162:
    case 163: return CODE_CONTROL;
    case 164:
    case 165: return CODE_ALT;
    default: return key;
    }
}

CSdlWindow::CSdlWindow() {
    // The last window closing is a close request to the game, not the end of the program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The software renderer hands over finished frames of the window's own size: the window
    // surface needs no GPU texture behind it. With one, every frame went through an OpenGL
    // upload, ten times the cost where OpenGL itself runs in software (virtual machines,
    // remote desktops). The environment variable still overrides this.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    videoStarted = !StartSdlSubsystem(SDL_INIT_VIDEO);
    if (!videoStarted) NoteFailure("SDL がビデオを開始できません");
}

void CSdlWindow::NoteFailure(const char* what) {
    const char* reason = SDL_GetError();
    lastFailure = what;
    if (reason != nullptr && *reason != '\0') lastFailure += std::string(": ") + reason;
}

CSdlWindow::~CSdlWindow() {
    Destroy();
    if (videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

WindowRect CSdlWindow::GetDesktopArea() {
    if (!videoStarted) return {};
    int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
    if (display < 0) display = 0;
    SDL_Rect r;
    if (SDL_GetDisplayUsableBounds(display, &r) != 0 && SDL_GetDisplayBounds(display, &r) != 0) {
        NoteFailure("SDL がデスクトップの大きさを得られません");
        return {};
    }
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

void CSdlWindow::ReadBorders() {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) &&
        SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0) {
        borderLeft = left;
        borderTop = top;
        borderRight = right;
        borderBottom = bottom;
    }
}

void CSdlWindow::GetFrameSize(uint32_t forStyle, int& width, int& height) {
    width = 0;
    height = 0;
    if (forStyle & (WINDOW_STYLE_POPUP | WINDOW_STYLE_CHILD)) return;
    ReadBorders();
    width = borderLeft + borderRight;
    height = borderTop + borderBottom;
}

bool CSdlWindow::Create(const NativeWindowParams& params) {
    Destroy();
    if (!videoStarted || params.clientWidth <= 0 || params.clientHeight <= 0) return true;
    style = params.style;
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (style & WINDOW_STYLE_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    if (style & WINDOW_STYLE_SIZING_FRAME) flags |= SDL_WINDOW_RESIZABLE;
    const bool framed = !(style & WINDOW_STYLE_POPUP);
    // SDL places the client area; the position given is the frame's.
    const int x = params.x + (framed ? borderLeft : 0);
    const int y = params.y + (framed ? borderTop : 0);
    // Made for OpenGL where the driver has it and it is wanted, so that the GPU renderer can
    // draw into it; the software renderer's window surface works on such a window too.
    const bool withheld = openGlWanted && !openGlWanted(params.clientWidth, params.clientHeight);
    std::string glFailure;
    if (withheld) {
        glFailure = "ウィンドウは OpenGL なしで作られました";
    } else {
        window = SDL_CreateWindow(params.title.c_str(), x, y, params.clientWidth, params.clientHeight,
                                  flags | SDL_WINDOW_OPENGL);
        if (window != nullptr)
            PinOpenGlLibraries();
        else
            glFailure = std::string("SDL は OpenGL のウィンドウを作れません: ") + SDL_GetError();
    }
    if (window == nullptr)
        window = SDL_CreateWindow(params.title.c_str(), x, y, params.clientWidth, params.clientHeight, flags);
    if (window == nullptr) {
        NoteFailure("SDL はウィンドウを開けません");
        return true;
    }
    windowId = SDL_GetWindowID(window);
    renderWindow = std::make_unique<CSdlRenderWindow>(window, std::move(glFailure), withheld);
    requestedWidth = reportedWidth = params.clientWidth;
    requestedHeight = reportedHeight = params.clientHeight;
    reportedKind = SizeKind::RESTORED;
    // SDL starts text input with its video; the game wants plain keys until one of its input
    // boxes asks for text, so that no input method composes over the story.
    SDL_StopTextInput();
    return false;
}

void CSdlWindow::StartTextInput(const WindowRect& caret) {
    SDL_Rect area{caret.left, caret.top, std::max(caret.Width(), 1), std::max(caret.Height(), 1)};
    SDL_SetTextInputRect(&area);
    if (!SDL_IsTextInputActive()) SDL_StartTextInput();
}

void CSdlWindow::StopTextInput() {
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
}

void CSdlWindow::Destroy() {
    if (window == nullptr) return;
    StopTextInput();
    renderWindow.reset();
    SDL_DestroyWindow(window);
    window = nullptr;
    windowId = 0;
    // Events of the closed window mean nothing now; posted messages (a quit) stay.
    pending.clear();
}

void CSdlWindow::Show(int showCommand) {
    if (window == nullptr) return;
    if (showCommand == SHOW_HIDE) {
        SDL_HideWindow(window);
        // Fetching events sends what is queued for the display server (X11, Wayland): the
        // window goes now, even when the program then works for seconds without a look at
        // its events. What the fetch brings stays queued for PeekMessage.
        SDL_PumpEvents();
        return;
    }
    SDL_ShowWindow(window);
    if (showCommand == SHOW_MINIMIZED)
        SDL_MinimizeWindow(window);
    else if (showCommand == SHOW_MAXIMIZED)
        SDL_MaximizeWindow(window);
}

void CSdlWindow::SetStyle(uint32_t newStyle) {
    style = newStyle;
    if (window == nullptr) return;
    SDL_SetWindowBordered(window, (newStyle & WINDOW_STYLE_POPUP) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(window, (newStyle & WINDOW_STYLE_SIZING_FRAME) ? SDL_TRUE : SDL_FALSE);
}

bool CSdlWindow::SetGeometry(int x, int y, int clientWidth, int clientHeight) {
    if (window == nullptr || clientWidth <= 0 || clientHeight <= 0) return true;
    if (IsMaximized()) SDL_RestoreWindow(window);
    requestedWidth = clientWidth;
    requestedHeight = clientHeight;
    SDL_SetWindowSize(window, clientWidth, clientHeight);
    const bool framed = !(style & WINDOW_STYLE_POPUP);
    SDL_SetWindowPosition(window, x + (framed ? borderLeft : 0), y + (framed ? borderTop : 0));
    return false;
}

void CSdlWindow::GetClientSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (window) SDL_GetWindowSize(window, &width, &height);
}

WindowRect CSdlWindow::GetWindowRect() {
    if (window == nullptr) return {};
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!(SDL_GetWindowFlags(window) & (SDL_WINDOW_BORDERLESS | SDL_WINDOW_FULLSCREEN))) {
        ReadBorders();
        left = borderLeft;
        top = borderTop;
        right = borderRight;
        bottom = borderBottom;
    }
    // The size the handlers know: during a sizing message that is the size before the drag.
    return {x - left, y - top, x + reportedWidth + right, y + reportedHeight + bottom};
}

bool CSdlWindow::SetFullscreen(bool on) {
    if (window == nullptr) return true;
    // From the restored state, so that leaving full screen lands on a plain window.
    if (on && IsMaximized()) SDL_RestoreWindow(window);
    // The frame as it was, which AwaitFrame waits for when full screen ends.
    if (on) ReadBorders();
    const bool failed = SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0;
    if (!on && !failed) AwaitFrame();
    return failed;
}

// Leaving full screen, the window manager frames the window again, and SDL learns the frame's
// size from a property that the manager sets a moment later; until SDL has read it, it takes
// the frame for none, and a move in that time (the window put back at its place) lands the
// window off by the frame's border and title, as a busy machine showed. So the window waits
// until SDL knows the frame again, up to half a second: a window that had no frame before, or
// a manager that never sets one, goes on at once or after that.
void CSdlWindow::AwaitFrame() {
    if (borderTop <= 0 && borderLeft <= 0) return;
    const Uint32 until = SDL_GetTicks() + 500;
    int top = 0, left = 0, bottom = 0, right = 0;
    while (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 || (top <= 0 && left <= 0)) {
        if (SDL_TICKS_PASSED(SDL_GetTicks(), until)) return;
        SDL_PumpEvents();
        SDL_Delay(5);
    }
}

void CSdlWindow::Minimize() {
    if (window) SDL_MinimizeWindow(window);
}

void CSdlWindow::Restore() {
    if (window) SDL_RestoreWindow(window);
}

void CSdlWindow::SetTitle(const std::string& title) {
    if (window) SDL_SetWindowTitle(window, title.c_str());
}

void CSdlWindow::ShowCursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

bool CSdlWindow::IsCursorShown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

void CSdlWindow::WarpCursor(int x, int y) {
    if (window) SDL_WarpMouseInWindow(window, x, y);
}

bool CSdlWindow::HasTouchScreen() {
    if (!videoStarted) return false;
    const int count = SDL_GetNumTouchDevices();
    for (int i = 0; i < count; ++i)
        if (SDL_GetTouchDeviceType(SDL_GetTouchDevice(i)) == SDL_TOUCH_DEVICE_DIRECT) return true;
    return false;
}

void CSdlWindow::ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) {
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if (icon == MESSAGE_BOX_ERROR)
        flags = SDL_MESSAGEBOX_ERROR;
    else if (icon == MESSAGE_BOX_WARNING)
        flags = SDL_MESSAGEBOX_WARNING;
    // Without a display there is nobody to ask; the call fails at once.
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), window);
}

void CSdlWindow::SetProperty(const std::string& name, void* value) {
    if (window) SDL_SetWindowData(window, name.c_str(), value);
}

void* CSdlWindow::GetProperty(const std::string& name) {
    return window ? SDL_GetWindowData(window, name.c_str()) : nullptr;
}

bool CSdlWindow::IsPlayerSizing() {
    return (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

bool CSdlWindow::PeekMessage(WindowMessage& message) {
    for (;;) {
        std::deque<WindowMessage>& queue = !posted.empty() ? posted : pending;
        if (!queue.empty()) {
            message = std::move(queue.front());
            queue.pop_front();
            return true;
        }
        SDL_Event event;
        if (!SDL_PollEvent(&event)) return false;
        Translate(event);
    }
}

void CSdlWindow::PostMessage(const WindowMessage& message) {
    posted.push_back(message);
    posted.back().window = this;
}

bool CSdlWindow::HasQuitRequest() {
    for (const std::deque<WindowMessage>* queue : {&posted, &pending})
        for (const WindowMessage& message : *queue)
            if (IsQuitRequest(message.type)) return true;
    if (!videoStarted) return false;
    // Fetching moves the system's events into SDL's queue, in order, and turns a pending
    // termination signal into SDL_QUIT; peeking leaves them all for PeekMessage.
    SDL_PumpEvents();
    if (SDL_HasEvent(SDL_QUIT)) return true;
    // Window events are few (focus, exposure, the pointer entering): the close request is
    // among the first of them.
    SDL_Event events[64];
    const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < count; ++i)
        if (events[i].window.windowID == windowId && events[i].window.event == SDL_WINDOWEVENT_CLOSE)
            return true;
    return false;
}

WindowMessage& CSdlWindow::Push(WindowMessageType type) {
    WindowMessage& message = pending.emplace_back();
    message.type = type;
    message.window = this;
    message.time = GetTimeMs();
    return message;
}

void CSdlWindow::Translate(const SDL_Event& event) {
    if (window == nullptr) return;
    switch (event.type) {
    case SDL_QUIT:
        // The system ends the program (a signal, the session ends): leave as the window
        // does when it goes, with the save.
        Push(WindowMessageType::DESTROY);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.windowID == windowId) TranslateWindowEvent(event.window);
        break;
    case SDL_DISPLAYEVENT: Push(WindowMessageType::DISPLAY_CHANGE); break;
    case SDL_MOUSEMOTION:
        if (event.motion.windowID == windowId) {
            WindowMessage& m = Push(WindowMessageType::MOUSE_MOVE);
            m.x = event.motion.x;
            m.y = event.motion.y;
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.windowID == windowId && ButtonVirtualKey(event.button.button) != 0 &&
            !FromTouch(event.button.which)) {
            WindowMessage& m = Push(event.type == SDL_MOUSEBUTTONDOWN ? WindowMessageType::BUTTON_DOWN
                                                                      : WindowMessageType::BUTTON_UP);
            m.key = ButtonVirtualKey(event.button.button);
            m.x = event.button.x;
            m.y = event.button.y;
        }
        break;
    case SDL_MOUSEWHEEL:
        if (event.wheel.windowID == windowId && event.wheel.y != 0) {
            const int notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            Push(WindowMessageType::MOUSE_WHEEL).delta = notches * kWheelNotch;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        if (event.key.windowID != windowId) break;
        const int key = MessageVirtualKey(event.key.keysym.scancode);
        if (key == 0) break;
        // Alt (without Control, which AltGr layouts add) and F10 are the system's keys.
        const Uint16 mod = event.key.keysym.mod;
        const bool system = ((mod & KMOD_ALT) && !(mod & KMOD_CTRL)) || key == CODE_ALT || key == kKeyF10;
        const bool down = event.type == SDL_KEYDOWN;
        WindowMessage& m =
            Push(system ? (down ? WindowMessageType::SYSTEM_KEY_DOWN : WindowMessageType::SYSTEM_KEY_UP)
                        : (down ? WindowMessageType::KEY_DOWN : WindowMessageType::KEY_UP));
        m.key = key;
        m.repeat = event.key.repeat != 0;
        break;
    }
    case SDL_TEXTINPUT:
        if (event.text.windowID == windowId) Push(WindowMessageType::TEXT_INPUT).text = event.text.text;
        break;
    case SDL_TEXTEDITING:
        if (event.edit.windowID == windowId) {
            WindowMessage& m = Push(WindowMessageType::TEXT_EDITING);
            m.text = event.edit.text;
            m.x = event.edit.start;
            m.y = event.edit.length;
        }
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        if (event.tfinger.windowID != 0 && event.tfinger.windowID != windowId) break;
        // Fingers that SDL makes up from the mouse would double its left button.
        if (event.tfinger.touchId == SDL_MOUSE_TOUCHID || IsTouchpad(event.tfinger.touchId)) break;
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        WindowMessage& m = Push(event.type == SDL_FINGERDOWN     ? WindowMessageType::FINGER_DOWN
                                : event.type == SDL_FINGERMOTION ? WindowMessageType::FINGER_MOVE
                                                                 : WindowMessageType::FINGER_UP);
        m.finger = static_cast<int>(event.tfinger.fingerId);
        // SDL gives the position as a fraction of the window; a finger that left the window
        // lies outside 0..1 and keeps its distance.
        m.x = static_cast<int>(std::floor(event.tfinger.x * static_cast<float>(width)));
        m.y = static_cast<int>(std::floor(event.tfinger.y * static_cast<float>(height)));
        break;
    }
    default: break;
    }
}

void CSdlWindow::TranslateWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED: Push(WindowMessageType::PAINT); break;
    case SDL_WINDOWEVENT_MOVED: {
        const WindowRect rect = GetWindowRect();
        WindowMessage& m = Push(WindowMessageType::MOVE);
        m.x = rect.left;
        m.y = rect.top;
        break;
    }
    case SDL_WINDOWEVENT_SIZE_CHANGED: OnSizeChanged(event.data1, event.data2); break;
    case SDL_WINDOWEVENT_MINIMIZED:
        Push(WindowMessageType::SYSTEM_COMMAND).command = SystemCommand::MINIMIZE;
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        Push(WindowMessageType::SYSTEM_COMMAND).command = SystemCommand::MAXIMIZE;
        break;
    case SDL_WINDOWEVENT_RESTORED: {
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        PushSize(SizeKind::RESTORED, width, height);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Push(WindowMessageType::ACTIVATE).active = event.event == SDL_WINDOWEVENT_FOCUS_GAINED;
        break;
    case SDL_WINDOWEVENT_CLOSE: Push(WindowMessageType::CLOSE); break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: Push(WindowMessageType::DISPLAY_CHANGE); break;
    default: break;
    }
}

void CSdlWindow::OnSizeChanged(int width, int height) {
    const bool own = width == requestedWidth && height == requestedHeight;
    const Uint32 flags = SDL_GetWindowFlags(window);
    const bool free = (flags & SDL_WINDOW_RESIZABLE) &&
                      !(flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED));
    if (own || !free || reportedWidth <= 0 || reportedHeight <= 0 || !IsPlayerSizing()) {
        PushSize(SizeKind::RESTORED, width, height);
        return;
    }
    // The player dragged the frame. SDL does not say which edge: the sides that changed.
    WindowMessage& m = Push(WindowMessageType::SIZING);
    const bool wider = width != reportedWidth;
    const bool taller = height != reportedHeight;
    m.edge = wider && taller ? SizingEdge::BOTTOM_RIGHT : wider ? SizingEdge::RIGHT : SizingEdge::BOTTOM;
    const WindowRect current = GetWindowRect();
    m.rect = {current.left, current.top, current.left + width + borderLeft + borderRight,
              current.top + height + borderTop + borderBottom};
    m.width = width;
    m.height = height;
}

void CSdlWindow::PushSize(SizeKind kind, int width, int height) {
    if (kind == reportedKind && width == reportedWidth && height == reportedHeight) return;
    reportedKind = kind;
    reportedWidth = width;
    reportedHeight = height;
    WindowMessage& m = Push(WindowMessageType::SIZE);
    m.sizeKind = kind;
    m.width = width;
    m.height = height;
}

void CSdlWindow::CompleteMessage(const WindowMessage& message, bool handled) {
    if (window == nullptr || message.window != this) return;
    if (message.type == WindowMessageType::SIZING) {
        int width = message.width;
        int height = message.height;
        if (!handled) {
            const int wantedWidth = message.rect.Width() - borderLeft - borderRight;
            const int wantedHeight = message.rect.Height() - borderTop - borderBottom;
            if (wantedWidth > 0 && wantedHeight > 0 && (wantedWidth != width || wantedHeight != height)) {
                width = requestedWidth = wantedWidth;
                height = requestedHeight = wantedHeight;
                SDL_SetWindowSize(window, width, height);
                // A moved top or left edge keeps the opposite edge in place.
                const WindowRect current = GetWindowRect();
                if (message.rect.left != current.left || message.rect.top != current.top)
                    SDL_SetWindowPosition(window, message.rect.left + borderLeft,
                                          message.rect.top + borderTop);
            }
        }
        PushSize(SizeKind::RESTORED, width, height);
    } else if (message.type == WindowMessageType::SYSTEM_COMMAND) {
        // The command already happened: a handler that took it has it taken back.
        if (handled) {
            SDL_RestoreWindow(window);
            return;
        }
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        if (message.command == SystemCommand::MINIMIZE)
            PushSize(SizeKind::MINIMIZED, width, height);
        else if (message.command == SystemCommand::MAXIMIZE && !IsFullscreen())
            PushSize(SizeKind::MAXIMIZED, width, height);
    }
}
