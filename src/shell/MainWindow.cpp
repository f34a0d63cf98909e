#include "shell/MainWindow.h"

#include <utility>

#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/StopRequest.h"
#include "shell/InputBase.h"
#include "shell/InputCode.h"
#include "shell/SystemServices.h"

namespace {

constexpr int kWheelNotch = 120;

} // namespace

CMainWindow::CMainWindow(std::shared_ptr<INativeWindow> native, EngineFactory engineFactory,
                         std::shared_ptr<CFps> fps)
    : CGameApplication(std::move(fps)), CGameWindow(std::move(native)),
      engineFactory(std::move(engineFactory)) {}

CMainWindow::~CMainWindow() {
    // The engine's objects hold hooks on the window: they go first.
    engine.reset();
    Destroy();
}

bool CMainWindow::Create(int newX, int newY, int newClientWidth, int newClientHeight,
                         const std::string& newClassName, const std::string& title, uint32_t newStyle,
                         int newShowCommand, CWindow* newParent) {
    if (CGameWindow::Create(newX, newY, newClientWidth, newClientHeight, newClassName, title, newStyle,
                            newShowCommand, newParent))
        return true;
    const CDynamicVariables& settings = CDynamicVariables::GetInstance();
    SetAspectRatioFixed(settings.GetBool("ini.FixedAspectRatio"));
    screenSaverMode = settings.GetBool("ini.ScreenSaver");

    engine = engineFactory ? engineFactory(*this) : nullptr;
    if (!engine) return true;
    engine->SetStopCheck([this] { return IsStopRequested(); });
    engine->SetEndNotice([this] { HideForEnd(); });
    if (engine->UsesSoftwareRenderer()) {
        // The software renderer does not scale the game screen down.
        const bool shrunk = newClientWidth > 0 && newClientHeight > 0 &&
                            (GetWidth() != newClientWidth || GetHeight() != newClientHeight);
        if (shrunk) {
            desktopTooSmall = true;
            const auto box = GetSystemServices().messageBox;
            const bool readable = !box || box->CanShowText(kDesktopTooSmallText);
            native->ShowMessageBox("", readable ? kDesktopTooSmallText : kDesktopTooSmallInEnglish,
                                   MESSAGE_BOX_PLAIN);
            return true;
        }
        SetStyle(GetX(), GetY(), GetWidth(), GetHeight(),
                 style & ~(WINDOW_STYLE_SIZING_FRAME | WINDOW_STYLE_MAXIMIZE_BOX));
    }
    return engine->Reset(false);
}

void CMainWindow::Update() {
    if (!engine) return;
    lastStopPoll = GetCoarseTimeMs();
    engine->Update(fps->GetNow());
    // Not a close request: no window-button question and no save.
    if (engine->IsEnded()) PostMessage(WindowMessageType::DESTROY);
    fps->SetNoWait(engine->IsSkipping());
}

bool CMainWindow::IsStopRequested() {
    // A termination signal is known at once, and Lua asks at its next instruction.
    if (!destroyed && StopRequestCount() > 0) return true;
    // Any number of tags may run in one frame, and a frame normally ends long before this.
    // A script that loops without waiting gets the window's messages looked at this often;
    // the wall clock, since a test pacer's clock stands still within a frame, and the coarse
    // one, since the engine asks before every tag.
    constexpr uint64_t kPollIntervalMs = 100;
    const uint64_t now = GetCoarseTimeMs();
    if (now - lastStopPoll < kPollIntervalMs) return false;
    lastStopPoll = now;
    return native->HasQuitRequest();
}

void CMainWindow::HideForEnd() {
    if (hidden) return;
    hidden = true;
    // A window left up while the save at the end is written (seconds on a slow disk) shows a
    // frozen game that ignores its close: a desktop that pings its windows then offers to kill
    // it, and the save with it.
    native->Show(SHOW_HIDE);
}

void CMainWindow::Render() {
    // The frame after the script's end is nobody's to see.
    if (engine && !hidden) engine->Render();
}

bool CMainWindow::PeekMessage(WindowMessage& message) {
    // A termination signal leaves as the system's end of the program does: with the save.
    const int requests = StopRequestCount();
    if (requests > requestsTaken) {
        requestsTaken = requests;
        if (!destroyed) PostMessage(WindowMessageType::DESTROY);
    }
    return native->PeekMessage(message);
}

