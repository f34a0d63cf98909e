#include "tags/FlowTags.h"

#include <algorithm>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "core/Clock.h"
#include "core/TextHelpers.h"
#include "media/sound/SoundManager.h"
#include "script/OrvanteParser.h"
#include "script/OrvanteVariables.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "stage/Stage.h"
#include "tags/ModeTags.h"
#include "tags/SceneTweens.h"
#include "tags/SoundTags.h"
#include "tags/UnusableFiles.h"
#include "text/LinkableTextLayer.h"

namespace {

constexpr const char* kBadParameter = "パラメータが不正です。";

constexpr TTagEntry<CFlowTags> kFlowTagsTable[] = {
    {"\vgoto", &CFlowTags::TagGoto}, {"tag", &CFlowTags::TagTag},
    {"stop", &CFlowTags::TagStop},   {"jump", &CFlowTags::TagJump},
    {"call", &CFlowTags::TagCall},   {"return", &CFlowTags::TagReturn},
    {"exit", &CFlowTags::TagExit},   {"callnative", &CFlowTags::TagCallnative},
    {"@", &CFlowTags::TagClickWait}, {"wait", &CFlowTags::TagWait},
};

} // namespace

void CFlowTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kFlowTagsTable); }

void CFlowTags::TagGoto(CScriptBlock& block, bool) { engine.JumpToBlockTarget(block); }

void CFlowTags::TagTag(CScriptBlock& block, bool restore) {
    const std::vector<std::string> pieces =
        SplitStringEscaped(block.GetParam("data"), ",", "\\", engine.Charset());
    if (pieces.empty() || pieces.size() % 2 == 0) {
        engine.ReportError(block, kBadParameter);
        return;
    }
    CScriptBlock built(pieces[0]);
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        built.params[pieces[i]] = pieces[i + 1];
    engine.ExecuteTag(restore, std::move(built));
}

void CFlowTags::TagJump(CScriptBlock& block, bool) {
    if (engine.JumpTo(block.GetParam("label"), block.GetParam("file"))) ReportPlaceNotFound(engine, block);
}

void CFlowTags::TagCall(CScriptBlock& block, bool) {
    if (engine.CallsTooDeep(block)) return;
    if (engine.CallLabel(block.GetParam("file"), block.GetParam("label"), false))
        ReportPlaceNotFound(engine, block);
}

void CFlowTags::TagReturn(CScriptBlock&, bool) {
    if (engine.ReturnFromCall()) engine.SetStatus(IEngineContext::STATUS_END);
}

void CFlowTags::TagExit(CScriptBlock&, bool) { engine.SetStatus(IEngineContext::STATUS_END); }

void CFlowTags::RevealText(bool evenWhileSkipping) {
    CStage* stage = engine.Stage();
    if (!stage || !stage->CurrentMessageLayer()) return;
    // Skipping shows the text at once: an empty list starts no tween and reveals everything.
    static const CTextLayer::TweenList none;
    const bool animate = evenWhileSkipping || !engine.IsSkipping();
    stage->CurrentMessageLayer()->StartSceneTweens(
        animate ? engine.SceneTweens().Of(CSceneTweens::IN, engine.CurrentMessageLayerName()) : none, true);
}

void CFlowTags::TagClickWait(CScriptBlock&, bool) {
    RevealText();
    engine.SetStatus(IEngineContext::STATUS_CLICK_WAIT);
}

void CFlowTags::TagStop(CScriptBlock&, bool) {
    RevealText();
    CCaret& caret = engine.Caret();
    if (caret.status != IEngineContext::STATUS_RESTORING) {
        // Written into the caret directly: a stop has none of SetStatus's side effects.
        caret.previousStatus = caret.status;
        caret.status = IEngineContext::STATUS_STOP;
        if (COrvanteTouch* touch = engine.Touch()) touch->SetLongPressEnabled(false);
        engine.Autosave();
    }
    if (modes.AutoModeStopsByStop()) modes.SetAutoMode(false, false);
}

void CFlowTags::TagWait(CScriptBlock& block, bool) {
    // What the wait is for is read before the game's state (skipping, a channel that plays
    // nothing) decides that there is no wait at all.
    const int input = ParseDecimalInt(block.GetParam("input"));
    const bool forSe = block.HasParam("se");
    const bool forVideo = !forSe && block.HasParam("video");
    const int scenario = forSe || forVideo ? 0 : ParseDecimalInt(block.GetParam("scenario"));
    const bool timed = forSe ? block.HasParam("time") : !forVideo && scenario != 1 && scenario != 2;
    // A negative time is no wait at all.
    const int time = timed ? std::max(ParseDecimalInt(block.GetParam("time")), 0) : 0;
    if (input == 2 && engine.IsSkipping()) return;
    CCaret& caret = engine.Caret();
    if (forSe) {
        const std::string& name = block.GetParam("se");
        const auto& channels = sound.EffectChannels();
        const auto channel = channels.find(name);
        if (channel == channels.end()) return;
        const int32_t id = channel->second;
        if (timed) {
            const uint32_t start = sound.Effects().GetStartTime(id);
            if (start == 0) return;
            // The player keeps its start on the 32-bit view of the clock: it lies this many
            // milliseconds back on the wide clock, so the sum never wraps.
            const uint64_t now = GetTimeMs();
            const uint64_t started = now - static_cast<uint32_t>(static_cast<uint32_t>(now) - start);
            caret.waitTime = true;
            caret.waitUntil = started + static_cast<uint64_t>(time);
        } else {
            caret.waitSe = true;
            caret.waitSeName = name;
            caret.waitSeId = id;
        }
    } else if (forVideo) {
        caret.waitVideo = true;
        caret.waitVideoName = block.GetParam("video");
    } else if (scenario == 1) {
        caret.waitSceneTweens = true;
        RevealText(true);
    } else if (scenario == 2) {
        caret.waitCharTweens = true;
    } else {
        // 64-bit sum on the monotonic clock: no wrap can make the wait endless or instant.
        caret.waitTime = true;
        caret.waitUntil = GetTimeMs() + static_cast<uint64_t>(time);
        RevealText();
    }
    engine.SetStatus(input == 1 ? IEngineContext::STATUS_CLICK_WAIT : IEngineContext::STATUS_WAIT);
}

void CFlowTags::TagCallnative(CScriptBlock& block, bool) {
    // A library that cannot be loaded, or a missing function, gives the empty text.
    const std::string result =
        CallNativeFunction(block.GetParam("module"), block.GetParam("method"), block.GetParam("param"));
    engine.Variables().SetString(block.GetParam("result"), result);
}
