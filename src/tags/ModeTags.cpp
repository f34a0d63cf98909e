/*
 * Implements the handlers of the mode tags, which read a script block's parameters and write
 * CModeTags' flags, options and pending requests. The reset steps and the save-field groups act on
 * the same members. AddTags registers the five handlers by name from a table. "exec" only marks
 * right click, hide or backlog and puts the engine into a short wait; the frame update later
 * claims each mark through TakeRequest, which clears it. The Sync functions hand the members to
 * CStateSync in four groups, each member paired with its StateField key.
 */
#include "tags/ModeTags.h"

#include <string>
#include <utility>
#include <vector>

#include "context/Caret.h"
#include "core/Clock.h"
#include "core/TextHelpers.h"
#include "save/StateEncoding.h"
#include "shell/NativeWindow.h"
#include "shell/OrvanteTouch.h"
#include "shell/Window.h"

namespace {

// Maps each tag name to its handler; AddTags copies these pairs into the engine's map, so a script
// tag must match one of these exact names.
constexpr TTagEntry<CModeTags> kModeTagsTable[] = {
    {"automode", &CModeTags::TagAutomode},
    {"skip", &CModeTags::TagSkip},
    {"alreadyread", &CModeTags::TagAlreadyread},
    {"hide", &CModeTags::TagHide},
    {"exec", &CModeTags::TagExec},
};

} // namespace

void CModeTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kModeTagsTable); }

void CModeTags::SetAvoidOptions(const std::string& file, int32_t windowButtonMode) {
    avoidFile = file;
    avoidWindowButtonMode = windowButtonMode;
}

bool CModeTags::TakeRequest(Request request) {
    // std::exchange returns the stored flag and leaves false behind, so one caller takes a request
    // set by "exec"; later calls return false until "exec" sets it again.
    return std::exchange(requests[static_cast<size_t>(request)], false);
}

void CModeTags::ResetModes() {
    engine.HideClickGlyph();
    // Switched off without force, and before autoModeAllowed is cleared below.
    SetAutoMode(false, false);
    // Touch() can return null; long press is then left alone.
    if (COrvanteTouch* touch = engine.Touch()) touch->SetLongPressEnabled(false);
    autoModeAllowed = false;
    SetSkipAllowed(true);
}

void CModeTags::ResetReadTracking() {
    alreadyReadTracking = true;
    currentBlockAlreadyRead = false;
}

void CModeTags::ClearRequests() { requests.fill(false); }

void CModeTags::ResetAutoModeOptions() {
    autoModeStopByClick = true;
    autoModeStopByStop = true;
    autoModeSyncSounds.clear();
    avoidFile.clear();
}

void CModeTags::ResetHideOptions() {
    hideAllowed = false;
    hideList.clear();
    autoModeIcons.clear();
}

void CModeTags::TagAutomode(CScriptBlock& block, bool) {
    // operator[] creates an entry for a message layer not seen before, so every "automode" tag
    // leaves an indicator entry for the current message layer, on or off.
    CIconInfo& icon = autoModeIcons[engine.CurrentMessageLayerName()];
    if (block.HasParam("layer")) {
        icon.iconOn = true;
        icon.iconLayer = block.GetParam("layer");
    } else {
        icon.iconOn = false; // the name stays for switching it off
    }
    // Each option changes only when its parameter is given; otherwise the value from an earlier
    // tag or from ResetAutoModeOptions stays.
    if (block.HasParam("stopbyclick")) autoModeStopByClick = block.IsFlagOn("stopbyclick");
    if (block.HasParam("stopbystop")) autoModeStopByStop = block.IsFlagOn("stopbystop");
    // "syncse" replaces the whole channel list, split at commas in the engine's charset: "a,b"
    // gives two names.
    if (block.HasParam("syncse"))
        autoModeSyncSounds = SplitString(block.GetParam("syncse"), ",", engine.Charset());
    const bool allowed = block.IsFlagOnUnlessZero("allow");
    if (!allowed) {
        // Switched off without force while autoModeAllowed still holds its earlier value; the new
        // value is stored only after this.
        SetAutoMode(false, false);
        if (COrvanteTouch* touch = engine.Touch()) touch->SetLongPressEnabled(false);
    }
    autoModeAllowed = allowed;
}

