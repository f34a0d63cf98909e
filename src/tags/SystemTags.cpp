#include "tags/SystemTags.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "context/OrvanteInput.h"
#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "display/LayerAttributes.h"
#include "display/UISlider.h"
#include "media/SurfaceManager.h"
#include "save/StateEncoding.h"
#include "script/OrvanteVariables.h"
#include "shell/NativeWindow.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "shell/Window.h"
#include "stage/Stage.h"
#include "tags/ModeTags.h"
#include "tags/UnusableFiles.h"

namespace {

constexpr const char* kSliderRejected = "パラメータが不足しているか、間違っています。";
constexpr const char* kRoleRequired = "roleパラメータが必要です。";

constexpr TTagEntry<CSystemTags> kSystemTagsTable[] = {
    {"debugprint", &CSystemTags::TagDebugprint},
    {"debug", &CSystemTags::TagDebug},
    {"debugreload", &CSystemTags::TagDebugreload},
    {"caption", &CSystemTags::TagCaption},
    {"dialog", &CSystemTags::TagDialog},
    {"statusbar", &CSystemTags::EmptyHandler},
    {"openbrowser", &CSystemTags::TagOpenbrowser},
    {"keyconfig", &CSystemTags::TagKeyconfig},
    {"mouse", &CSystemTags::TagMouse},
    {"rclick", &CSystemTags::TagRclick},
    {"avoid", &CSystemTags::TagAvoid},
    {"slider", &CSystemTags::TagSlider},
    {"uidel", &CSystemTags::TagUidel},
    {"vibrate", &CSystemTags::EmptyHandler},
    {"purchase", &CSystemTags::EmptyHandler},
    {"trophy", &CSystemTags::EmptyHandler},
};

} // namespace

void CSystemTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kSystemTagsTable); }

void CSystemTags::ShowSystemCursor(bool show) {
    if (CWindow* window = CWindow::GetMainWindow()) window->ShowCursor(show);
}

void CSystemTags::Update(uint64_t now) {
    if (cursorHideTime != 0 && lastMouseMoveTime != 0 && now - lastMouseMoveTime >= cursorHideTime) {
        ShowSystemCursor(false);
        lastMouseMoveTime = 0;
    }
}

void CSystemTags::ResetRightClick() {
    rightClickAllowed = false;
    rightClickFile = "rclick.iet";
}

void CSystemTags::ResetCursor() {
    cursorHideTime = 0;
    lastMouseMoveTime = 0;
    ShowSystemCursor(true);
    cursorHidden = false; // the cursor shows again, so the "mouse" tag's hiding is over
}

// Tags of other platforms: their parameters are accepted and have nothing to do here.
void CSystemTags::EmptyHandler(CScriptBlock& block, bool) { block.MarkAllRead(); }

void CSystemTags::TagDebug(CScriptBlock& block, bool) {
    if (block.HasParam("mode")) engine.SetDebugMode(ParseDecimalInt(block.GetParam("mode")));
    if (block.HasParam("level")) engine.SetDebugLevel(ParseDecimalInt(block.GetParam("level")));
    if (engine.DebugMode() == 2) engine.OpenDebuggerLink();
    if (block.HasParam("server")) {
        // The number is read as a 16-bit port: 66560 is port 1024.
        const auto port = static_cast<uint16_t>(ParseDecimalInt(block.GetParam("server")));
        if (port >= 1024 && port <= 49151) engine.StartDebugServer(port, block.GetParam("server_root"));
    }
}

void CSystemTags::TagDebugprint(CScriptBlock& block, bool) {
    const int level = std::atoi(block.GetParam("level").c_str());
    engine.Log(level, "%s(%d): %s", engine.Caret().file.c_str(), block.line, block.GetParam("data").c_str());
}

void CSystemTags::TagDebugreload(CScriptBlock& block, bool) {
    engine.ReloadScriptsAndReport(!(block.HasParam("dialog") && block.GetParam("dialog") == "0"));
}

void CSystemTags::TagCaption(CScriptBlock& block, bool) {
    // Read also when no window shows it.
    const std::string& title = block.GetParam("data");
    if (CWindow* window = CWindow::GetMainWindow()) window->SetTitle(engine.ToUtf8(title));
}

void CSystemTags::TagOpenbrowser(CScriptBlock& block, bool) {
    // The opener takes the text in the engine's encoding and converts it itself; it gets the
    // text as one argument, never through a command line. A failure is not reported.
    (void)ShellOpen(block.GetParam("url"));
}

