#include <list>
#include <set>
#include <string>
#include <utility>

#include "core/TweenRegistry.h"
#include "media/sound/SoundManager.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "script/OrvanteInput.h"
#include "shell/InputCode.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "stage/Stage.h"
#include "text/LinkableTextLayer.h"

namespace {

// What one pass of the interpretation loop leaves behind.
enum class Pass { NEXT, CHANGED, END };

// The key that reloads the scripts in debug mode.
constexpr int kReloadKey = 116; // F5

bool RoleTriggered(COrvante& engine, int role) { return engine.keyConfig->IsRoleTriggered(role); }

// The current message layer, or null without a stage.
CTextLayer* MessageLayer(COrvante& engine) {
    return engine.stage ? engine.stage->currentMessageLayer.get() : nullptr;
}

bool SceneTweensDone(COrvante& engine) {
    const CTextLayer* layer = MessageLayer(engine);
    return !layer || layer->AreSceneTweensDone();
}

// STATUS_RUN: one block, inserted ones first, else the block at the caret.
Pass RunOneBlock(COrvante& engine) {
    COrvante::CCaret& caret = *engine.caret;
    if (!caret.insertedBlocks.empty()) {
        CScriptBlock block = std::move(caret.insertedBlocks.front());
        caret.insertedBlocks.pop_front();
        engine.ExecuteTag(false, std::move(block));
    } else {
        const auto script = caret.file.empty() ? engine.scriptLibrary.scripts.end()
                                               : engine.scriptLibrary.scripts.find(caret.file);
        const size_t count = script == engine.scriptLibrary.scripts.end() ? 0 : script->second.size();
        if (caret.index < 0 || static_cast<size_t>(caret.index) >= count) {
            if (!engine.ReturnFromCall()) return Pass::NEXT;
            engine.SetStatus(COrvante::STATUS_END);
            return Pass::END;
        }
        // A copy: the handler may change it, and a reload may drop the file's blocks.
        const CScriptBlock* stored = script->second[static_cast<size_t>(caret.index)].get();
        CScriptBlock block = stored ? *stored : CScriptBlock();
        if (engine.alreadyReadTracking && block.name != "alreadyread") {
            std::set<int>& marks = engine.alreadyRead[caret.file];
            if (marks.count(caret.index) != 0) {
                if (!engine.currentBlockAlreadyRead) {
                    engine.variables->SetInt("s.status.alreadyread", 1);
                    engine.currentBlockAlreadyRead = true;
                }
            } else {
                // Command skip stops at unread text (control skip does not). Its "commandskipout"
                // event may move the caret: the block taken here is then no longer next.
                const std::string file = caret.file;
                const int32_t index = caret.index;
                if (!engine.unreadSkipAllowed) engine.SetCommandSkip(false, false);
                if (engine.caret->file.empty() || engine.caret->file != file || engine.caret->index != index)
                    return Pass::NEXT;
                engine.alreadyRead[file].insert(index);
                if (engine.currentBlockAlreadyRead) {
                    engine.variables->SetInt("s.status.alreadyread", 0);
                    engine.currentBlockAlreadyRead = false;
                }
            }
        }
        ++engine.caret->index;
        engine.ExecuteTag(false, std::move(block));
    }
    const COrvante::STATUS status = engine.caret->status;
    if (status == COrvante::STATUS_END) return Pass::END;
    return status == COrvante::STATUS_RUN ? Pass::NEXT : Pass::CHANGED;
}

// The caret's wait flags other than the timed one, the first set one deciding. True when
// one is set and its wait has ended.
bool WaitFlagEnded(COrvante& engine) {
    const COrvante::CCaret& caret = *engine.caret;
    const CTextLayer* layer = MessageLayer(engine);
    if (caret.waitSceneTweens) return SceneTweensDone(engine);
    if (caret.waitCharTweens) return !layer || layer->AreCharTweensDone();
    // A sound or a video layer that does not exist ends its wait; without the video layers
    // none exists yet.
    if (caret.waitSe) return engine.seManager->GetState(caret.waitSeId) == SOUND_STOPPED;
    if (caret.waitVideo) return true;
    return false;
}

// In automatic mode a listed sound effect that plays once (not looping) holds the advance.
bool SyncSoundPlays(COrvante& engine) {
    if (!engine.autoMode) return false;
    for (const std::string& name : engine.autoModeSyncSounds) {
        const auto channel = engine.seChannels.find(name);
        if (channel != engine.seChannels.end() &&
            engine.seManager->GetState(channel->second) == SOUND_PLAYING)
            return true;
    }
    return false;
}

// Push events of a click wait or stop: the decided keys, then the pushed or repeating ones,
// in ascending code order. True when one fired.
bool FirePushEvents(COrvante& engine) {
    if (!engine.input) return false;
    for (int pass = 0; pass < 2; ++pass) {
        const auto& handlers = pass == 0 ? engine.pushHandlers : engine.repeatPushHandlers;
        for (auto entry = handlers.begin(); entry != handlers.end();) {
            const int code = entry->first;
            const bool pressed = pass == 0 ? engine.input->IsDecide(code) : engine.input->IsPush(code);
            if (pressed) {
                // A copy, and the next entry found again by its code: loading the place may
                // change the maps.
                const CScriptBlock block = entry->second;
                if (!engine.FireEvent(block)) return true;
                entry = handlers.upper_bound(code);
            } else {
                ++entry;
            }
        }
    }
    return false;
}

// The right-click script: entered by its role or a request, left by its role or a request.
// True when the caret moved.
bool HandleRightClick(COrvante& engine) {
    if (!engine.rightClickFlag) {
        if (!((engine.rightClickAllowed && RoleTriggered(engine, ROLE_RCLICK_ENTER)) ||
              engine.rightClickRequested))
            return false;
        engine.rightClickRequested = false;
        if (engine.caret->file == engine.rightClickFile) return false;
        // A script that cannot be called leaves no call to return from, so the flag stays
        // clear and the next return does not leave a call that is not the right click's.
        if (engine.CallLabel(engine.rightClickFile, "", false)) return false;
        engine.rightClickFlag = true;
        engine.rightClickDepth = 0;
        return true;
    }
    if (!(RoleTriggered(engine, ROLE_RCLICK_LEAVE) || engine.rightClickRequested)) return false;
    engine.rightClickRequested = false;
    engine.ReturnToRightClickScript();
    engine.JumpTo("leave", engine.rightClickFile);
    return true;
}

// STATUS_CLICK_WAIT, STATUS_STOP and STATUS_WAIT.
Pass CheckWait(COrvante& engine, uint64_t now) {
    COrvante::CCaret& caret = *engine.caret;
    bool skipping = false;
    if (engine.runToIndex != 0) {
        if (caret.index >= engine.runToIndex || caret.status == COrvante::STATUS_STOP) {
            // The state round trip through the save data and the "onDebugSkipOut" hook join
            // with the save data and the Lua binding.
            engine.runToIndex = 0;
            return Pass::END;
        }
        if (caret.status == COrvante::STATUS_WAIT) {
            engine.SetStatus(COrvante::STATUS_RUN);
            return Pass::NEXT;
        }
        skipping = true;
    }
    if (caret.status != COrvante::STATUS_WAIT) {
        if (FirePushEvents(engine)) return Pass::END;
        if (HandleRightClick(engine)) return Pass::NEXT;
        if (!engine.rightClickFlag &&
            ((engine.hideAllowed && RoleTriggered(engine, ROLE_HIDE)) || engine.hideRequested)) {
            engine.hideRequested = false;
            engine.HideMessageWindow();
            return Pass::CHANGED;
        }
        // The backlog joins with its pages.
        if (RoleTriggered(engine, ROLE_AUTOMODE_ON)) {
            engine.SetAutoMode(true, false);
            return Pass::CHANGED;
        }
        if (RoleTriggered(engine, ROLE_SKIP_ON)) {
            engine.SetCommandSkip(true, false);
            return Pass::CHANGED;
        }
        if (engine.debugMode != 0 && engine.input && engine.input->IsDecide(kReloadKey))
            engine.ReloadScriptsAndReport(true);
        if (caret.status == COrvante::STATUS_CLICK_WAIT) {
            if (RoleTriggered(engine, ROLE_CLICK) || skipping || engine.IsSkipping()) {
                if (SceneTweensDone(engine)) {
                    if (caret.IsWaiting()) engine.variables->SetInt("s.clickskip", 1);
                    engine.SetStatus(COrvante::STATUS_RUN);
                    return Pass::NEXT;
                }
                // The first click completes the typing; the next one goes on.
                MessageLayer(engine)->FinishSceneTweens();
                engine.variables->SetInt("s.clickskip", 1);
            }
            if (!caret.IsWaiting() && SceneTweensDone(engine)) {
                engine.ShowClickGlyph();
                if (caret.waitUntil == 0 && engine.autoMode) {
                    const int32_t delay = engine.variables->GetInt("s.automodewait");
                    caret.waitUntil = now + static_cast<uint64_t>(delay > 0 ? delay : 0);
                }
            }
        }
    }
    if (caret.waitUntil != 0 && now > caret.waitUntil && !SyncSoundPlays(engine)) {
        engine.SetStatus(COrvante::STATUS_RUN);
        return Pass::NEXT;
    }
    if (WaitFlagEnded(engine)) {
        engine.SetStatus(COrvante::STATUS_RUN);
        return Pass::NEXT;
    }
    return Pass::CHANGED;
}

// STATUS_TRANSITION: a click or skipping ends the transition at once.
Pass CheckTransition(COrvante& engine) {
    if (!(RoleTriggered(engine, ROLE_CLICK) || engine.IsSkipping())) return Pass::CHANGED;
    engine.FinishTransition();
    engine.variables->SetInt("s.clickskip", 1);
    return Pass::CHANGED;
}

// The mode keys; true when one switched a mode, which ends the frame's update.
bool HandleModeKeys(COrvante& engine) {
    if (engine.autoMode &&
        RoleTriggered(engine, engine.autoModeStopByClick ? ROLE_AUTOMODE_OFF : ROLE_AUTOMODE_OFF_NO_CLICK)) {
        engine.SetAutoMode(false, false);
        return true;
    }
    if (engine.commandSkip && RoleTriggered(engine, ROLE_SKIP_OFF)) {
        engine.SetCommandSkip(false, false);
        return true;
    }
    const bool held = engine.keyConfig->IsRoleDown(ROLE_CONTROL_SKIP);
    if (held != engine.controlSkip) engine.SetControlSkip(held);
    if (!engine.avoidFile.empty()) {
        if (!engine.avoidMode && RoleTriggered(engine, ROLE_AVOID_ON)) {
            engine.SetAvoid(true);
            return true;
        }
        if (engine.avoidMode && RoleTriggered(engine, ROLE_AVOID_OFF)) {
            engine.SetAvoid(false);
            return true;
        }
    }
    return false;
}

} // namespace

