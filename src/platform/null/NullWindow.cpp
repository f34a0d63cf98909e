/*
 * Records, for tests, what callers ask of a window. It mirrors the client size into the in-memory
 * render window that GetRenderWindow lends while the window is open; full screen passes the
 * desktop's size instead. Messages come from two queues: PeekMessage empties the posted one before
 * the injected one, and HasQuitRequest scans both without taking anything out. CompleteMessage
 * records each result and lets an unhandled SIZING resize the window.
 */
#include "platform/null/NullWindow.h"

CNullWindow::CNullWindow() = default;

void CNullWindow::InjectMessage(const WindowMessage& message) {
    events.push_back(message);
    // Each message is stamped with this window, whatever the caller had set.
    events.back().window = this;
}

void CNullWindow::GetFrameSize(uint32_t style, int& width, int& height) {
    // Only styles with neither the popup nor the child bit get the settable frame.
    const bool framed = (style & (WINDOW_STYLE_POPUP | WINDOW_STYLE_CHILD)) == 0;
    width = framed ? frameWidth : 0;
    height = framed ? frameHeight : 0;
}

bool CNullWindow::Create(const NativeWindowParams& params) {
    ++createCount;
    // A refusal is still counted and leaves every field as it was. True reports failure and false
    // reports success.
    if (refuseCreate) return true;
    open = true;
    left = params.x;
    top = params.y;
    clientWidth = params.clientWidth;
    clientHeight = params.clientHeight;
    currentStyle = params.style;
    className = params.className;
    title = params.title;
    fullscreen = minimized = maximized = false;
    // Resets the state flags and hands the new client size on to the render window.
    SyncRenderWindow();
    return false;
}

void CNullWindow::Destroy() {
    open = false;
    properties.clear();
}

void CNullWindow::Show(int showCommand) {
    shownWith = showCommand;
    minimized = showCommand == SHOW_MINIMIZED;
    maximized = showCommand == SHOW_MAXIMIZED;
}

bool CNullWindow::SetGeometry(int x, int y, int width, int height) {
    // Fails on a closed window or a non-positive size, and then changes nothing.
    if (!open || width <= 0 || height <= 0) return true;
    maximized = false;
    left = x;
    top = y;
    clientWidth = width;
    clientHeight = height;
    SyncRenderWindow();
    return false;
}

void CNullWindow::GetClientSize(int& width, int& height) {
    width = fullscreen ? desktop.Width() : clientWidth;
    height = fullscreen ? desktop.Height() : clientHeight;
}

WindowRect CNullWindow::GetWindowRect() {
    if (fullscreen) return desktop;
    int fw = 0, fh = 0;
    GetFrameSize(currentStyle, fw, fh);
    // Client area plus frame: left 10, top 20, client 800 x 600 and frame 16 x 39 give 10, 20,
    // 826, 659.
    return {left, top, left + clientWidth + fw, top + clientHeight + fh};
}

bool CNullWindow::SetFullscreen(bool on) {
    if (!open) return true;
    fullscreen = on;
    SyncRenderWindow();
    return false;
}

void CNullWindow::Restore() {
    minimized = false;
    maximized = false;
}

void CNullWindow::ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxIcon icon) {
    messageBoxes.push_back({caption, text, icon});
}

// Clearing works even when the window is closed. Setting is ignored until Create, and Destroy
// clears everything.
void CNullWindow::SetProperty(const std::string& name, void* value) {
    if (value == nullptr)
        properties.erase(name);
    else if (open)
        properties[name] = value;
}

void* CNullWindow::GetProperty(const std::string& name) {
    auto it = properties.find(name);
    return it == properties.end() ? nullptr : it->second;
}

bool CNullWindow::PeekMessage(WindowMessage& message) {
    // Posted messages go out before any injected event, and each queue keeps its own order.
    std::deque<WindowMessage>& queue = posted.empty() ? events : posted;
    if (queue.empty()) return false;
    message = queue.front();
    queue.pop_front();
    return true;
}

void CNullWindow::PostMessage(const WindowMessage& message) {
    posted.push_back(message);
    posted.back().window = this;
}

bool CNullWindow::HasQuitRequest() {
    ++quitChecks;
    // Counted on every call. The queues are left as they are.
    for (const std::deque<WindowMessage>* queue : {&posted, &events})
        for (const WindowMessage& message : *queue)
            if (IsQuitRequest(message.type)) return true;
    return false;
}

void CNullWindow::CompleteMessage(const WindowMessage& message, bool handled) {
    completed.emplace_back(message, handled);
    // An unhandled SIZING adopts the proposed outer rectangle less the frame: 640 x 480 with a 16
    // x 39 frame leaves a 624 x 441 client area.
    if (message.type == WindowMessageType::SIZING && !handled) {
        int fw = 0, fh = 0;
        GetFrameSize(currentStyle, fw, fh);
        left = message.rect.left;
        top = message.rect.top;
        clientWidth = message.rect.Width() - fw;
        clientHeight = message.rect.Height() - fh;
        SyncRenderWindow();
    }
    // A minimise or maximise that a handler refused is taken back.
    if (message.type == WindowMessageType::SYSTEM_COMMAND && handled) Restore();
}

void CNullWindow::SyncRenderWindow() {
    int width = 0, height = 0;
    // Read through GetClientSize, so in full screen the desktop's size is passed on.
    GetClientSize(width, height);
    renderWindow.SetClientSize(width, height);
}
