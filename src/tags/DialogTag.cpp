#include <string>

#include "context/OrvanteInput.h"
#include "core/TextHelpers.h"
#include "script/OrvanteVariables.h"
#include "shell/OrvanteTouch.h"
#include "shell/Window.h"
#include "stage/Stage.h"
#include "tags/SystemTags.h"
#include "tags/TagMessages.h"

// The "dialog" tag and its result. The dialog is the engine's own box over the game screen;
// while it is open the engine's status is STATUS_DIALOG, the frame update polls no input, and
// the box takes the keyboard and the mouse from the game window's messages.

ScreenPlacement GameScreenPlacement(IEngineContext& engine) {
    const CStage* stage = engine.Stage();
    if (!stage) return ScreenPlacement{640, 480};
    return ScreenPlacement{stage->GetScreenWidth(), stage->GetScreenHeight(), stage->Placement().scale,
                           stage->Placement().offsetX, stage->Placement().offsetY};
}

void CSystemTags::TagDialog(CScriptBlock& block, bool) {
    // A debugger run passes over dialogs: nobody is there to answer them.
    if (engine.RunToIndex() != 0) return;
    dialogVariable = block.HasParam("varname") ? block.GetParam("varname") : std::string();
    if (block.HasParam("textfield")) {
        dialogTextFieldVariable = block.GetParam("textfield");
        dialogTextFieldSize = ParseDecimalInt(block.GetParam("textfieldsize"));
    } else {
        dialogTextFieldVariable.clear();
        dialogTextFieldSize = 0;
    }
    if (COrvanteInput* input = engine.EngineInput()) input->Reset();
    if (COrvanteTouch* touch = engine.Touch()) touch->SetSuppressed(true);
    engine.SetStatus(IEngineContext::STATUS_DIALOG);
    dialog.SetTextFilter([this](std::string_view text) {
        if (engine.CanHoldUtf8(text)) return true;
        engine.Log(1, "%s", engine.FromUtf8(tag_messages::kUnencodableInput).c_str());
        return false;
    });
    const bool failed = dialog.Show(
        CWindow::GetMainWindow(), GameScreenPlacement(engine), engine.ToUtf8(block.GetParam("title")),
        engine.ToUtf8(block.GetParam("message")), block.HasParam("varname"), block.HasParam("textfield"),
        [this](int button, const std::string& text) { OnDialogClosed(button, text); });
    // A box that cannot open (one is open already, the screen has no area) would leave the
    // script waiting for an answer that never comes: it counts as cancelled.
    if (failed) {
        engine.ScriptError(1, block, "ダイアログを開けませんでした。");
        OnDialogClosed(0, "");
    }
}

void CSystemTags::OnDialogClosed(int button, const std::string& text) {
    COrvanteVariables& variables = engine.Variables();
    if (!dialogVariable.empty()) (void)variables.SetInt(dialogVariable, button);
    if (!dialogTextFieldVariable.empty()) {
        // The box let in only text the encoding holds, so the conversion is exact.
        std::string value = engine.FromUtf8(text);
        if (dialogTextFieldSize != 0)
            value =
                SubstringByCharacters(value, 0, static_cast<size_t>(dialogTextFieldSize), engine.Charset());
        (void)variables.SetString(dialogTextFieldVariable, value);
    }
    if (COrvanteInput* input = engine.EngineInput()) input->Reset();
    if (COrvanteTouch* touch = engine.Touch()) touch->SetSuppressed(false);
    engine.RestoreStatus();
}

void CSystemTags::CloseDialog() {
    OnDialogClosed(0, "");
    dialog.Destroy();
}

void CSystemTags::PlaceDialog() { dialog.SetScreenPlacement(GameScreenPlacement(engine)); }

void CSystemTags::ResetDialog() {
    dialog.Destroy();
    dialogVariable.clear();
    dialogTextFieldVariable.clear();
    dialogTextFieldSize = 0;
    if (COrvanteTouch* touch = engine.Touch()) touch->SetSuppressed(false);
}
