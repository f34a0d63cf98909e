/*
 * Moves the caret between scripts. JumpTo replaces it with a fresh caret at a label's position.
 * CallLabel first saves it on callStack and opens a variable frame, and ReturnFromCall restores
 * the saved caret and closes that frame, so each call that goes ahead needs one matching return. A
 * true result from these methods means the caret did not move.
 */
#include <cstdlib>

#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "shell/OrvanteTouch.h"

bool COrvante::JumpTo(const std::string& label, const std::string& file) {
    // An empty file means a label in the current script, and the resolved name goes into the new
    // caret.
    std::string name = file.empty() ? caret->file : file;
    if (LoadScript(name)) return true;
    // Without a label the new caret starts at index 0, the top of the file.
    int32_t target = 0;
    if (!label.empty()) {
        const auto table = scriptLibrary.labelTables.find(name);
        // A file with no label table, or a label it lacks, leaves the caret untouched.
        if (table == scriptLibrary.labelTables.end()) return true;
        const auto found = table->second.find(label);
        if (found == table->second.end()) return true;
        target = found->second;
    }
    *caret = CCaret(std::move(name), target);
    HideClickGlyph();
    return false;
}

bool COrvante::CallLabel(const std::string& file, const std::string& label, bool emptyTarget) {
    // Saved before JumpTo overwrites *caret. It is popped again only when the jump fails and an
    // empty target was not asked for.
    callStack.push_back(*caret);
    if (file.empty() && label.empty() && emptyTarget) {
        *caret = CCaret();
    } else if (JumpTo(label, file) && !emptyTarget) {
        callStack.pop_back();
        return true;
    }
    // Counts calls nested inside right-click handling, so that ReturnFromCall can tell the
    // outermost return, which clears the flag, from inner ones.
    if (rightClickFlag) ++rightClickDepth;
    variables->PushFrame();
    return false;
}

bool COrvante::ReturnFromCall() {
    if (callStack.empty()) return true;
    *caret = std::move(callStack.back());
    callStack.pop_back();
    if (touch) touch->SetLongPressEnabled(autoModeAllowed && caret->status == STATUS_CLICK_WAIT);
    if (rightClickFlag) {
        if (rightClickDepth == 0) {
            rightClickFlag = false; // changed global and system data are saved here with the save data
        } else {
            --rightClickDepth;
        }
    }
    variables->PopFrame();
    return false;
}

void COrvante::ReturnToRightClickScript() {
    // With the flag set and depth 2, two returns run, taking the depth to 1 and then 0. The caret
    // ends up in the right-click script itself, with the flag still on.
    while (rightClickDepth != 0) {
        // A depth the stack cannot back (a damaged or edited state) must not loop for ever.
        if (ReturnFromCall()) {
            rightClickDepth = 0;
            break;
        }
    }
}

void COrvante::TagDebugprint(CScriptBlock& block, bool) {
    const int level = std::atoi(block.GetParam("level").c_str());
    Log(level, "%s(%d): %s", caret->file.c_str(), block.line, block.GetParam("data").c_str());
}
