/*
 * Moves the script caret: jumps to a label, calls with a return stack, returns from calls, and
 * jumps to a block index. Each bool method returns true on failure and false on success. Each call
 * pushes the current caret and a variable frame, and ReturnFromCall pops both. rightClickDepth
 * counts the calls nested inside the right-click call, so only the outermost return ends
 * right-click mode.
 */
#include <string>

#include "core/TextHelpers.h"
#include "engine/Orvante.h"
#include "script/OrvanteParser.h"
#include "shell/OrvanteTouch.h"
#include "tags/ModeTags.h"

namespace {

// Text that a decimal read takes a number from; anything else is no target at all rather
// than the first block.
bool HasLeadingNumber(const std::string& text) {
    size_t at = text.find_first_not_of(" \t\n\v\f\r");
    // One sign is allowed after the whitespace, so " -3" counts as a number but "-" alone does
    // not.
    if (at != std::string::npos && (text[at] == '+' || text[at] == '-')) ++at;
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

} // namespace

bool COrvante::JumpTo(const std::string& label, const std::string& file) {
    std::string name = file.empty() ? caret.file : file;
    // If the script fails to load, the method returns before the caret changes, so the caret stays
    // on its old position.
    if (LoadScript(name)) return true;
    int32_t target = 0;
    if (!label.empty()) {
        const auto table = scriptLibrary.labelTables.find(name);
        if (table == scriptLibrary.labelTables.end()) return true;
        const auto found = table->second.find(label);
        if (found == table->second.end()) return true;
        target = found->second;
    }
    caret = CCaret(std::move(name), target);
    HideClickGlyph();
    return false;
}

bool COrvante::CallsTooDeep(const CScriptBlock& block) {
    if (callStack.size() < kMaxCallDepth) return false;
    ScriptError(1, block, "呼び出しの入れ子が %zu 段を超えるため、この呼び出しは行われません。",
                kMaxCallDepth);
    return true;
}

bool COrvante::CallLabel(const std::string& file, const std::string& label, bool emptyTarget) {
    // Callers with a block report this themselves (CallsTooDeep).
    if (callStack.size() >= kMaxCallDepth) return true;
    callStack.push_back(caret);
    if (file.empty() && label.empty() && emptyTarget) {
        caret = CCaret();
        HideClickGlyph();
    } else if (JumpTo(label, file) && !emptyTarget) {
        callStack.pop_back();
        return true;
    }
    if (rightClickFlag) ++rightClickDepth;
    variables->PushFrame();
    return false;
}

bool COrvante::ReturnFromCall() {
    if (callStack.empty()) return true;
    caret = std::move(callStack.back());
    callStack.pop_back();
    if (touch) touch->SetLongPressEnabled(modes->IsAutoModeAllowed() && caret.status == STATUS_CLICK_WAIT);
    if (rightClickFlag) {
        // A depth of 0 means this return leaves the right-click call itself rather than one nested
        // inside it.
        if (rightClickDepth == 0) {
            rightClickFlag = false;
            // Settings changed in the right-click menu are kept at once.
            SaveGame(false, false, "");
        } else {
            --rightClickDepth;
        }
    }
    variables->PopFrame();
    return false;
}

void COrvante::ReturnToRightClickScript() {
    while (rightClickDepth != 0) {
        // A depth the stack cannot back (a damaged or edited state) must not loop for ever.
        if (ReturnFromCall()) {
            rightClickDepth = 0;
            break;
        }
    }
}

void COrvante::JumpToBlockTarget(const CScriptBlock& block) {
    const auto found = scriptLibrary.scripts.find(caret.file);
    const int64_t count =
        found == scriptLibrary.scripts.end() ? 0 : static_cast<int64_t>(found->second.size());
    // An unreadable or out-of-range target goes to the end of the script. With 10 blocks, "12"
    // gives 10, "5" gives 5 and "x" gives 10.
    int64_t target = count;
    if (HasLeadingNumber(block.GetParam(kJumpTargetKey))) {
        const int parsed = ParseDecimalInt(block.GetParam(kJumpTargetKey));
        if (parsed >= 0 && parsed <= count) target = parsed;
    }
    caret.index = static_cast<int32_t>(target);
}
