#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "script/OrvanteInput.h"
#include "stage/Stage.h"

// The engine's side of the main window. The save data and the window-button blocks are not
// part of the engine yet: until they join, the engine leaves every window button to the
// window. A headless engine (no stage) draws nothing and counts as drawing with the software
// renderer, so size and full-screen changes have no display mode to reset.

bool COrvante::IsEnded() { return caret->status == STATUS_END; }

bool COrvante::IsSkipping() { return (skipAllowed && (commandSkip || controlSkip)) || runToIndex != 0; }

void COrvante::Render() {
    if (stage) stage->Render();
}

bool COrvante::UsesSoftwareRenderer() { return !stage || stage->softwareRenderer; }

// Without any window-button block the button is not handled, before avoid mode and the
// status are looked at.
bool COrvante::OnWindowButton(int) { return false; }

void COrvante::OnWindowSizeChanged() {}

void COrvante::ToggleFullscreen(bool) {}

void COrvante::OnWindowPaint() {}

// The automatic save and the global and system data are written here once the save data
// joins the engine.
void COrvante::SaveAtExit() {}

// The "mouse" tag hides the cursor once it is part of the engine.
bool COrvante::IsCursorHiddenByScript() { return false; }

CInputBase* COrvante::GetInput() { return input.get(); }