void COrvante::Update(uint64_t now) {
    frameTime = now;
    UpdateTweens(now);
    if (caret->status != STATUS_DIALOG) {
        if (touch) touch->Update(now);
        if (input) input->Update(now);
    }
    if (stage) stage->ProcessInput();
    clickEventGuard = false;
    rolloverEventGuard = false;
    musicManager->Update();
    seManager->Update();
    // The debugger link and the debug server are served here once they are part of the engine.

    // Calls added while these run wait for the next frame.
    std::list<std::function<void()>> calls;
    calls.swap(deferredCalls);
    for (auto& call : calls)
        call();

    // The "onEnterFrame" hook runs here once the Lua binding is part of the engine.
    ApplyVolumes();
    // The cursor hides once it has rested for the "mouse" tag's time.
    if (cursorHideTime != 0 && lastMouseMoveTime != 0 && now - lastMouseMoveTime >= cursorHideTime) {
        ShowSystemCursor(false);
        lastMouseMoveTime = 0;
    }
    if (HandleModeKeys(*this)) return;

    bool changed = false;
    for (;;) {
        if (changed && runToIndex == 0) return;
        Pass pass = Pass::CHANGED;
        switch (caret->status) {
        case STATUS_RUN: pass = RunOneBlock(*this); break;
        case STATUS_CLICK_WAIT:
        case STATUS_STOP:
        case STATUS_WAIT: pass = CheckWait(*this, now); break;
        case STATUS_TRANSITION: pass = CheckTransition(*this); break;
        case STATUS_HIDDEN:
            // Every other role waits until the window is shown again.
            if (RoleTriggered(*this, ROLE_UNHIDE)) ShowMessageWindow();
            pass = Pass::CHANGED;
            break;
        case STATUS_END: return;
        default:
            // Backlog, video and HTTP end through subsystems that join later; dialog,
            // restoring and the statuses only Lua sets idle. A debugger run has nothing to
            // skip in them and must not spin.
            if (runToIndex != 0) return;
            break;
        }
        if (pass == Pass::END) return;
        if (pass == Pass::CHANGED) changed = true;
    }
}

