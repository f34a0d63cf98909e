/*
 * Tag handlers that set the engine's player-facing modes: auto mode, skipping, read tracking,
 * hiding, and the commands a script can issue as if the player had given them. Each one reads its
 * parameters from the block and either writes engine flags directly or calls the engine's mode
 * setters. None of them uses the restore flag.
 */
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/TextHelpers.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "shell/NativeWindow.h"
#include "shell/OrvanteTouch.h"
#include "shell/Window.h"

void COrvante::TagAutomode(CScriptBlock& block, bool) {
    // operator[] creates the entry on first use, so each message layer keeps its own auto-mode
    // icon.
    CIconInfo& icon = autoModeIcons[currentMessageLayerName];
    if (block.HasParam("layer")) {
        icon.iconOn = true;
        icon.iconLayer = block.GetParam("layer");
    } else {
        icon.iconOn = false; // the name stays for switching it off
    }
    // These are changed only when given; an absent parameter keeps the earlier setting.
    if (block.HasParam("stopbyclick")) autoModeStopByClick = block.IsFlagOn("stopbyclick");
    if (block.HasParam("stopbystop")) autoModeStopByStop = block.IsFlagOn("stopbystop");
    if (block.HasParam("syncse")) autoModeSyncSounds = SplitString(block.GetParam("syncse"), ",", utf8Mode);
    const bool allowed = block.IsFlagOnUnlessZero("allow");
    // Disallowing also ends any running auto mode and disables the long press before the flag is
    // stored.
    if (!allowed) {
        SetAutoMode(false, false);
        if (touch) touch->SetLongPressEnabled(false);
    }
    autoModeAllowed = allowed;
}

void COrvante::TagSkip(CScriptBlock& block, bool) {
    SetSkipAllowed(block.IsFlagOnUnlessZero("allow"));
    // An absent "unread" keeps the earlier unread setting.
    if (block.HasParam("unread")) unreadSkipAllowed = block.IsFlagOn("unread");
}

void COrvante::TagAlreadyread(CScriptBlock& block, bool) {
    alreadyReadTracking = block.IsFlagOnUnlessZero("mode");
}

void COrvante::TagHide(CScriptBlock& block, bool) {
    hideAllowed = block.IsFlagOnUnlessZero("allow");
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
        // A deadline of now makes the wait end at its first check.
        caret->waitUntil = GetTimeMs();
    } else if (command == "automode") {
        // Without "mode" this turns auto mode on; with it, the flag decides.
        SetAutoMode(!block.HasParam("mode") || block.IsFlagOn("mode"), true);
    } else if (command == "skip") {
        // Without "mode" skipping toggles: if commandSkip is true it becomes false.
        SetCommandSkip(block.HasParam("mode") ? block.IsFlagOn("mode") : !commandSkip, true);
    } else if (command == "fullscreen") {
        ToggleFullscreen(false);
    } else if (command == "minimize") {
        // With no main window the command does nothing; otherwise it alternates between minimizing
        // and restoring.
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
