#pragma once

#include <cstdint>
#include <string>

#include "context/EngineContext.h"
#include "shell/Dialog.h"
#include "tags/TagFamily.h"

class CModeTags;

// The system, window and debug tags: "debug", "debugprint", "debugreload", "dialog", "caption",
// "openbrowser", "keyconfig", "mouse", "rclick", "avoid", "slider", "uidel", and the tags that
// are accepted and do nothing ("statusbar", "vibrate", "purchase" and "trophy" have nothing to
// drive here). It keeps the right-click script's settings, the cursor's automatic hiding, and
// the engine's dialog with the variables that receive its result.
class CStateSync;

// Where the game screen sits in the window now (a headless engine's screen is 640 x 480).
ScreenPlacement GameScreenPlacement(IEngineContext& engine);

class CSystemTags {
public:
    CSystemTags(IEngineContext& engine, CModeTags& modes) : engine(engine), modes(modes) {}

    void AddTags(TagMap& map);

    // The right click enters the right-click script only while allowed.
    bool IsRightClickAllowed() const { return rightClickAllowed; }
    const std::string& RightClickFile() const { return rightClickFile; }
    // The frame's step: the cursor hides once it has rested for the "mouse" tag's time.
    void Update(uint64_t now);
    // Idle time before the cursor hides (0 = never), and the time of the last mouse move
    // (0 = hidden already, or no move yet), which the main window reports.
    uint64_t GetCursorHideTime() const { return cursorHideTime; }
    void SetLastMouseMoveTime(uint64_t time) { lastMouseMoveTime = time; }
    // The "mouse" tag hid the cursor.
    bool IsCursorHiddenByScript() const { return cursorHidden; }

    // The engine's one dialog. While it is open the status is STATUS_DIALOG.
    CDialog& Dialog() { return dialog; }
    // The dialog's result: the button (1 OK, 0 Cancel) and the input box's UTF-8 text go to
    // the variables the "dialog" tag named; the input and the touch are given back and the
    // status before the dialog returns.
    void OnDialogClosed(int button, const std::string& text);
    // A window button while the dialog is open: the dialog ends as if cancelled.
    void CloseDialog();
    // The game screen moved in the window.
    void PlaceDialog();

    // --- reset steps ---
    // The right click not allowed, its script "rclick.iet".
    void ResetRightClick();
    // No automatic hiding; the cursor shows.
    void ResetCursor();
    // An open dialog closes without an answer and forgets its variables; fingers drive input
    // again.
    void ResetDialog();

    // --- save fields, each group saved and loaded by one function ---
    // The right click allowed, its script.
    void SyncRightClickFields(CStateSync& sync);
    // The cursor's idle time before it hides, in ms.
    void SyncCursorField(CStateSync& sync);

    void EmptyHandler(CScriptBlock& block, bool restore);
    void TagDebug(CScriptBlock& block, bool restore);
    void TagDebugprint(CScriptBlock& block, bool restore);
    void TagDebugreload(CScriptBlock& block, bool restore);
    void TagDialog(CScriptBlock& block, bool restore);
    void TagCaption(CScriptBlock& block, bool restore);
    void TagOpenbrowser(CScriptBlock& block, bool restore);
    void TagKeyconfig(CScriptBlock& block, bool restore);
    void TagMouse(CScriptBlock& block, bool restore);
    void TagRclick(CScriptBlock& block, bool restore);
    void TagAvoid(CScriptBlock& block, bool restore);
    void TagSlider(CScriptBlock& block, bool restore);
    void TagUidel(CScriptBlock& block, bool restore);

private:
    // Shows or hides the system cursor over the main window.
    static void ShowSystemCursor(bool show);

    IEngineContext& engine;
    CModeTags& modes;
    bool rightClickAllowed = false;
    std::string rightClickFile = "rclick.iet";
    bool cursorHidden = false;
    uint64_t cursorHideTime = 0;
    uint64_t lastMouseMoveTime = 0;
    CDialog dialog;
    std::string dialogVariable;
    std::string dialogTextFieldVariable;
    int32_t dialogTextFieldSize = 0;
};
