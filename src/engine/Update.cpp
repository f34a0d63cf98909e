#include <list>
#include <set>
#include <string>
#include <utility>

#include "core/TweenRegistry.h"
#include "engine/Debugging.h"
#include "engine/Orvante.h"
#include "media/sound/SoundManager.h"
#include "shell/InputCode.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "stage/Stage.h"
#include "tags/BacklogTags.h"
#include "tags/EventTags.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/NetTags.h"
#include "tags/SoundTags.h"
#include "tags/SystemTags.h"
#include "tags/TransitionTags.h"
#include "tags/VideoTags.h"
#include "text/LinkableTextLayer.h"

namespace {

// The key that reloads the scripts in debug mode.
constexpr int kReloadKey = 116; // F5

// The current message layer, or null without a stage.
CLinkableTextLayer* MessageLayer(CStage* stage) {
    return stage ? stage->CurrentMessageLayer().get() : nullptr;
}

bool SceneTweensDone(CStage* stage) {
    const CTextLayer* layer = MessageLayer(stage);
    return !layer || layer->AreSceneTweensDone();
}

} // namespace

// STATUS_RUN: one block, inserted ones first, else the block at the caret.
COrvante::Pass COrvante::RunOneBlock() {
    if (!caret.insertedBlocks.empty()) {
        CScriptBlock block = std::move(caret.insertedBlocks.front());
        caret.insertedBlocks.pop_front();
        ExecuteTag(false, std::move(block));
    } else {
        const auto script =
            caret.file.empty() ? scriptLibrary.scripts.end() : scriptLibrary.scripts.find(caret.file);
        const size_t count = script == scriptLibrary.scripts.end() ? 0 : script->second.size();
        if (caret.index < 0 || static_cast<size_t>(caret.index) >= count) {
            if (!ReturnFromCall()) return Pass::NEXT;
            SetStatus(STATUS_END);
            return Pass::END;
        }
        // A copy: the handler may change it, and a reload may drop the file's blocks.
        const CScriptBlock* stored = script->second[static_cast<size_t>(caret.index)].get();
        CScriptBlock block = stored ? *stored : CScriptBlock();
        if (modes->IsTracking() && block.name != "alreadyread" && !modes->MarkRead(caret.file, caret.index))
            return Pass::NEXT;
        ++caret.index;
        ExecuteTag(false, std::move(block));
    }
    if (caret.status == STATUS_END) return Pass::END;
    return caret.status == STATUS_RUN ? Pass::NEXT : Pass::CHANGED;
}

// The caret's wait flags other than the timed one, the first set one deciding. True when
// one is set and its wait has ended.
bool COrvante::WaitFlagEnded() {
    const CTextLayer* layer = MessageLayer(stage.get());
    if (caret.waitSceneTweens) return SceneTweensDone(stage.get());
    if (caret.waitCharTweens) return !layer || layer->AreCharTweensDone();
    // A sound or a video layer that does not exist ends its wait.
    if (caret.waitSe) return sound->Effects().GetState(caret.waitSeId) == SOUND_STOPPED;
    if (caret.waitVideo) {
        const OrvanteLayerPtr node =
            stage ? stage->RootLayer()->FindOrvanteLayer(caret.waitVideoName) : nullptr;
        return !node || !node->IsVideoPlaying();
    }
    return false;
}

// In automatic mode a listed sound effect that plays once (not looping) holds the advance.
bool COrvante::SyncSoundPlays() {
    if (!modes->IsAutoMode()) return false;
    for (const std::string& name : modes->AutoModeSyncSounds())
        if (sound->IsPlayingOnce(name)) return true;
    return false;
}

// The right-click script: entered by its role or a request, left by its role or a request.
// True when the caret moved.
bool COrvante::HandleRightClick() {
    if (!rightClickFlag) {
        const bool role = systemTags->IsRightClickAllowed() && keyConfig->IsRoleTriggered(ROLE_RCLICK_ENTER);
        if (!modes->TakeRequest(CModeTags::Request::RIGHT_CLICK) && !role) return false;
        const std::string& file = systemTags->RightClickFile();
        if (caret.file == file) return false;
        // A script that cannot be called leaves no call to return from, so the flag stays
        // clear and the next return does not leave a call that is not the right click's.
        if (CallLabel(file, "", false)) return false;
        rightClickFlag = true;
        rightClickDepth = 0;
        return true;
    }
    const bool leave = keyConfig->IsRoleTriggered(ROLE_RCLICK_LEAVE);
    if (!modes->TakeRequest(CModeTags::Request::RIGHT_CLICK) && !leave) return false;
    ReturnToRightClickScript();
    // A script without "leave" stays where the unwinding left it.
    (void)JumpTo("leave", systemTags->RightClickFile());
    return true;
}

