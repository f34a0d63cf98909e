// The game state in and out of an archive. The engine writes it, not the save data: the
// families hold most of it, and the save data, a library below them, cannot reach them. Each
// family saves and loads its own groups of fields in one function each; SyncState lists the
// groups once, in the archive's order, for both directions.
#include <string>
#include <vector>

#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "save/StateEncoding.h"
#include "stage/Stage.h"
#include "tags/BacklogTags.h"
#include "tags/ConditionalTags.h"
#include "tags/EventTags.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/SaveTags.h"
#include "tags/SystemTags.h"
#include "tags/TextTags.h"
#include "text/BackLog.h"

using namespace state_encoding;

namespace {

// The saved copy of the block at the position: what the load's self-repair looks for when
// the script has changed since. Outside the loaded scripts it is the empty block (line 0),
// which the repair leaves alone.
void RefreshBlockCopy(const CScriptLibrary& library, CCaret& position) {
    position.currentBlock = CScriptBlock();
    const auto found = library.scripts.find(position.file);
    if (found == library.scripts.end() || position.index < 0) return;
    const auto& blocks = found->second;
    const auto index = static_cast<size_t>(position.index);
    if (index < blocks.size() && blocks[index]) position.currentBlock = *blocks[index];
}

} // namespace

void COrvante::SerializeState(CSerializer& archive, bool includeBacklog) {
    for (CCaret& frame : callStack)
        RefreshBlockCopy(scriptLibrary, frame);
    RefreshBlockCopy(scriptLibrary, caret);
    // The registry is ordered by id: the replay places the layers in that order again.
    std::vector<std::string> placed;
    if (stage) {
        for (const auto& [id, entry] : stage->MessageLayers())
            if (entry.inTree) placed.push_back(id);
    }
    CStateSync sync(archive, CStateSync::SAVING);
    SyncState(sync, includeBacklog, placed);
}

void COrvante::ReadStateFields(CSerializer& archive, std::vector<std::string>& placedMessageLayers) {
    // A save without placed layers places none, not those the caller passed in.
    placedMessageLayers.clear();
    CStateSync sync(archive, CStateSync::LOADING);
    SyncState(sync, true, placedMessageLayers);
    // Every call has its local-variable frame: a damaged archive whose counts disagree gets
    // empty frames for the calls it lacks them for, and loses those no call owns.
    while (variables->FrameCount() < callStack.size())
        variables->PushFrame();
    while (variables->FrameCount() > callStack.size())
        variables->PopFrame();
}

void COrvante::SyncState(CStateSync& sync, bool includeBacklog,
                         std::vector<std::string>& placedMessageLayers) {
    modes->SyncModeFields(sync);
    conditional->SyncFields(sync);
    modes->SyncTrackingField(sync);
    (void)SyncFreshObject(sync, caret, StateField::kCaret);
    sync.ObjectSequence(callStack, StateField::kCallStack);
    systemTags->SyncRightClickFields(sync);
    sync.Field(rightClickFlag, StateField::kInRightClickScript);
    sync.Field(rightClickDepth, StateField::kRightClickDepth);
    saveTags->SyncFields(sync);
    sync.Field(debugMode, StateField::kDebugMode);
    sync.Field(debugLevel, StateField::kDebugLevel);
    modes->SyncOptionFields(sync);
    sync.String(currentMessageLayerName, StateField::kCurrentMessageLayer);
    text->SyncFields(sync);
    sceneTweens.SyncFields(sync);
    modes->SyncHideFields(sync);
    backlogTags->SyncFields(sync);
    SyncObjectMap(sync, clickGlyph->Settings(), StateField::kGlyphSettings);
    systemTags->SyncCursorField(sync);
    events->SyncFields(sync);
    luaTags->SyncFields(sync);
    saveData->SyncFields(sync);
    // A save without bindings plays with the default ones, not with those of the last game.
    if (sync.IsLoading()) keyConfig = std::make_shared<COrvanteKeyConfig>(input.get());
    (void)sync.Object(*keyConfig, StateField::kKeyConfig);
    (void)sync.Object(*variables, StateField::kVariables);
    SyncStringList(sync, placedMessageLayers, StateField::kPlacedMessageLayers);
    if (sync.IsLoading()) {
        // A save without the backlog loads with an empty one, not the one shown before the load.
        backlog->ClearContents();
        includeBacklog = IsPresent(sync.Archive(), StateField::kBacklog);
    }
    if (includeBacklog) (void)sync.Object(*backlog, StateField::kBacklog);
}