void CMainWindow::DispatchMessage(WindowMessage& message) { CWindow::WindowProc(message); }

bool CMainWindow::OnMessage(WindowMessage& message) {
    CGameWindow::OnMessage(message);
    if (!engine) return true;
    switch (message.type) {
    case WindowMessageType::DESTROY: {
        // Several requests may be queued (a screen saver's moves): one save, one quit.
        if (destroyed) return true;
        destroyed = true;
        HideForEnd();
        if (!engine->IsEnded()) {
            // The player's close (or the system's end) is a request to end like a signal, and
            // so under the same deadline; one that a signal made is counted already. The
            // engine says how far its save comes (core/StopRequest.h).
            if (StopRequestCount() == 0) requestsTaken = NoteStopRequest(StopSource::WINDOW);
            engine->SaveAtExit();
        }
        WindowMessage quit;
        quit.type = WindowMessageType::QUIT;
        quit.code = 0;
        native->PostMessage(quit);
        return true;
    }
    case WindowMessageType::SIZE:
        if (inFullscreenSwitch) return true;
        if (message.sizeKind == SizeKind::RESTORED)
            engine->OnWindowSizeChanged();
        else if (message.sizeKind == SizeKind::MAXIMIZED)
            engine->ToggleFullscreen(true);
        return true;
    case WindowMessageType::PAINT: engine->OnWindowPaint(); return true;
    case WindowMessageType::CLOSE:
        if (engine->OnWindowButton(0)) return false;
        PostMessage(WindowMessageType::DESTROY);
        return true;
    case WindowMessageType::KEY_DOWN:
    case WindowMessageType::BUTTON_DOWN:
        if (screenSaverMode) PostMessage(WindowMessageType::DESTROY);
        return true;
    case WindowMessageType::SYSTEM_KEY_DOWN:
        if (screenSaverMode) PostMessage(WindowMessageType::DESTROY);
        return OnSystemKeyDown(message);
    case WindowMessageType::SYSTEM_COMMAND:
        if (message.command == SystemCommand::MINIMIZE) return !engine->OnWindowButton(2);
        if (message.command == SystemCommand::MAXIMIZE) return !engine->OnWindowButton(1);
        return true;
    case WindowMessageType::MOUSE_MOVE: OnMouseMove(message); return true;
    case WindowMessageType::MOUSE_WHEEL:
        if (screenSaverMode) PostMessage(WindowMessageType::DESTROY);
        if (CInputBase* input = engine->GetInput()) {
            // One notch exactly; faster spins and finer wheels are not the player's click.
            if (message.delta == kWheelNotch)
                input->InjectWheel(1);
            else if (message.delta == -kWheelNotch)
                input->InjectWheel(-1);
        }
        return true;
    default: return true;
    }
}

bool CMainWindow::OnSystemKeyDown(const WindowMessage& message) {
    switch (message.key) {
    case kKeyReturn:
        // Holding Alt+Enter switches once, not at the key-repeat rate.
        if (message.repeat) return false;
        if (engine->OnWindowButton(1)) return false;
        inFullscreenSwitch = true;
        engine->ToggleFullscreen(false);
        inFullscreenSwitch = false;
        return true;
    case CODE_ALT:
    case kKeyF10: return false; // no system menu
    case kKeyF4Code:
        if (message.repeat) return false;
        if (engine->OnWindowButton(0)) return false;
        PostMessage(WindowMessageType::DESTROY);
        return true;
    default: return true;
    }
}

void CMainWindow::OnMouseMove(const WindowMessage& message) {
    if (screenSaverMode) {
        const TPoint<int> position(message.x, message.y);
        if (!mouseRecorded) {
            mouseRecorded = true;
            firstMousePosition = position;
        } else if (!(position == firstMousePosition)) {
            PostMessage(WindowMessageType::DESTROY);
        }
    }
    if (engine->GetCursorHideTime() != 0 && !engine->IsCursorHiddenByScript()) {
        if (!IsCursorShown()) ShowCursor(true);
        engine->SetLastMouseMoveTime(engine->GetFrameTime());
    }
}