// STATUS_CLICK_WAIT, STATUS_STOP and STATUS_WAIT.
COrvante::Pass COrvante::CheckWait(uint64_t now) {
    bool skipping = false;
    if (runToIndex != 0) {
        if (caret.index >= runToIndex || caret.status == STATUS_STOP) {
            runToIndex = 0;
            // The run skipped the waits and the drawing on the way: a save and load in memory
            // builds the screen of the position reached.
            RoundTripState();
            luaTags->CallHook(LuaHook::ON_DEBUG_SKIP_OUT);
            return Pass::END;
        }
        if (caret.status == STATUS_WAIT) {
            SetStatus(STATUS_RUN);
            return Pass::NEXT;
        }
        skipping = true;
    }
    if (caret.status != STATUS_WAIT) {
        if (input && events->FirePushEvents(*input)) return Pass::END;
        if (HandleRightClick()) return Pass::NEXT;
        if (!rightClickFlag) {
            const bool role = modes->IsHideAllowed() && keyConfig->IsRoleTriggered(ROLE_HIDE);
            if (modes->TakeRequest(CModeTags::Request::HIDE) || role) {
                modes->HideMessageWindow();
                return Pass::CHANGED;
            }
        }
        // The role is asked even inside the right-click script, where it does nothing.
        const bool backlogRole = keyConfig->IsRoleTriggered(ROLE_BACKLOG_OPEN);
        if (!rightClickFlag) {
            const bool requested = modes->TakeRequest(CModeTags::Request::BACKLOG);
            if (requested || (backlogTags->IsAllowed() && backlogRole)) {
                backlogTags->OpenBacklog();
                return Pass::CHANGED;
            }
        }
        if (keyConfig->IsRoleTriggered(ROLE_AUTOMODE_ON)) {
            modes->SetAutoMode(true, false);
            return Pass::CHANGED;
        }
        if (keyConfig->IsRoleTriggered(ROLE_SKIP_ON)) {
            modes->SetCommandSkip(true, false);
            return Pass::CHANGED;
        }
        if (debugMode != 0 && input && input->IsDecide(kReloadKey)) ReloadScriptsAndReport(true);
        if (caret.status == STATUS_CLICK_WAIT) {
            if (keyConfig->IsRoleTriggered(ROLE_CLICK) || skipping || IsSkipping()) {
                if (SceneTweensDone(stage.get())) {
                    if (caret.IsWaiting()) variables->SetInt("s.clickskip", 1);
                    SetStatus(STATUS_RUN);
                    return Pass::NEXT;
                }
                // The first click completes the typing; the next one goes on.
                MessageLayer(stage.get())->FinishSceneTweens();
                variables->SetInt("s.clickskip", 1);
            }
            if (!caret.IsWaiting() && SceneTweensDone(stage.get())) {
                ShowClickGlyph();
                if (caret.waitUntil == 0 && modes->IsAutoMode()) {
                    const int32_t delay = variables->GetInt("s.automodewait");
                    caret.waitUntil = now + static_cast<uint64_t>(delay > 0 ? delay : 0);
                }
            }
        }
    }
    if (caret.waitUntil != 0 && now > caret.waitUntil && !SyncSoundPlays()) {
        SetStatus(STATUS_RUN);
        return Pass::NEXT;
    }
    if (WaitFlagEnded()) {
        SetStatus(STATUS_RUN);
        return Pass::NEXT;
    }
    return Pass::CHANGED;
}

// The mode keys; true when one switched a mode, which ends the frame's update.
bool COrvante::HandleModeKeys() {
    if (modes->IsAutoMode() &&
        keyConfig->IsRoleTriggered(modes->AutoModeStopsByClick() ? ROLE_AUTOMODE_OFF
                                                                 : ROLE_AUTOMODE_OFF_NO_CLICK)) {
        modes->SetAutoMode(false, false);
        return true;
    }
    if (modes->IsCommandSkip() && keyConfig->IsRoleTriggered(ROLE_SKIP_OFF)) {
        modes->SetCommandSkip(false, false);
        return true;
    }
    const bool held = keyConfig->IsRoleDown(ROLE_CONTROL_SKIP);
    if (held != modes->IsControlSkip()) modes->SetControlSkip(held);
    if (!modes->AvoidFile().empty()) {
        if (!modes->IsAvoid() && keyConfig->IsRoleTriggered(ROLE_AVOID_ON)) {
            SetAvoid(true);
            return true;
        }
        if (modes->IsAvoid() && keyConfig->IsRoleTriggered(ROLE_AVOID_OFF)) {
            SetAvoid(false);
            return true;
        }
    }
    return false;
}

bool COrvante::StopRequested() {
    if (!stopSeen && stopCheck && stopCheck()) stopSeen = true;
    return stopSeen;
}

