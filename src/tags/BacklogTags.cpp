/*
 * Keeps the backlog's options, runs its three script tags and drives the open and close cycle of
 * its page mode. OpenBacklog needs the message layer named by layerId and a page the backlog can
 * open; it then suspends the message window through the mode tags with hideList and fades in the
 * current layer's indicator. CheckBacklog polls the keys each frame and ends in CloseBacklog,
 * which undoes those steps. Bind and Unbind put the backlog itself into the root layer at layerId
 * or take it out, and SyncFields ties the options to save fields.
 */
#include "tags/BacklogTags.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "context/OrvanteInput.h"
#include "core/Numbers.h"
#include "core/TextHelpers.h"
#include "display/LayerAttributes.h"
#include "display/OrvanteLayer.h"
#include "save/StateEncoding.h"
#include "script/OrvanteVariables.h"
#include "stage/Stage.h"
#include "tags/LayerFades.h"
#include "tags/ModeTags.h"
#include "text/BackLog.h"

namespace {

// Maps each tag name to its handler; AddTags registers every row of this table.
constexpr TTagEntry<CBacklogTags> kBacklogTagsTable[] = {
    {"backloglayer", &CBacklogTags::TagBackloglayer},
    {"writebacklog", &CBacklogTags::TagWritebacklog},
    {"backlog", &CBacklogTags::TagBacklog},
};

// "backloglayer" reads a switch as on only when it says something other than "0".
bool IsSwitchOn(const CScriptBlock& block, const std::string& key) {
    // Only an empty value or the exact text "0" is off, so "00" or "false" still read as on.
    const std::string& value = block.GetParam(key);
    return !value.empty() && value != "0";
}

} // namespace

void CBacklogTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kBacklogTagsTable); }

void CBacklogTags::ResetOptions() {
    // The same values as the member initializers, so a reset object matches a freshly built one.
    layerId = "backlog";
    writeDefault = includeFont = true;
    allowed = false;
    hideList.clear();
    indicators.clear();
}

// ---- the backlog status ----

const CIconInfo* CBacklogTags::ShownIndicator() const {
    // Indicators are keyed by message layer name, so the indicator found depends on which layer is
    // current at the moment of the call.
    const auto found = indicators.find(engine.CurrentMessageLayerName());
    if (found == indicators.end() || !found->second.iconOn || found->second.iconLayer.empty()) return nullptr;
    return &found->second;
}

void CBacklogTags::OpenBacklog() {
    CStage* stage = engine.Stage();
    if (!stage) return;
    const auto found = stage->MessageLayers().find(layerId);
    if (found == stage->MessageLayers().end()) return;
    // Returning before SuspendMessageWindow leaves the status unchanged when the page mode does
    // not open, so it never becomes STATUS_BACKLOG without a page.
    if (engine.Backlog().OpenPageMode(found->second.layer)) return; // no page stored
    modes.SuspendMessageWindow(IEngineContext::STATUS_BACKLOG, hideList);
    if (const CIconInfo* icon = ShownIndicator()) FadeInLayer(stage, icon->iconLayer);
}

void CBacklogTags::CheckBacklog() {
    COrvanteKeyConfig& keys = engine.KeyConfig();
    // The close role is tested first, so when it fires TurnPage is not called that frame;
    // otherwise a true result from TurnPage closes the backlog.
    if (keys.IsRoleTriggered(ROLE_BACKLOG_CLOSE) ||
        engine.Backlog().TurnPage(keys.IsRoleTriggered(ROLE_BACKLOG_UP),
                                  keys.IsRoleTriggered(ROLE_BACKLOG_DOWN)))
        CloseBacklog();
}

void CBacklogTags::CloseBacklog() {
    // The same hideList is handed back that OpenBacklog suspended with, so the layers hidden are
    // the layers shown again.
    modes.ResumeMessageWindow(hideList);
    if (const CIconInfo* icon = ShownIndicator()) FadeOutLayer(engine.Stage(), icon->iconLayer);
    engine.Backlog().ClearDisplayedPages();
}

// ---- tags ----

void CBacklogTags::Bind() {
    CBackLog& backlog = engine.Backlog();
    // With no pages nothing is bound and PrepareScrollMode is skipped; if the stage is missing,
    // scroll mode stays prepared but nothing joins the tree.
    if (backlog.GetPages().empty()) return;
    backlog.PrepareScrollMode();
    CStage* stage = engine.Stage();
    if (!stage) return;
    // A node of one page: scrolling shows at once, without waiting for a page flip.
    stage->RootLayer()->SetLayer(layerId,
                                 std::make_shared<COrvanteLayer>(true, stage->Renderer(), stage->Surfaces(),
                                                                 LayerPtr(backlog.shared_from_this())));
}

void CBacklogTags::Unbind() {
    // Clearing the path removes whatever sits at layerId, whether or not Bind put it there.
    if (CStage* stage = engine.Stage()) stage->RootLayer()->SetLayer(layerId, nullptr);
    engine.Backlog().ClearDisplayedPages();
}