void CModeTags::TagSkip(CScriptBlock& block, bool) {
    SetSkipAllowed(block.IsFlagOnUnlessZero("allow"));
    // Without "unread" the earlier unread setting stays.
    if (block.HasParam("unread")) unreadSkipAllowed = block.IsFlagOn("unread");
}

void CModeTags::TagAlreadyread(CScriptBlock& block, bool) {
    alreadyReadTracking = block.IsFlagOnUnlessZero("mode");
}

void CModeTags::TagHide(CScriptBlock& block, bool) {
    hideAllowed = block.IsFlagOnUnlessZero("allow");
    // A given "window" replaces the whole list; without it the list stays. A name repeated in the
    // parameter becomes one set entry.
    if (block.HasParam("window")) {
        hideList.clear();
        for (const std::string& path : SplitString(block.GetParam("window"), ",", engine.Charset()))
            hideList.insert(path);
    }
}

void CModeTags::TagExec(CScriptBlock& block, bool) {
    const std::string& command = block.GetParam("command");
    // These three commands share one path: "hide", for example, sets requests[1] (Request::HIDE).
    // A command not named in this chain does nothing.
    if (command == "rclick" || command == "hide" || command == "backlog") {
        const Request request = command == "rclick" ? Request::RIGHT_CLICK
                                : command == "hide" ? Request::HIDE
                                                    : Request::BACKLOG;
        requests[static_cast<size_t>(request)] = true;
        // One frame of waiting: the request is carried out at the next click wait or stop.
        engine.SetStatus(IEngineContext::STATUS_WAIT);
        engine.Caret().waitUntil = GetTimeMs();
    } else if (command == "automode") {
        // Without "mode" this switches automatic mode on. Force is true, so it goes on even when
        // the "automode" tag has not allowed it.
        SetAutoMode(!block.HasParam("mode") || block.IsFlagOn("mode"), true);
    } else if (command == "skip") {
        // Without "mode" command skip toggles: off goes on and on goes off.
        SetCommandSkip(block.HasParam("mode") ? block.IsFlagOn("mode") : !commandSkip, true);
    } else if (command == "fullscreen") {
        // Noted here first, so that the software renderer's line names this tag rather than
        // the window's switch (which notes it too, for Alt+Enter, without a place).
        engine.NoteGpuOnlyAsk(GpuOnlyAsk::FULLSCREEN, &block);
        engine.ToggleFullscreen(false);
    } else if (command == "minimize") {
        // Without a main window nothing happens; otherwise each call flips between minimized and
        // restored.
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

// ---- save fields ----

void CModeTags::SyncModeFields(CStateSync& sync) {
    // avoidMode and the pending requests belong to none of the four groups.
    sync.Field(autoModeAllowed, StateField::kAutoModeAllowed);
    sync.Field(autoMode, StateField::kAutoMode);
    // The indicator map, keyed by message layer name, goes through the helper for maps of objects.
    state_encoding::SyncObjectMap(sync, autoModeIcons, StateField::kAutoModeIcons);
    sync.Field(skipAllowed, StateField::kSkipAllowed);
    sync.Field(commandSkip, StateField::kCommandSkip);
    sync.Field(controlSkip, StateField::kControlSkip);
}

void CModeTags::SyncTrackingField(CStateSync& sync) {
    sync.Field(alreadyReadTracking, StateField::kAlreadyReadTracking);
}

void CModeTags::SyncOptionFields(CStateSync& sync) {
    sync.Field(autoModeStopByClick, StateField::kAutoModeStopByClick);
    sync.Field(autoModeStopByStop, StateField::kAutoModeStopByStop);
    state_encoding::SyncStringList(sync, autoModeSyncSounds, StateField::kAutoModeSyncSounds);
    sync.Field(unreadSkipAllowed, StateField::kUnreadSkipAllowed);
    sync.String(avoidFile, StateField::kAvoidFile);
    sync.Field(avoidWindowButtonMode, StateField::kAvoidWindowButtonMode);
}

void CModeTags::SyncHideFields(CStateSync& sync) {
    sync.Field(hideAllowed, StateField::kHideAllowed);
    state_encoding::SyncStringList(sync, hideList, StateField::kHideList);
}
