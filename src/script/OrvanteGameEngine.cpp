#include "script/Orvante.h"
#include "script/OrvanteCaret.h"

// The engine's side of the main window. The stage, the save data, the window-button blocks
// and the input are not part of the engine yet: until they join, the engine draws nothing,
// counts as drawing with the software renderer (so size and full-screen changes have no
// display mode to reset) and leaves every window button to the window.

bool COrvante::IsEnded() { return caret->status == STATUS_END; }

bool COrvante::IsSkipping() { return (skipAllowed && (commandSkip || controlSkip)) || runToIndex != 0; }

void COrvante::Render() {}

bool COrvante::UsesSoftwareRenderer() { return true; }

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

CInputBase* COrvante::GetInput() { return nullptr; }