void CSystemTags::TagKeyconfig(CScriptBlock& block, bool) {
    if (!block.HasParam("role")) {
        engine.ReportError(block, kRoleRequired);
        return;
    }
    std::vector<int> codes;
    if (block.HasParam("keys")) {
        for (const std::string& piece : SplitString(block.GetParam("keys"), ",", engine.Charset()))
            codes.push_back(ParseDecimalInt(piece));
    }
    // Without "keys" the role is left with no codes and no wheel direction.
    engine.KeyConfig().BindRole(ParseDecimalInt(block.GetParam("role")), codes);
}

void CSystemTags::TagMouse(CScriptBlock& block, bool) {
    COrvanteInput* input = engine.EngineInput();
    if (block.HasParam("left") && block.HasParam("top") && input) {
        // Game position to client pixels: the inverse of the input's mapping. A position no
        // pixel can have ends at the int range (NaN at 0).
        const float scale = input->GetScale() != 0.0f ? input->GetScale() : 1.0f;
        const float x =
            NarrowToFloat(ParseDecimalNumber(block.GetParam("left"))) / scale + input->GetOffsetX();
        const float y =
            NarrowToFloat(ParseDecimalNumber(block.GetParam("top"))) / scale + input->GetOffsetY();
        if (CWindow* window = CWindow::GetMainWindow())
            window->GetNativeWindow().WarpCursor(SaturateToInt<int>(std::floor(x)),
                                                 SaturateToInt<int>(std::floor(y)));
    }
    if (block.HasParam("hide")) {
        cursorHidden = block.IsFlagOn("hide");
        ShowSystemCursor(!cursorHidden);
    }
    if (block.HasParam("autohide")) {
        cursorHideTime = static_cast<uint64_t>(std::max(0, ParseDecimalInt(block.GetParam("autohide"))));
        if (cursorHideTime == 0) {
            ShowSystemCursor(true);
        } else {
            lastMouseMoveTime = engine.FrameTime();
        }
    }
}

void CSystemTags::TagRclick(CScriptBlock& block, bool) {
    rightClickAllowed = block.IsFlagOnUnlessZero("allow");
    if (block.HasParam("file")) rightClickFile = block.GetParam("file");
}

void CSystemTags::TagAvoid(CScriptBlock& block, bool) {
    modes.SetAvoidOptions(block.GetParam("file"), ParseDecimalInt(block.GetParam("windowbutton")));
}

void CSystemTags::TagSlider(CScriptBlock& block, bool) {
    CStage* stage = engine.Stage();
    if (!stage) return;
    auto slider = std::make_shared<CUISlider>(stage->Renderer(), stage->Surfaces());
    const std::string name = block.GetParam("var_name");
    // The engine's variables are never replaced, and no slider acts once the engine is going.
    COrvanteVariables& variables = engine.Variables();
    const CUISlider::Properties properties = MakeSliderProperties(
        block.params, variables.GetInt(name),
        [&variables, name](int value) { variables.SetInt(name, value); }, block.ReadNote());
    if (slider->SetProperties(properties)) {
        engine.ReportError(block, kSliderRejected);
        // Of the rejections, the pictures that cannot be used are the ones a game maker cannot
        // see in the tag: each is tried again (a picture that loads is at once handed back).
        if (!engine.LogsAt(2)) return;
        for (const char* key : {"background_path", "controller_path"}) {
            const std::string& path = block.GetParam(key);
            if (const SurfacePtr picture = stage->Surfaces()->GetSurface(path)) {
                stage->Surfaces()->ReleaseSurface(picture);
            } else {
                ReportUnusablePicture(engine, path);
            }
        }
        return;
    }
    stage->AddUiObject(block.GetParam("id"), slider);
}

void CSystemTags::TagUidel(CScriptBlock& block, bool) {
    if (CStage* stage = engine.Stage()) stage->RemoveUiObject(block.GetParam("id"));
}

// ---- save fields ----

void CSystemTags::SyncRightClickFields(CStateSync& sync) {
    sync.Field(rightClickAllowed, StateField::kRightClickAllowed);
    sync.String(rightClickFile, StateField::kRightClickFile);
}

void CSystemTags::SyncCursorField(CStateSync& sync) {
    // The tag takes an int, so the time always fits.
    auto time = static_cast<int32_t>(std::min<uint64_t>(cursorHideTime, std::numeric_limits<int32_t>::max()));
    sync.Field(time, StateField::kCursorHideTime);
    // Damaged data may hold a negative time: the cursor then never waits.
    if (sync.IsLoading()) cursorHideTime = static_cast<uint64_t>(std::max(0, time));
}
