#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/TextHelpers.h"
#include "media/sound/SoundManager.h"
#include "script/Orvante.h"
#include "script/OrvanteCaret.h"
#include "script/OrvanteParser.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "stage/Stage.h"
#include "text/LinkableTextLayer.h"

namespace {

constexpr const char* kPlaceNotFound = "指定された場所は見つかりません。";
constexpr const char* kBadParameter = "パラメータが不正です。";

// Text that a decimal read takes a number from; anything else is no target at all rather
// than the first block.
bool HasLeadingNumber(const std::string& text) {
    size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at != std::string::npos && (text[at] == '+' || text[at] == '-')) ++at;
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

} // namespace

void COrvante::JumpToBlockTarget(const CScriptBlock& block) {
    const auto found = scriptLibrary.scripts.find(caret->file);
    const int64_t count =
        found == scriptLibrary.scripts.end() ? 0 : static_cast<int64_t>(found->second.size());
    int64_t target = count;
    if (HasLeadingNumber(block.GetParam(kJumpTargetKey))) {
        const int parsed = ParseDecimalInt(block.GetParam(kJumpTargetKey));
        if (parsed >= 0 && parsed <= count) target = parsed;
    }
    caret->index = static_cast<int32_t>(target);
}

void COrvante::TagGoto(CScriptBlock& block, bool) { JumpToBlockTarget(block); }

void COrvante::TagTag(CScriptBlock& block, bool restore) {
    const std::vector<std::string> pieces = SplitStringEscaped(block.GetParam("data"), ",", "\\", utf8Mode);
    if (pieces.empty() || pieces.size() % 2 == 0) {
        ReportError(block, kBadParameter);
        return;
    }
    CScriptBlock built(pieces[0]);
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        built.params[pieces[i]] = pieces[i + 1];
    ExecuteTag(restore, std::move(built));
}

void COrvante::TagJump(CScriptBlock& block, bool) {
    if (JumpTo(block.GetParam("label"), block.GetParam("file")))
        ReportError(block, kPlaceNotFound);
}

void COrvante::TagCall(CScriptBlock& block, bool) {
    if (CallLabel(block.GetParam("file"), block.GetParam("label"), false))
        ReportError(block, kPlaceNotFound);
}

void COrvante::TagReturn(CScriptBlock&, bool) {
    if (ReturnFromCall()) SetStatus(STATUS_END);
}

void COrvante::TagExit(CScriptBlock&, bool) {
    // The main window closes on STATUS_END once the shell is wired to the engine.
    SetStatus(STATUS_END);
}

void COrvante::RevealText() {
    if (!stage || !stage->currentMessageLayer) return;
    // Skipping shows the text at once. Otherwise the click-wait scene tweens of the "scetween"
    // tag play; until that tag is part of the engine there are none, so the text shows whole.
    stage->currentMessageLayer->StartSceneTweens(CTextLayer::TweenList(), true);
}

void COrvante::TagClickWait(CScriptBlock&, bool) {
    RevealText();
    SetStatus(STATUS_CLICK_WAIT);
}

void COrvante::TagStop(CScriptBlock&, bool) {
    RevealText();
    if (caret->status != STATUS_RESTORING) {
        // Written into the caret directly: a stop has none of SetStatus's side effects.
        caret->previousStatus = caret->status;
        caret->status = STATUS_STOP;
        if (touch) touch->SetLongPressEnabled(false);
        // The autosave runs here (unless skipping) once the save data is part of the engine.
    }
    if (autoModeStopByStop) SetAutoMode(false, false);
}

void COrvante::TagWait(CScriptBlock& block, bool) {
    const int input = ParseDecimalInt(block.GetParam("input"));
    if (input == 2 && IsSkipping()) return;
    if (block.HasParam("se")) {
        const std::string& name = block.GetParam("se");
        const auto channel = seChannels.find(name);
        if (channel == seChannels.end()) return;
        const int32_t id = channel->second;
        if (block.HasParam("time")) {
            const uint32_t start = seManager->GetStartTime(id);
            if (start == 0) return;
            // The player keeps its start on the 32-bit view of the clock: it lies this many
            // milliseconds back on the wide clock, so the sum never wraps.
            const uint64_t now = GetTimeMs();
            const uint64_t started = now - static_cast<uint32_t>(static_cast<uint32_t>(now) - start);
            const int time = ParseDecimalInt(block.GetParam("time"));
            caret->waitTime = true;
            caret->waitUntil = started + static_cast<uint64_t>(time > 0 ? time : 0);
        } else {
            caret->waitSe = true;
            caret->waitSeName = name;
            caret->waitSeId = id;
        }
    } else if (block.HasParam("video")) {
        caret->waitVideo = true;
        caret->waitVideoName = block.GetParam("video");
    } else {
        const int scenario = ParseDecimalInt(block.GetParam("scenario"));
        if (scenario == 1) {
            caret->waitSceneTweens = true;
            // The message layer's configured scene tweens start here once the "scetween" tag
            // that configures them is part of the engine.
        } else if (scenario == 2) {
            caret->waitCharTweens = true;
        } else {
            // 64-bit sum on the monotonic clock: no wrap can make the wait endless or instant.
            // A negative time is no wait at all.
            const int time = ParseDecimalInt(block.GetParam("time"));
            caret->waitTime = true;
            caret->waitUntil = GetTimeMs() + static_cast<uint64_t>(time > 0 ? time : 0);
            RevealText();
        }
    }
    SetStatus(input == 1 ? STATUS_CLICK_WAIT : STATUS_WAIT);
}

void COrvante::TagCallnative(CScriptBlock& block, bool) {
    // A library that cannot be loaded, or a missing function, gives the empty text.
    const std::string result =
        CallNativeFunction(block.GetParam("module"), block.GetParam("method"), block.GetParam("param"));
    variables->SetString(block.GetParam("result"), result);
}
