#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/TextHelpers.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "shell/NativeWindow.h"
#include "shell/OrvanteTouch.h"
#include "shell/Window.h"

namespace {

// Present and not "0".
bool IsOn(const CScriptBlock& block, const std::string& key) {
    return block.HasParam(key) && block.GetParam(key) != "0";
}

// "allow" and "mode" are on when absent too.
bool IsOnUnlessZero(const CScriptBlock& block, const std::string& key) {
    return !block.HasParam(key) || block.GetParam(key) != "0";
}

} // namespace

void COrvante::TagAutomode(CScriptBlock& block, bool) {
    CIconInfo& icon = autoModeIcons[currentMessageLayerName];
    if (block.HasParam("layer")) {
        icon.iconOn = true;
        icon.iconLayer = block.GetParam("layer");
    } else {
        icon.iconOn = false; // the name stays for switching it off
    }
    if (block.HasParam("stopbyclick")) autoModeStopByClick = IsOn(block, "stopbyclick");
    if (block.HasParam("stopbystop")) autoModeStopByStop = IsOn(block, "stopbystop");
    if (block.HasParam("syncse")) autoModeSyncSounds = SplitString(block.GetParam("syncse"), ",", utf8Mode);
    const bool allowed = IsOnUnlessZero(block, "allow");
    if (!allowed) {
        SetAutoMode(false, false);
        if (touch) touch->SetLongPressEnabled(false);
    }
    autoModeAllowed = allowed;
}

void COrvante::TagSkip(CScriptBlock& block, bool) {
    SetSkipAllowed(IsOnUnlessZero(block, "allow"));
    if (block.HasParam("unread")) unreadSkipAllowed = IsOn(block, "unread");
}

void COrvante::TagAlreadyread(CScriptBlock& block, bool) {
    alreadyReadTracking = IsOnUnlessZero(block, "mode");
}

void COrvante::TagHide(CScriptBlock& block, bool) {
    hideAllowed = IsOnUnlessZero(block, "allow");
    if (block.HasParam("window")) {
        hideList.clear();
        for (const std::string& path : SplitString(block.GetParam("window"), ",", utf8Mode))
            hideList.insert(path);
    }
}

void COrvante::TagExec(CScriptBlock& block, bool) {
    const std::string& command = block.GetParam("command");
    if (command == "rclick" || command == "hide" || command == "backlog") {
        (command == "rclick" ? rightClickRequested
         : command == "hide" ? hideRequested
                             : backlogRequested) = true;
        // One frame of waiting: the request is carried out at the next click wait or stop.
        SetStatus(STATUS_WAIT);
        caret->waitUntil = GetTimeMs();
    } else if (command == "automode") {
        SetAutoMode(!block.HasParam("mode") || IsOn(block, "mode"), true);
    } else if (command == "skip") {
        SetCommandSkip(block.HasParam("mode") ? IsOn(block, "mode") : !commandSkip, true);
    } else if (command == "fullscreen") {
        ToggleFullscreen(false);
    } else if (command == "minimize") {
        if (CWindow* window = CWindow::GetMainWindow()) {
            INativeWindow& native = window->GetNativeWindow();
            if (native.IsMinimized()) {
                native.Restore();
            } else {
                native.Minimize();
            }
        }
    }
}