void COrvante::Update(uint64_t now) {
    frameTime = now;
    stopSeen = false;
    // Ready before the script runs: a second request may come while it never returns.
    PrepareCutExitSaveBeforeExit();
    LogQueuedCoreLines();
    // What the tweens move, down to the last step of one that ends now, must reach the screen,
    // though the input pass below consumes the change flags that their steps set.
    if (stage && GetTweenCount() != 0) stage->NoteTweensSwept();
    UpdateTweens(now);
    if (caret.status != STATUS_DIALOG) {
        if (touch) touch->Update(now);
        if (input) input->Update(now);
    }
    if (stage) stage->ProcessInput();
    modes->BeginFrame();
    sound->Update();
    debugging->Update(now, debugMode, traceBuffer);

    // Calls added while these run wait for the next frame.
    std::list<std::function<void()>> calls;
    calls.swap(deferredCalls);
    for (auto& call : calls)
        call();

    luaTags->CallHook(LuaHook::ON_ENTER_FRAME);
    sound->ApplyVolumes();
    systemTags->Update(now);
    if (HandleModeKeys()) return;

    bool changed = false;
    for (;;) {
        if (changed && runToIndex == 0) return;
        // Every pass asks, so a script that never waits ends as soon as the tag that ran when
        // the request came returns, however long each of its tags takes (a native call, a huge
        // picture): a count of passes would let a few slow tags outlast the deadline on the
        // request. The check costs a clock read; the window itself is looked at more rarely.
        if (StopRequested()) return;
        Pass pass = Pass::CHANGED;
        switch (caret.status) {
        case STATUS_RUN: pass = RunOneBlock(); break;
        case STATUS_CLICK_WAIT:
        case STATUS_STOP:
        case STATUS_WAIT: pass = CheckWait(now); break;
        case STATUS_TRANSITION:
            // A click or skipping ends the transition at once.
            transitions->CheckTransition();
            pass = Pass::CHANGED;
            break;
        case STATUS_HIDDEN:
            // Every other role waits until the window is shown again.
            if (keyConfig->IsRoleTriggered(ROLE_UNHIDE)) modes->ShowMessageWindow();
            pass = Pass::CHANGED;
            break;
        case STATUS_BACKLOG:
            backlogTags->CheckBacklog();
            // A debugger run has nothing to skip while the backlog is open and must not spin.
            if (runToIndex != 0 && caret.status == STATUS_BACKLOG) return;
            pass = Pass::CHANGED;
            break;
        case STATUS_VIDEO: pass = video->CheckWindowVideo() ? Pass::NEXT : Pass::CHANGED; break;
        // One step of the request a frame: the game never waits for the server.
        case STATUS_HTTP: pass = netTags->Http().Update() ? Pass::CHANGED : Pass::END; break;
        case STATUS_END: return;
        default:
            // Dialog, restoring and the statuses only Lua sets idle. A debugger run has nothing to
            // skip in them and must not spin.
            if (runToIndex != 0) return;
            break;
        }
        if (pass == Pass::END) return;
        if (pass == Pass::CHANGED) changed = true;
    }
}

void COrvante::SetStatus(STATUS status) {
    if (caret.status == STATUS_RESTORING) return;
    caret.SetStatus(status);
    if (touch) touch->SetLongPressEnabled(modes->IsAutoModeAllowed() && status == STATUS_CLICK_WAIT);
    switch (status) {
    case STATUS_RUN:
        // The hook still sees the wait that ends.
        if (caret.previousStatus == STATUS_CLICK_WAIT) luaTags->CallHook(LuaHook::ON_CLICK_WAIT_OUT);
        caret.waitUntil = 0;
        caret.waitTime = caret.waitSceneTweens = caret.waitCharTweens = false;
        caret.waitSe = caret.waitVideo = false;
        HideClickGlyph();
        break;
    case STATUS_CLICK_WAIT:
        luaTags->CallHook(LuaHook::ON_CLICK_WAIT_IN);
        Autosave();
        break;
    case STATUS_STOP: Autosave(); break;
    case STATUS_HIDDEN: FireSystemEvent(EVENT_HIDE_IN); break;
    case STATUS_BACKLOG: FireSystemEvent(EVENT_BACKLOG_IN); break;
    case STATUS_END:
        // The player sees the game end here, however long its save then takes.
        if (endNotice) endNotice();
        SaveGame(false, true, "");
        break;
    default: break;
    }
}

void COrvante::RestoreStatus() {
    const STATUS old = caret.status;
    caret.status = caret.previousStatus;
    if (touch) touch->SetLongPressEnabled(modes->IsAutoModeAllowed() && caret.status == STATUS_CLICK_WAIT);
    // The most recent first; the queue is taken first, since a fired block may queue more.
    std::deque<CScriptBlock> queued;
    queued.swap(pendingEvents);
    for (auto it = queued.rbegin(); it != queued.rend(); ++it)
        (void)FireEvent(*it); // a place that cannot be reached runs nothing, as for any event
    if (old == STATUS_HIDDEN) FireSystemEvent(EVENT_HIDE_OUT);
    if (old == STATUS_BACKLOG) FireSystemEvent(EVENT_BACKLOG_OUT);
}

void COrvante::ReloadScriptsAndReport(bool showBox) {
    std::string failed;
    const bool failure = ReloadScripts(failed);
    if (failure) ReportUnusableFile(FileUse::SCRIPT, failed, nullptr, {kScriptExtension});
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
    reload(caret);
    return failure;
}
