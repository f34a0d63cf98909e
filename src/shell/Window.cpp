/*
 * Ties each game window object to a platform window and routes that window's messages through it.
 * Create turns a client size into an outer size using the style's frame, checks it against the
 * desktop and centres it. It then opens the platform window and stores the object in its "core"
 * property. WindowProc reads that property back to find the object, run its hooks and OnMessage,
 * and complete the message. Parentless windows are kept in creation order, so the oldest still
 * alive is the main window.
 */
#include "shell/Window.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

namespace {

// Destroy clears it before the platform window closes, so a later message finds no object and gets
// default handling.
constexpr const char* kCoreProperty = "core";

std::deque<CWindow*>& TopLevelWindows() {
    static std::deque<CWindow*> windows;
    return windows;
}

} // namespace

uint32_t ChooseWindowStyle(bool frameless, bool resizable) {
    if (frameless) return WINDOW_STYLE_POPUP;
    return resizable ? WINDOW_STYLE_RESIZABLE : WINDOW_STYLE_FIXED;
}

CWindow::CWindow(std::shared_ptr<INativeWindow> native) : native(std::move(native)) {}

CWindow::~CWindow() {
    // Not the virtual Destroy: the derived parts are already gone.
    CWindow::Destroy();
    // Removed here so GetMainWindow never returns a destroyed object.
    auto& windows = TopLevelWindows();
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

void CWindow::ComputeFrame(uint32_t forStyle, int& width, int& height) {
    // Zeroed first, so a platform that reports nothing gives a frame of 0.
    width = 0;
    height = 0;
    native->GetFrameSize(forStyle, width, height);
}

bool CWindow::Create(int newX, int newY, int newClientWidth, int newClientHeight,
                     const std::string& newClassName, const std::string& title, uint32_t newStyle,
                     int newShowCommand, CWindow* newParent) {
    // A second Create on the same object replaces its open platform window.
    Destroy();
    className = newClassName;
    showCommand = newShowCommand;
    style = newStyle;
    parent = newParent;
    RefreshDesktop();

    ComputeFrame(style, frameWidth, frameHeight);
    int outerWidth = desktop.Width();
    int outerHeight = desktop.Height();
    // A client of 800 by 600 with a frame of 16 by 39 gives an outer 816 by 639. With a zero side
    // on a 1920 by 1040 desktop, the client becomes 1904 by 1001.
    if (newClientWidth > 0 && newClientHeight > 0) {
        outerWidth = newClientWidth + frameWidth;
        outerHeight = newClientHeight + frameHeight;
    } else {
        // A zero side covers the desktop: the client is what the frame leaves of it.
        newClientWidth = outerWidth - frameWidth;
        newClientHeight = outerHeight - frameHeight;
        if (newClientWidth <= 0 || newClientHeight <= 0) return true;
    }
    if (outerWidth > desktop.Width() || outerHeight > desktop.Height()) return true;

    // Centring the 816-wide window on a desktop at left 0, 1920 wide, gives x = 552.
    if (newX == CENTERED) newX = desktop.left + (desktop.Width() - outerWidth) / 2;
    if (newY == CENTERED) newY = desktop.top + (desktop.Height() - outerHeight) / 2;
    x = newX;
    y = newY;
    clientWidth = newClientWidth;
    clientHeight = newClientHeight;
    // Both sides are positive here, so the division is defined.
    aspectRatio = static_cast<float>(clientWidth) / static_cast<float>(clientHeight);

    NativeWindowParams params;
    params.x = x;
    params.y = y;
    params.clientWidth = clientWidth;
    params.clientHeight = clientHeight;
    params.className = className;
    params.title = title;
    params.style = style;
    params.parent = parent ? parent->GetHWND() : nullptr;
    if (native->Create(params)) return true;

    // Set only once the platform window exists; until then WindowProc gives its messages default
    // handling.
    native->SetProperty(kCoreProperty, this);
    native->Show(showCommand);
    auto& windows = TopLevelWindows();
    // A child window is never listed, and a repeated Create does not list the same object twice.
    if (!parent && std::find(windows.begin(), windows.end(), this) == windows.end()) windows.push_back(this);
    return false;
}

void CWindow::SetStyle(int newX, int newY, int newClientWidth, int newClientHeight, uint32_t newStyle) {
    ComputeFrame(newStyle, frameWidth, frameHeight);
    // Centring uses the new style's frame but the desktop as last refreshed. The stored position,
    // sizes and style stay as they were.
    if (newX == CENTERED) newX = desktop.left + (desktop.Width() - (newClientWidth + frameWidth)) / 2;
    if (newY == CENTERED) newY = desktop.top + (desktop.Height() - (newClientHeight + frameHeight)) / 2;
    if (!native->IsOpen()) return;
    native->SetStyle(newStyle);
    // A platform that refuses the geometry keeps the window where it was.
    (void)native->SetGeometry(newX, newY, newClientWidth, newClientHeight);
}

void CWindow::Destroy() {
    if (native->IsOpen()) {
        native->SetProperty(kCoreProperty, nullptr);
        native->Destroy();
    }
    className.clear();
}

INativeWindow* CWindow::GetHWND() { return native->IsOpen() ? native.get() : nullptr; }

void CWindow::AddMessageHook(const void* key, MessageHook hook) { hooks[key] = std::move(hook); }

void CWindow::RemoveMessageHook(const void* key) { hooks.erase(key); }

bool CWindow::OnMessage(WindowMessage&) { return true; }

void CWindow::PostMessage(WindowMessageType type) {
    WindowMessage message;
    message.type = type;
    native->PostMessage(message);
}

void CWindow::WindowProc(WindowMessage& message) {
    INativeWindow* handle = message.window;
    if (handle == nullptr) return;
    auto* object = static_cast<CWindow*>(handle->GetProperty(kCoreProperty));
    if (object == nullptr) {
        handle->CompleteMessage(message, false);
        return;
    }
    // Handlers may destroy the window object; the platform window stays until this ends.
    const std::shared_ptr<INativeWindow> keep = object->native;
    if (message.type == WindowMessageType::DISPLAY_CHANGE) object->RefreshDesktop();

    bool handled = false;
    // Hooks may add or remove hooks (their own too) while they run: walk a list of keys
    // and call a copy of each hook that is still there.
    std::vector<const void*> keys;
    keys.reserve(object->hooks.size());
    for (const auto& entry : object->hooks)
        keys.push_back(entry.first);
    for (const void* key : keys) {
        // Checked through the platform window, which keep holds alive, because a hook may have
        // destroyed the object.
        if (handle->GetProperty(kCoreProperty) != object) return; // the window went away
        auto it = object->hooks.find(key);
        if (it == object->hooks.end()) continue;
        // A copy, because a hook that removes itself would otherwise destroy the function while it
        // runs.
        MessageHook hook = it->second;
        if (!hook(message)) {
            handled = true;
            break;
        }
    }
    if (handle->GetProperty(kCoreProperty) != object) return;
    // OnMessage returns true to let default work run, so its result is inverted. It runs only when
    // no hook took the message.
    if (!handled) handled = !object->OnMessage(message);
    keep->CompleteMessage(message, handled);
}

CWindow* CWindow::GetMainWindow() {
    auto& windows = TopLevelWindows();
    return windows.empty() ? nullptr : windows.front();
}
