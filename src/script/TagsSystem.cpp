/*
 * Tag handlers for the system around the script: debug settings, script reload, the window title,
 * opening a URL, the mouse cursor, right-click and avoid settings, and UI sliders. Window actions
 * go through the main window and do nothing when there is none. Cursor warps use the input's scale
 * and offset. Sliders live in the stage's UI object table keyed by "id", and they write their
 * value back into the engine variables.
 */
#include <cmath>
#include <memory>
#include <string>

#include "core/TextHelpers.h"
#include "display/LayerAttributes.h"
#include "display/UISlider.h"
#include "script/Orvante.h"
#include "script/OrvanteInput.h"
#include "script/OrvanteParser.h"
#include "shell/NativeWindow.h"
#include "shell/SystemServices.h"
#include "shell/Window.h"
#include "stage/Stage.h"

namespace {

constexpr const char* kSliderRejected = "パラメータが不足しているか、間違っています。";
constexpr const char* kNoDebugServer = "デバッグサーバはこのバージョンではまだ使えません。";

} // namespace

void COrvante::ShowSystemCursor(bool show) {
    if (CWindow* window = CWindow::GetMainWindow()) window->ShowCursor(show);
}

void COrvante::TagDebug(CScriptBlock& block, bool) {
    // Mode and level change only when given.
    if (block.HasParam("mode")) debugMode = ParseDecimalInt(block.GetParam("mode"));
    if (block.HasParam("level")) debugLevel = ParseDecimalInt(block.GetParam("level"));
    // Debug mode 2 talks to a debugger link once one is part of the engine; until then its
    // lines wait in the trace buffer, which keeps the newest megabyte.
    if (block.HasParam("server")) {
        const int port = ParseDecimalInt(block.GetParam("server"));
        // Only a port from 1024 to 49151 is reported as unavailable; any other port is ignored
        // without a report.
        if (port >= 1024 && port <= 49151) ReportError(block, kNoDebugServer);
    }
}

void COrvante::TagDebugreload(CScriptBlock& block, bool) {
    // The argument is true unless "dialog" is exactly "0"; "00" or "no" still passes true.
    ReloadScriptsAndReport(!(block.HasParam("dialog") && block.GetParam("dialog") == "0"));
}

void COrvante::TagCaption(CScriptBlock& block, bool) {
    if (CWindow* window = CWindow::GetMainWindow()) window->SetTitle(ToUtf8(block.GetParam("data")));
}

void COrvante::TagOpenbrowser(CScriptBlock& block, bool) {
    // The desktop's opener gets the text as one argument, never through a command line; a
    // failure is not reported.
    ShellOpen(ToUtf8(block.GetParam("url")));
}

void COrvante::TagMouse(CScriptBlock& block, bool) {
    // A warp needs both "left" and "top" and an input; if one is missing, no warp happens.
    if (block.HasParam("left") && block.HasParam("top") && input) {
        // Game position to client pixels: the inverse of the input's mapping.
        const float scale = input->GetScale() != 0.0f ? input->GetScale() : 1.0f;
        // For example, scale 2, offset X 10 and left 300 give 300 / 2 + 10 = 160, which is floored
        // before the warp.
        const float x =
            static_cast<float>(ParseDecimalNumber(block.GetParam("left"))) / scale + input->GetOffsetX();
        const float y =
            static_cast<float>(ParseDecimalNumber(block.GetParam("top"))) / scale + input->GetOffsetY();
        if (CWindow* window = CWindow::GetMainWindow())
            window->GetNativeWindow().WarpCursor(int(std::floor(x)), int(std::floor(y)));
    }
    if (block.HasParam("hide")) {
        cursorHidden = block.IsFlagOn("hide");
        ShowSystemCursor(!cursorHidden);
    }
    if (block.HasParam("autohide")) {
        // A negative time clamps to 0. A time of 0 shows the cursor at once; any other value
        // restarts the idle count from the current frame time.
        cursorHideTime = static_cast<uint64_t>(std::max(0, ParseDecimalInt(block.GetParam("autohide"))));
        if (cursorHideTime == 0) {
            ShowSystemCursor(true);
        } else {
            lastMouseMoveTime = frameTime;
        }
    }
}

void COrvante::TagRclick(CScriptBlock& block, bool) {
    rightClickAllowed = block.IsFlagOnUnlessZero("allow");
    // Without "file" the earlier right-click file is kept.
    if (block.HasParam("file")) rightClickFile = block.GetParam("file");
}

void COrvante::TagAvoid(CScriptBlock& block, bool) {
    avoidFile = block.GetParam("file");
    avoidWindowButtonMode = ParseDecimalInt(block.GetParam("windowbutton"));
}

void COrvante::TagSlider(CScriptBlock& block, bool) {
    if (!stage) return;
    auto slider = std::make_shared<CUISlider>(stage->renderer, stage->surfaceManager);
    const std::string name = block.GetParam("var_name");
    // The callback holds only a weak reference and its own copy of the name, so once the variable
    // store is gone the slider writes nothing.
    std::weak_ptr<COrvanteVariables> store = variables;
    const CUISlider::Properties properties =
        MakeSliderProperties(block.params, variables->GetInt(name), [store, name](int value) {
            if (auto target = store.lock()) target->SetInt(name, value);
        });
    // A true result means the properties were rejected; the slider is then dropped unregistered.
    if (slider->SetProperties(properties)) {
        ReportError(block, kSliderRejected);
        return;
    }
    // A slider whose id is already in the table replaces the old object.
    stage->uiObjects[block.GetParam("id")] = slider;
}

void COrvante::TagUidel(CScriptBlock& block, bool) {
    // Erasing an id that is not in the table does nothing.
    if (stage) stage->uiObjects.erase(block.GetParam("id"));
}
