// The game state in and out of an archive. The engine writes it, not the save data: the
// families hold most of it, and the save data, a library below them, cannot reach them. Each
// family writes and reads its own groups of fields; this file keeps the archive's order.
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
void RefreshBlockCopy(const CScriptLibrary& library, IEngineContext::CCaret& position) {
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

    modes->SaveModeFields(archive);
    conditional->SaveFields(archive);
    modes->SaveTrackingField(archive);
    archive.WriteObject(caret, 3);
    archive.WriteObjectSequence(callStack, 4);
    systemTags->SaveRightClickFields(archive);
    archive.WriteField(rightClickFlag, 7);
    archive.WriteField(rightClickDepth, 8);
    saveTags->SaveFields(archive);
    archive.WriteField(debugMode, 9);
    archive.WriteField(debugLevel, 39);
    modes->SaveOptionFields(archive);
    archive.WriteString(currentMessageLayerName, 11);
    text->SaveFields(archive);
    sceneTweens.SaveFields(archive);
    modes->SaveHideFields(archive);
    backlogTags->SaveFields(archive);
    WriteObjectMap(archive, clickGlyph->Settings(), 18);
    systemTags->SaveCursorField(archive);
    events->SaveFields(archive);
    luaTags->SaveFields(archive);
    saveData->SaveFields(archive);
    archive.WriteObject(*keyConfig, 65);
    archive.WriteObject(*variables, 30);
    // The registry is ordered by id: the replay places the layers in that order again.
    std::vector<std::string> placed;
    if (stage) {
        for (const auto& [id, entry] : stage->messageLayers)
            if (entry.inTree) placed.push_back(id);
    }
    WriteStringList(archive, placed, 64);
    if (includeBacklog) archive.WriteObject(*backlog, 31);
}

void COrvante::ReadStateFields(CSerializer& archive, std::vector<std::string>& placedMessageLayers) {
    modes->LoadModeFields(archive);
    conditional->LoadFields(archive);
    modes->LoadTrackingField(archive);
    CCaret savedCaret;
    if (!archive.ReadObject(savedCaret, 3)) caret = std::move(savedCaret);
    archive.ReadObjectSequence(callStack, 4);
    systemTags->LoadRightClickFields(archive);
    archive.ReadField(rightClickFlag, 7);
    archive.ReadField(rightClickDepth, 8);
    saveTags->LoadFields(archive);
    archive.ReadField(debugMode, 9);
    archive.ReadField(debugLevel, 39);
    modes->LoadOptionFields(archive);
    archive.ReadString(currentMessageLayerName, 11);
    text->LoadFields(archive);
    sceneTweens.LoadFields(archive);
    modes->LoadHideFields(archive);
    backlogTags->LoadFields(archive);
    ReadObjectMap(archive, clickGlyph->Settings(), 18);
    systemTags->LoadCursorField(archive);
    events->LoadFields(archive);
    luaTags->LoadFields(archive);
    saveData->LoadFields(archive);
    // A save without bindings plays with the default ones, not with those of the last game.
    keyConfig = std::make_shared<COrvanteKeyConfig>(input.get());
    (void)archive.ReadObject(*keyConfig, 65);
    (void)archive.ReadObject(*variables, 30);
    // Every call has its local-variable frame: a damaged archive whose counts disagree gets
    // empty frames for the calls it lacks them for, and loses those no call owns.
    while (variables->FrameCount() < callStack.size())
        variables->PushFrame();
    while (variables->FrameCount() > callStack.size())
        variables->PopFrame();
    placedMessageLayers.clear();
    ReadStringList(archive, placedMessageLayers, 64);
    // A save without the backlog loads with an empty one, not the one shown before the load.
    backlog->ClearContents();
    if (IsPresent(archive, 31)) (void)archive.ReadObject(*backlog, 31);
}