void COrvante::SetStatus(STATUS status) {
    if (caret->status == STATUS_RESTORING) return;
    caret->SetStatus(status);
    if (touch) touch->SetLongPressEnabled(autoModeAllowed && status == STATUS_CLICK_WAIT);
    switch (status) {
    case STATUS_RUN:
        // The "onClickWaitOut" hook joins with the Lua binding.
        caret->waitUntil = 0;
        caret->waitTime = caret->waitSceneTweens = caret->waitCharTweens = false;
        caret->waitSe = caret->waitVideo = false;
        HideClickGlyph();
        break;
    case STATUS_CLICK_WAIT:
    case STATUS_STOP:
        // The "onClickWaitIn" hook and the autosave join with Lua and the save data.
        break;
    case STATUS_HIDDEN: FireSystemEvent(EVENT_HIDE_IN); break;
    case STATUS_BACKLOG: FireSystemEvent(EVENT_BACKLOG_IN); break;
    case STATUS_END:
        // Global and system data are written here once the save data joins.
        break;
    default: break;
    }
}

void COrvante::RestoreStatus() {
    const STATUS old = caret->status;
    caret->status = caret->previousStatus;
    if (touch) touch->SetLongPressEnabled(autoModeAllowed && caret->status == STATUS_CLICK_WAIT);
    // The most recent first; the queue is taken first, since a fired block may queue more.
    std::deque<CScriptBlock> events;
    events.swap(pendingEvents);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
        FireEvent(*it);
    if (old == STATUS_HIDDEN) FireSystemEvent(EVENT_HIDE_OUT);
    if (old == STATUS_BACKLOG) FireSystemEvent(EVENT_BACKLOG_OUT);
}

void COrvante::ReloadScriptsAndReport(bool showBox) {
    std::string failed;
    const bool failure = ReloadScripts(failed);
    const auto box = GetSystemServices().messageBox;
    if (!showBox || !box) return;
    std::string text;
    if (failure) {
        // A script that no longer loads is said so: the game cannot go on at that position.
        text = ToUtf8(failed) + "\nスクリプトの再読み込みに失敗しました。";
    } else {
        text =
            "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
            "スクリプトを編集した場合は、\n実行位置がずれることによって、\n異常な動作になることがあります。";
    }
    box->Show("デバッグ", text, failure ? IMessageBox::Icon::STOP : IMessageBox::Icon::NONE);
}

bool COrvante::ReloadScripts(std::string& failedFile) {
    scriptLibrary.Clear();
    bool failure = false;
    auto reload = [&](const CCaret& position) {
        std::string name = position.file;
        if (name.empty() || !LoadScript(name)) return;
        if (!failure) failedFile = position.file;
        failure = true;
    };
    for (const CCaret& position : callStack)
        reload(position);
    reload(*caret);
    return failure;
}
