#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/EngineContext.h"
#include "context/GlyphSettings.h"
#include "tags/TagFamily.h"

// The modes of play and their tags: automatic mode, command skip and control skip, avoid
// mode, already-read tracking, hiding the message window, and the "exec" requests that the
// frame update carries out at the next click wait or stop. Tags: "automode", "skip",
// "alreadyread", "hide", "exec". Also the layer-event gate: a layer event runs now or after
// the status that forbids it is left, at most one click and one rollover a frame.
//
// The switches fire the engine's mode events (automodein, …) and set the "s.status.*"
// variables. Avoid mode covers the screen here; muting the sound is the engine's part.
class CStateSync;

class CModeTags {
public:
    explicit CModeTags(IEngineContext& engine) : engine(engine) {}

    void AddTags(TagMap& map);

    // --- switches ---
    // On needs automatic mode allowed unless forced.
    void SetAutoMode(bool on, bool force);
    void SetSkipAllowed(bool allowed);
    void SetCommandSkip(bool on, bool force);
    void SetControlSkip(bool on);
    // Covers the game with the avoid picture above everything (black when it is missing), or
    // uncovers it. False when the mode was already so.
    bool SetAvoid(bool on);
    bool IsAutoMode() const { return autoMode; }
    bool IsAutoModeAllowed() const { return autoModeAllowed; }
    bool IsSkipAllowed() const { return skipAllowed; }
    bool IsCommandSkip() const { return commandSkip; }
    bool IsControlSkip() const { return controlSkip; }
    bool IsUnreadSkipAllowed() const { return unreadSkipAllowed; }
    bool IsAvoid() const { return avoidMode; }
    // Skipping allowed and a skip mode on.
    bool IsSkipOn() const { return skipAllowed && (commandSkip || controlSkip); }

    // --- automatic-mode options ---
    bool AutoModeStopsByClick() const { return autoModeStopByClick; }
    bool AutoModeStopsByStop() const { return autoModeStopByStop; }
    const std::vector<std::string>& AutoModeSyncSounds() const { return autoModeSyncSounds; }
    std::map<std::string, CIconInfo>& AutoModeIcons() { return autoModeIcons; }
    // Avoid mode is offered only with a picture.
    const std::string& AvoidFile() const { return avoidFile; }
    // What a window button does in avoid mode: 0 swallowed, 1 left to the window, 2 avoid
    // mode ends first.
    int32_t AvoidWindowButtonMode() const { return avoidWindowButtonMode; }
    void SetAvoidOptions(const std::string& file, int32_t windowButtonMode);

    // --- already-read tracking ---
    // The block at (file, index) is about to run: it is marked read, and "s.status.alreadyread"
    // follows whether it had been. An unread block ends command skip unless unread skipping is
    // allowed; false when that moved the caret (its event jumped), so the block is not run.
    bool MarkRead(const std::string& file, int32_t index);
    bool IsTracking() const { return alreadyReadTracking; }
    // File -> indexes of the blocks that have run at least once (the save data keeps them).
    std::map<std::string, std::set<int>>& ReadMarks() { return alreadyRead; }

    // --- hiding the message window ---
    bool IsHideAllowed() const { return hideAllowed; }
    const std::set<std::string>& HideList() const { return hideList; }
    // The hide role: status STATUS_HIDDEN, the hide list faded out, the message layer's links
    // off and its hide scene tweens started, the click glyph hidden.
    void HideMessageWindow() { SuspendMessageWindow(IEngineContext::STATUS_HIDDEN, hideList); }
    // The unhide role, and a window button: the reverse.
    void ShowMessageWindow() { ResumeMessageWindow(hideList); }
    // What hiding does, for any status that puts the message window away (the backlog too):
    // the status set, dragging suspended, `fadeOut` faded out, the current message layer's
    // links off and its hide scene tweens started, the click glyph hidden.
    void SuspendMessageWindow(IEngineContext::STATUS status, const std::set<std::string>& fadeOut);
    // The reverse: the status before, dragging back, `fadeIn` faded in, the links on and the
    // show scene tweens started.
    void ResumeMessageWindow(const std::set<std::string>& fadeIn);

    // --- "exec" requests ---
    enum class Request { RIGHT_CLICK, HIDE, BACKLOG };
    // True once for a set request: it is cleared by taking it.
    bool TakeRequest(Request request);
    bool IsRequested(Request request) const { return requests[static_cast<size_t>(request)]; }

    // --- layer events ---
    void BeginFrame() { clickEventGuard = rolloverEventGuard = false; }
    // What a layer-event tag binds to a layer: runs the block now, or after the status that
    // forbids it is left. Without `unlimited` one click and one rollover are taken a frame.
    void OnLayerEvent(int eventType, bool unlimited, const CScriptBlock& block);
    // What the end of a video or a sound calls: the block as a click event that is never held
    // back by the one-a-frame limit.
    std::function<void()> BindFinishEvent(const CScriptBlock& block) {
        return [this, block] { OnLayerEvent(0, true, block); };
    }

    // --- reset steps ---
    // Automatic mode off and not allowed, skipping allowed (avoid mode and the skips stay).
    void ResetModes();
    // Tracking on, the current block not read.
    void ResetReadTracking();
    void ClearRequests();
    // Stop by click and by stop, no sync sounds, no avoid picture.
    void ResetAutoModeOptions();
    // Hiding not allowed, no hide list, no automatic-mode indicators.
    void ResetHideOptions();

    // --- save fields, in the groups the game-state archive holds; each group saves and
    // loads in one function. Loading sets the members as they were saved: no event fires, no
    // variable changes.
    // Automatic mode allowed, on, its indicators; skipping allowed, command skip, control skip.
    void SyncModeFields(CStateSync& sync);
    // Already-read tracking (the marks are global data).
    void SyncTrackingField(CStateSync& sync);
    // What stops automatic mode, the channels it waits for, unread skipping, the avoid picture
    // and window-button mode.
    void SyncOptionFields(CStateSync& sync);
    // Hiding allowed, the hide list.
    void SyncHideFields(CStateSync& sync);

    void TagAutomode(CScriptBlock& block, bool restore);
    void TagSkip(CScriptBlock& block, bool restore);
    void TagAlreadyread(CScriptBlock& block, bool restore);
    void TagHide(CScriptBlock& block, bool restore);
    void TagExec(CScriptBlock& block, bool restore);

private:
    IEngineContext& engine;
    bool clickEventGuard = false;
    bool rolloverEventGuard = false;
    bool autoModeAllowed = false;
    bool autoMode = false;
    bool skipAllowed = true;
    bool commandSkip = false;
    bool controlSkip = false;
    bool avoidMode = false;
    // Automatic-mode options: the click role or a "stop" ends automatic mode; the
    // sound-effect channels whose one-shot sounds hold an automatic advance.
    bool autoModeStopByClick = true;
    bool autoModeStopByStop = true;
    std::vector<std::string> autoModeSyncSounds;
    // The "skip" tag's "unread": command skip goes on through unread text.
    bool unreadSkipAllowed = false;
    std::string avoidFile;
    int32_t avoidWindowButtonMode = 0;
    std::map<std::string, std::set<int>> alreadyRead;
    bool alreadyReadTracking = true;
    bool currentBlockAlreadyRead = false;
    // Right click, hide and backlog asked for by "exec", by Request.
    std::array<bool, 3> requests{};
    bool hideAllowed = false;
    std::set<std::string> hideList;
    std::map<std::string, CIconInfo> autoModeIcons;
};
