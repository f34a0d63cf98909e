#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "media/RenderWindow.h"
#include "media/SurfaceManager.h"
#include "shell/GameWindow.h"
#include "stage/ShellOverlay.h"
#include "stage/Stage.h"
#include "tags/BacklogTags.h"
#include "tags/EventTags.h"
#include "tags/ModeTags.h"
#include "tags/NetTags.h"
#include "tags/SaveTags.h"
#include "tags/SoundTags.h"
#include "tags/SystemTags.h"
#include "tags/TextTags.h"
#include "tags/TransitionTags.h"
#include "tags/VideoTags.h"

// The engine's side of the main window, and the events that move the caret. A headless engine
// (no stage) draws nothing and counts as drawing with the software renderer. The software
// renderer's frame buffer has the window's size from the start and the window cannot be resized
// or maximised with it, so size and full-screen changes only concern the GPU renderer, which
// joins with its display mode.

bool COrvante::IsEnded() { return caret.status == STATUS_END; }

bool COrvante::IsSkipping() { return modes->IsSkipOn() || runToIndex != 0; }

void COrvante::Render() {
    if (!stage) return;
    if (shellOverlay) shellOverlay->Update(systemTags->Dialog(), text->TextField().get());
    stage->Render();
}

bool COrvante::UsesSoftwareRenderer() { return !stage || stage->IsSoftwareRenderer(); }

void COrvante::LogRendererChoice() {
    if (!stage) return;
    using Reason = StageRendererChoice::Reason;
    // The platform's words, in UTF-8, shown in the game's encoding as every log line is.
    const std::string shown = FromUtf8(stage->RendererDetail());
    const char* detail = shown.c_str();
    switch (stage->RendererReason()) {
    case Reason::GPU:
        if (stage->IsGpuRenderForced())
            Log(2, "レンダラー: OpenGL (%s、コマンドラインの -fgr による)", detail);
        else
            Log(2, "レンダラー: OpenGL (%s)", detail);
        break;
    case Reason::FORCED_BY_SWITCH: Log(2, "レンダラー: ソフトウェア (コマンドラインの -fsr による)"); break;
    case Reason::FORCED_BY_SETTING:
        Log(2, "レンダラー: ソフトウェア (system.ini の FORCE_SOFTWARE_RENDER=1 による)");
        break;
    case Reason::GPU_FAILED: Log(2, "レンダラー: ソフトウェア (OpenGL を開始できません: %s)", detail); break;
    case Reason::NO_GPU:
        Log(2, "レンダラー: ソフトウェア (GPU が見つからないため。-fgr を付けると OpenGL で描きます)");
        break;
    case Reason::SOFTWARE_GL:
        Log(2,
            "レンダラー: ソフトウェア (OpenGL がソフトウェアで描く %s のため。-fgr を付けると OpenGL "
            "で描きます)",
            detail);
        break;
    }
}

bool COrvante::OnWindowButton(int button) {
    const CScriptBlock* handler = events->WindowButtonBlock(button);
    // Without any window-button block the button is not handled, before avoid mode and the
    // status are looked at.
    if (!handler) return false;
    const CScriptBlock block = *handler;
    if (modes->IsAvoid()) {
        const int32_t mode = modes->AvoidWindowButtonMode();
        if (mode == 0) return true;
        if (mode == 1) return false;
        if (mode == 2) SetAvoid(false);
    }
    switch (caret.status) {
    case STATUS_DIALOG: systemTags->CloseDialog(); break;
    case STATUS_HIDDEN: modes->ShowMessageWindow(); break;
    case STATUS_VIDEO: video->CloseWindowVideo(); break;
    case STATUS_BACKLOG: backlogTags->CloseBacklog(); break;
    case STATUS_HTTP:
        // The request goes with the wait: left pending, it would refuse the next one.
        netTags->Http().Drop();
        RestoreStatus();
        break;
    default:
        if (transitions->IsRunning()) transitions->FinishTransition();
        break;
    }
    variables->SetInt("s.status.windowbutton", button);
    return !FireEvent(block);
}

void COrvante::OnWindowSizeChanged() {
    if (UsesSoftwareRenderer()) {
        // Sized all the same (by the window manager), the window shows the game unscaled.
        int width = 0;
        int height = 0;
        IRenderWindow* window = stage ? stage->GetWindow() : nullptr;
        if (window && LogsAt(2) && !window->GetClientSize(width, height) &&
            (width != stage->Renderer()->GetWidth() || height != stage->Renderer()->GetHeight()))
            NoteGpuOnlyAsk(GpuOnlyAsk::WINDOW_SIZE, nullptr);
        return;
    }
    // The loader fills surfaces that the renderer's screen change must not see half made.
    if (stage->Surfaces()) stage->Surfaces()->StopLoader();
    // A window without area (minimised) keeps the old screen: nothing to follow until it returns.
    (void)stage->Renderer()->SetDisplayMode();
    if (stage->Surfaces()) stage->Surfaces()->StartLoader();
    // The transition's captured pictures are drawn anew at the new scale.
    if (transitions->IsRunning()) stage->RequestRedraw();
    stage->UpdateScreenScaling();
    // The engine's boxes follow the game screen.
    text->MoveTextField();
    systemTags->PlaceDialog();
}

