#include <list>
#include <set>
#include <string>
#include <utility>

#include "script/Orvante.h"
#include "script/OrvanteCaret.h"

namespace {

// What one pass of the interpretation loop leaves behind.
enum class Pass { NEXT, CHANGED, END };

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
                // Command skip stops at unread text (control skip does not). Switching it off
                // fires its event once the mode switches are part of the engine, and that
                // event may move the caret: the block taken here is then no longer next.
                const std::string file = caret.file;
                const int32_t index = caret.index;
                engine.commandSkip = false;
                if (engine.caret->file.empty() || engine.caret->file != file || engine.caret->index != index)
                    return Pass::NEXT;
                marks.insert(index);
                if (engine.currentBlockAlreadyRead) {
                    engine.variables->SetInt("s.status.alreadyread", 0);
                    engine.currentBlockAlreadyRead = false;
                }
            }
        }
        ++caret.index;
        engine.ExecuteTag(false, std::move(block));
    }
    const COrvante::STATUS status = engine.caret->status;
    if (status == COrvante::STATUS_END) return Pass::END;
    return status == COrvante::STATUS_RUN ? Pass::NEXT : Pass::CHANGED;
}

// The caret's wait flags other than the timed one, the first set one deciding. True when
// one is set and its wait has ended.
bool WaitFlagEnded(const COrvante::CCaret& caret) {
    // Scene and per-character tweens belong to the current message layer; until the stage
    // joins the engine there is none, so nothing is typing.
    if (caret.waitSceneTweens || caret.waitCharTweens) return true;
    // A sound or a video layer that does not exist ends its wait; without the sound
    // managers and the layer tree none exists.
    if (caret.waitSe || caret.waitVideo) return true;
    return false;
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
        // Push events, right click, hide, backlog, the mode roles and the F5 reload are
        // decided by the input's key roles, which join with the input.
        if (caret.status == COrvante::STATUS_CLICK_WAIT && skipping) {
            // No message layer yet, so its text is always complete.
            if (caret.IsWaiting()) engine.variables->SetInt("s.clickskip", 1);
            engine.SetStatus(COrvante::STATUS_RUN);
            return Pass::NEXT;
        }
        if (caret.status == COrvante::STATUS_CLICK_WAIT && !caret.IsWaiting() && caret.waitUntil == 0 &&
            engine.autoMode) {
            // The click glyph is shown here once it is part of the engine.
            const int32_t delay = engine.variables->GetInt("s.automodewait");
            caret.waitUntil = now + static_cast<uint64_t>(delay > 0 ? delay : 0);
        }
    }
    if (caret.waitUntil != 0 && now > caret.waitUntil) {
        // In automatic mode a sync sound still playing holds the wait; sounds join later.
        engine.SetStatus(COrvante::STATUS_RUN);
        return Pass::NEXT;
    }
    if (WaitFlagEnded(caret)) {
        engine.SetStatus(COrvante::STATUS_RUN);
        return Pass::NEXT;
    }
    return Pass::CHANGED;
}

} // namespace

void COrvante::Update(uint64_t now) {
    frameTime = now;
    // Tweens, the touch and input updates, the stage's input pass, the sound managers, the
    // debugger link and the debug server join here with their subsystems.
    clickEventGuard = false;
    rolloverEventGuard = false;

    // Calls added while these run wait for the next frame.
    std::list<std::function<void()>> calls;
    calls.swap(deferredCalls);
    for (auto& call : calls)
        call();

    // The "onEnterFrame" hook, the volumes, cursor hiding and the mode keys join with Lua,
    // the sound managers and the input.

    bool changed = false;
    for (;;) {
        if (changed && runToIndex == 0) return;
        Pass pass = Pass::CHANGED;
        switch (caret->status) {
        case STATUS_RUN: pass = RunOneBlock(*this); break;
        case STATUS_CLICK_WAIT:
        case STATUS_STOP:
        case STATUS_WAIT: pass = CheckWait(*this, now); break;
        case STATUS_END: return;
        default:
            // Transition, hidden, backlog, video and HTTP end through subsystems that join
            // later; dialog, restoring and the statuses only Lua sets idle. A debugger run
            // has nothing to skip in them and must not spin.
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
    // The touch object's long press follows the status once touch joins the engine.
    switch (status) {
    case STATUS_RUN:
        // The "onClickWaitOut" hook joins with the Lua binding.
        caret->waitUntil = 0;
        caret->waitTime = caret->waitSceneTweens = caret->waitCharTweens = false;
        caret->waitSe = caret->waitVideo = false;
        // The click glyph is hidden here once it is part of the engine.
        break;
    case STATUS_CLICK_WAIT:
    case STATUS_STOP:
        // The "onClickWaitIn" hook and the autosave join with Lua and the save data.
        break;
    case STATUS_HIDDEN:
    case STATUS_BACKLOG:
        // The "hidein" and "backlogin" blocks fire once events are part of the engine.
        break;
    case STATUS_END:
        // Global and system data are written here once the save data joins.
        break;
    default: break;
    }
}

void COrvante::RestoreStatus() {
    caret->status = caret->previousStatus;
    // The postponed events (most recent first) and the "hideout"/"backlogout" blocks fire
    // here once events are part of the engine; until then the queue keeps them.
}
