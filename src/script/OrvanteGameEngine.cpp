#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "script/OrvanteInput.h"
#include "stage/Stage.h"

// The engine's side of the main window. A headless engine (no stage) draws nothing and counts
// as drawing with the software renderer. The software renderer's frame buffer has the window's
// size from the start and the window cannot be resized or maximised with it, so size and
// full-screen changes only concern the GPU renderer, which joins with its display mode.

bool COrvante::IsEnded() { return caret->status == STATUS_END; }

bool COrvante::IsSkipping() { return (skipAllowed && (commandSkip || controlSkip)) || runToIndex != 0; }

void COrvante::Render() {
    if (stage) stage->Render();
}

bool COrvante::UsesSoftwareRenderer() { return !stage || stage->softwareRenderer; }

bool COrvante::OnWindowButton(int button) {
    const auto entry = windowButtonHandlers.find(button);
    // Without any window-button block the button is not handled, before avoid mode and the
    // status are looked at.
    if (entry == windowButtonHandlers.end() && windowButtonDefault.name.empty()) return false;
    const CScriptBlock block = entry != windowButtonHandlers.end() ? entry->second : windowButtonDefault;
    if (avoidMode) {
        if (avoidWindowButtonMode == 0) return true;
        if (avoidWindowButtonMode == 1) return false;
        if (avoidWindowButtonMode == 2) SetAvoid(false);
    }
    // The backlog, video and dialog states are left here as those join the engine.
    switch (caret->status) {
    case STATUS_HIDDEN: ShowMessageWindow(); break;
    case STATUS_HTTP: RestoreStatus(); break;
    default:
        if (stage && stage->transitionKind != TRANSITION_NONE) FinishTransition();
        break;
    }
    variables->SetInt("s.status.windowbutton", button);
    return !FireEvent(block);
}

void COrvante::OnWindowSizeChanged() {}

void COrvante::ToggleFullscreen(bool) {}

// An uncovered window is drawn again in full even when nothing changed.
void COrvante::OnWindowPaint() {
    if (stage && stage->powerSaving != 0) stage->powerSaving = 2;
}

// The automatic save and the global and system data are written here once the save data
// joins the engine.
void COrvante::SaveAtExit() {}

bool COrvante::IsCursorHiddenByScript() { return cursorHidden; }

CInputBase* COrvante::GetInput() { return input.get(); }