void COrvante::ToggleFullscreen(bool maximiseRequest) {
    // The game may let the maximise button maximise the window instead; Alt+Enter and
    // "exec" always switch.
    const bool keepMaximised = maximiseRequest && variables->GetInt("s.enablemaximizedwindow") != 0;
    if (UsesSoftwareRenderer()) {
        NoteGpuOnlyAsk(keepMaximised ? GpuOnlyAsk::WINDOW_SIZE : GpuOnlyAsk::FULLSCREEN, nullptr);
        return;
    }
    auto* window = dynamic_cast<CGameWindow*>(CWindow::GetMainWindow());
    // The window system refused: nothing the script did, so a warning, not a script error.
    if (!keepMaximised && window != nullptr && window->ToggleFullscreen())
        Log(2, "フルスクリーンとウィンドウモードを切り替えられませんでした。");
    OnWindowSizeChanged();
}

std::string COrvante::TakeGpuOnlyAsk(GpuOnlyAsk ask) {
    if (!stage || !stage->IsSoftwareRenderer() || !LogsAt(2)) return {};
    if (std::exchange(reportedGpuOnlyAsks[static_cast<size_t>(ask)], true)) return {};
    return GpuOnlyAskMessage(ask, GpuSwitchWouldDraw(stage->RendererReason()));
}

// An uncovered window is drawn again in full even when nothing changed.
void COrvante::OnWindowPaint() {
    if (stage) stage->RequestRedraw();
}

// The global and system data, and in autosave modes 1 and 2 the game as it stands, backlog
// included, so that the next run can take it up.
void COrvante::SaveAtExit() {
    // The stop that led here is dealt with: the "onSave" hook runs in full (Lua stops while a
    // stop is seen). A second termination signal ends the program at once, and the deadline
    // that the first request set ends it when the hook does not return; the files themselves
    // are written however long the disk takes (platform/posix/PosixStopSignals.h).
    stopSeen = false;
    savingAtExit = true;
    SaveGame(true, true, saveTags->AutosaveMode() != 0 ? kAutosaveFile : "");
    savingAtExit = false;
}

uint64_t COrvante::GetCursorHideTime() { return systemTags->GetCursorHideTime(); }

bool COrvante::IsCursorHiddenByScript() { return systemTags->IsCursorHiddenByScript(); }

void COrvante::SetLastMouseMoveTime(uint64_t time) { systemTags->SetLastMouseMoveTime(time); }

CInputBase* COrvante::GetInput() { return input.get(); }

void COrvante::SetAvoid(bool on) {
    if (modes->SetAvoid(on)) sound->SetMute(on);
}

bool COrvante::FireEvent(const CScriptBlock& block, bool* placeMissing) {
    if (placeMissing) *placeMissing = false;
    if (block.name.empty()) return true;
    if (lua && lua->HasFilter(CLua::Filter::EVENT)) {
        int result = 0;
        if (lua->ApplyEventFilter(block, result)) {
            Log(lua->FailureLevel(), "[Lua] EventFilter %s: %s", block.name.c_str(),
                lua->ResultText().c_str());
        } else if (result == 2) {
            return true; // refused: the event counts as not fired
        } else if (result != 0) {
            return false; // the filter handled it
        }
    }
    const bool hasFile = block.HasParam("file");
    const bool hasLabel = block.HasParam("label");
    if (!hasFile && !hasLabel) {
        if (!block.HasParam("handler")) return false;
        // The handler runs as a call of its own: the empty caret returns to the interrupted
        // place, status and waits included, once the handler is done. An empty target
        // cannot fail once the depth is checked.
        if (CallsTooDeep(block)) return true;
        (void)CallLabel("", "", true);
    } else if (!block.IsFlagOn("call")) {
        if (JumpTo(block.GetParam("label"), block.GetParam("file"))) {
            if (placeMissing) *placeMissing = true;
            return true;
        }
    } else if (CallsTooDeep(block)) {
        return true;
    } else if (CallLabel(block.GetParam("file"), block.GetParam("label"), false)) {
        if (placeMissing) *placeMissing = true;
        return true;
    }
    if (block.HasParam("handler")) {
        CScriptBlock handler(block.GetParam("handler"));
        handler.params = block.params;
        handler.file = block.file;
        handler.line = block.line;
        caret.insertedBlocks.push_back(std::move(handler));
    }
    return false;
}

void COrvante::FireSystemEvent(SYSTEM_EVENT event) { (void)events->FireSystemEvent(event); }