void CBacklogTags::TagBackloglayer(CScriptBlock& block, bool) {
    CBackLog& backlog = engine.Backlog();
    // The id is read before "bind", so a single tag can rename the path and bind at the new one.
    if (block.HasParam("id")) layerId = block.GetParam("id");
    if (block.HasParam("write")) writeDefault = IsSwitchOn(block, "write");
    if (block.HasParam("includefont")) includeFont = IsSwitchOn(block, "includefont");
    if (block.HasParam("bind")) {
        if (IsSwitchOn(block, "bind"))
            Bind();
        else
            Unbind();
    }
    // Pages are not taken away from under the reader.
    if (block.HasParam("clear") && backlog.FirstDisplayed() == -1) backlog.ClearPages();

    COrvanteVariables& variables = engine.Variables();
    // Writes only into variables the script names: get_page_size="n" sets the variable n to the
    // number of stored pages, and an absent key sets nothing.
    auto answer = [&](const char* key, int32_t value) {
        if (block.HasParam(key)) variables.SetInt(block.GetParam(key), value);
    };
    answer("get_page_size", static_cast<int32_t>(backlog.GetPages().size()));
    answer("get_displayed_page_min", backlog.FirstDisplayed());
    answer("get_displayed_page_max", backlog.LastDisplayed());
    // ScrollMax passes through SaturateToInt so it fits the 32-bit script variable.
    answer("get_scroll_max", SaturateToInt<int32_t>(backlog.ScrollMax()));
    if (block.HasParam("page")) {
        const int page = ParseDecimalInt(block.GetParam("page"));
        // The questions about the page are read whether or not the backlog holds it.
        const bool asksAnnotation = block.HasParam("get_page_annotation");
        const bool asksOffset = block.HasParam("get_page_offset");
        // A negative or too large page sets neither variable, so both keep their earlier values.
        if (page >= 0 && static_cast<size_t>(page) < backlog.GetPages().size()) {
            const CBackLog::CPage& selected = backlog.GetPages()[static_cast<size_t>(page)];
            if (asksAnnotation)
                variables.SetString(block.GetParam("get_page_annotation"), selected.annotation);
            if (asksOffset)
                variables.SetInt(block.GetParam("get_page_offset"), SaturateToInt<int32_t>(selected.offset));
        }
    }

    // Margins start from the current ones so an omitted parameter keeps its margin; SetMargins
    // runs on every call, even when no margin is given.
    float top = backlog.MarginTop();
    float middle = backlog.MarginMiddle();
    float bottom = backlog.MarginBottom();
    if (block.HasParam("set_margin_top")) top = float(ParseDecimalNumber(block.GetParam("set_margin_top")));
    if (block.HasParam("set_margin_middle"))
        middle = float(ParseDecimalNumber(block.GetParam("set_margin_middle")));
    if (block.HasParam("set_margin_bottom"))
        bottom = float(ParseDecimalNumber(block.GetParam("set_margin_bottom")));
    backlog.SetMargins(top, middle, bottom);
}

// Overwrites writeDefault on every call, unlike "write" on backloglayer, which changes it only
// when given.
void CBacklogTags::TagWritebacklog(CScriptBlock& block, bool) { writeDefault = block.IsFlagOn("mode"); }

void CBacklogTags::TagBacklog(CScriptBlock& block, bool) {
    // Reassigned on every call, whether or not "allow" is present.
    allowed = block.IsFlagOnUnlessZero("allow");
    if (block.HasParam("includefont")) includeFont = block.IsFlagOn("includefont");
    if (block.HasParam("messagelayer")) {
        layerId = block.GetParam("messagelayer");
        // Made now, so the backlog can open in it; the current message layer stays current.
        CStage* stage = engine.Stage();
        // Selecting an unknown name creates the layer. With messagelayer="log" while "message0" is
        // current, "log" is created and "message0" is selected again.
        if (stage && stage->MessageLayers().count(layerId) == 0) {
            stage->SelectMessageLayer(layerId, 0);
            stage->SelectMessageLayer(engine.CurrentMessageLayerName(), 0);
        }
    }
    // operator[] creates an entry for the current message layer when it has none, so every backlog
    // tag leaves one behind.
    CIconInfo& icon = indicators[engine.CurrentMessageLayerName()];
    if (block.HasParam("layer")) {
        icon.iconOn = true;
        icon.iconLayer = block.GetParam("layer");
    } else {
        icon.iconOn = false; // the name stays as it was
    }
    if (block.HasParam("hide")) {
        // The list is replaced, not extended; being a set, "a,b,a" leaves two entries.
        hideList.clear();
        for (const std::string& path : SplitString(block.GetParam("hide"), ",", engine.Charset()))
            hideList.insert(path);
    }
    // Unlike "clear" on backloglayer, this clears even while pages are displayed.
    if (block.IsFlagOn("clear")) engine.Backlog().ClearPages();
}

// ---- save fields ----

void CBacklogTags::SyncFields(CStateSync& sync) {
    // One function serves both saving and loading, so each member stays paired with its own field
    // key.
    sync.String(layerId, StateField::kBacklogLayer);
    sync.Field(writeDefault, StateField::kBacklogWriteDefault);
    sync.Field(includeFont, StateField::kBacklogIncludeFont);
    sync.Field(allowed, StateField::kBacklogAllowed);
    state_encoding::SyncStringList(sync, hideList, StateField::kBacklogHideList);
    state_encoding::SyncObjectMap(sync, indicators, StateField::kBacklogIndicators);
}
