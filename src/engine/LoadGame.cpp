// Loading a save file, and the replay that rebuilds a loaded game's screen and sounds from
// the blocks the tags recorded while it was played.
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Serializer.h"
#include "display/LayerAttributes.h"
#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "save/StateEncoding.h"
#include "stage/Stage.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/TextTags.h"
#include "text/LinkableTextLayer.h"

namespace {

constexpr const char* kRepairedMessage = "ロードデータを自己修復しました file:%s index:%d->%lu";
constexpr const char* kRepairFailedMessage = "ロードデータの自己修復に失敗しました file:%s index:%d";

// The first save version that told a layer colour of 000000 from "no colour".
constexpr int32_t kFirstBlackColourVersion = 1003;

// Saves older than that wrote "no colour multiply" as 000000, which now means black.
void ConvertOldColours(std::map<std::string, CSaveData::BlockList>& recorded) {
    for (auto& [id, blocks] : recorded) {
        for (CScriptBlock& block : blocks) {
            if (block.name != "lyprop" && block.name != "anime") continue;
            const auto found = block.params.find("colormultiply");
            if (found != block.params.end() && ParseHexNumber(found->second) == 0) found->second = "FFFFFF";
        }
    }
}

// Whether the saved positions of a game state (the caret and the call stack) cannot be read
// whole: a name or a count in them runs past the end of the archive, or the object table
// hands them records that are not theirs. Such a state names no place in any script (and
// all that the archive holds after it is read from the wrong places): loaded, it would leave
// the game where nothing runs. A position that reads whole but whose script has changed or
// gone is no damage: the load's repair looks for it. The archive the load opened is read up
// to the positions as the load reads it (the archive hands its objects out in their order,
// and the auto-mode icons come before the positions) and rewound.
bool PositionsDamaged(char kind, CSerializer& archive) {
    if (kind != save_file::kGameState || archive.IsUntagged()) return false;
    const CSerializer::ReadMark mark = archive.Mark();
    CStateSync sync(archive, CStateSync::LOADING);
    std::map<std::string, CIconInfo> icons;
    state_encoding::SyncObjectMap(sync, icons, StateField::kAutoModeIcons);
    CCaret caret;
    std::deque<CCaret> callStack;
    (void)state_encoding::SyncFreshObject(sync, caret, StateField::kCaret);
    sync.ObjectSequence(callStack, StateField::kCallStack);
    const bool damaged = archive.MetDamage();
    archive.Rewind(mark);
    return damaged;
}

// The statuses a loaded position goes on from by itself: running, a click wait, a stop, and a
// wait, which comes back as running (what it waited for is not saved). In any other the game
// would wait for what a load does not bring back (a hidden window, the backlog, a video, a
// request, a dialog, the load itself) or do nothing at all: the end, and a number that only
// Lua gives, which the Lua that gave it, not the load, would have ended. A transition is
// turned to running before this is asked.
bool GoesOnAfterLoad(IEngineContext::STATUS status) {
    return status == IEngineContext::STATUS_RUN || status == IEngineContext::STATUS_CLICK_WAIT ||
           status == IEngineContext::STATUS_STOP || status == IEngineContext::STATUS_WAIT;
}

} // namespace

bool COrvante::LoadGame(const std::string& file, bool saveGlobalsFirst) {
    if (saveGlobalsFirst) SaveGlobalData(true);
    char kind = 0;
    std::shared_ptr<CSerializer> archive;
    // Global and system data are applied by the save data; a game state comes back here. A
    // damaged one is refused before the reset, so a failed load changes nothing.
    if (saveData->LoadDataFile(file, modes->ReadMarks(), *variables, kind, archive, PositionsDamaged))
        return true;
    if (kind == save_file::kGameState) DeserializeState(*archive, saveData->fileVersion);
    luaTags->CallHook(LuaHook::ON_LOAD, file);
    return false;
}

void COrvante::DeserializeState(CSerializer& archive, int32_t version) {
    // The load form of the reset: the global and system data and the system variables stay,
    // the recorded blocks go. A boot script that does not load does not matter here: the
    // caret is the saved one.
    (void)Reset(true);
    std::vector<std::string> placedMessageLayers;
    ReadStateFields(archive, placedMessageLayers);
    // A script that no longer loads leaves its positions where they were: the repair logs
    // them, and the game ends there as a jump to a missing file would.
    for (const CCaret& frame : callStack) {
        std::string name = frame.file;
        if (!name.empty()) (void)LoadScript(name);
    }
    std::string name = caret.file;
    if (!name.empty()) (void)LoadScript(name);
    for (size_t i = 0; i < callStack.size(); ++i) {
        CCaret& frame = callStack[i];
        RepairPosition(frame, i == 0);
        // As for the caret in the replay: a frame's wait comes back without the flag of what
        // it waited for, and the return to it would wait for ever.
        if (frame.status == STATUS_WAIT) frame.status = STATUS_RUN;
    }
    RepairPosition(caret, callStack.empty());
    ReplayState(placedMessageLayers, version);
}

// The saved place must lead the game on: a position that no script the game has holds, or
// whose status waits for what a load does not bring back, would leave the game idle or end
// it without a word. Each is logged once with the failure line; the status is put to
// running, so that the game goes on from the saved index (or, in no script, leaves the call
// or ends there).
void COrvante::RepairPosition(CCaret& position, bool bottom) {
    const bool logged = FindPositionAgain(position, bottom);
    // A transition is not saved: the layers come back as it would have left them, and the
    // load shows them. As after a wait, the game goes on after its tag, with nothing to tell.
    if (position.status == STATUS_TRANSITION) position.status = STATUS_RUN;
    if (GoesOnAfterLoad(position.status)) return;
    if (!logged) Log(1, kRepairFailedMessage, position.file.c_str(), position.index);
    position.status = STATUS_RUN;
}

// The scripts may have been edited since the game was saved: the saved copy of the block at
// the position is looked for, first at its index, then from the top of the file.
bool COrvante::FindPositionAgain(CCaret& position, bool bottom) {
    const auto script = scriptLibrary.scripts.find(position.file);
    if (script == scriptLibrary.scripts.end() || position.index < 0) {
        // A handler's call leaves an empty name that holds no block: it returns to the frame
        // below it once its blocks have run. At the bottom of the stack it has none to go to.
        if (position.file.empty() && !bottom && position.currentBlock.line <= 0) return false;
        Log(1, kRepairFailedMessage, position.file.c_str(), position.index);
        return true;
    }
    // Saved past the last block of its file: the game leaves the call or ends there.
    if (position.currentBlock.line <= 0) return false;
    const auto& blocks = script->second;
    const auto matches = [&](size_t i) { return blocks[i] && blocks[i]->Equals(position.currentBlock); };
    if (static_cast<size_t>(position.index) >= blocks.size()) {
        Log(1, kRepairFailedMessage, position.file.c_str(), position.index);
        return true;
    }
    if (matches(static_cast<size_t>(position.index))) return false;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!matches(i)) continue;
        Log(1, kRepairedMessage, position.file.c_str(), position.index, static_cast<unsigned long>(i));
        position.index = static_cast<int32_t>(i);
        return false;
    }
    Log(1, kRepairFailedMessage, position.file.c_str(), position.index);
    return true;
}

void COrvante::ReplayState(const std::vector<std::string>& placedMessageLayers, int32_t version) {
    // Nothing replayed here records itself again or waits, and the status stays until the end.
    SetStatus(STATUS_RESTORING);
    if (stage) {
        for (const std::string& id : placedMessageLayers)
            stage->SelectMessageLayer(id, 1);
    }
    text->RestoreFontStacks(saveData->messageLayerFonts);
    // The line-breaking rules in force when each page began, then the pages.
    for (const auto* store : {&saveData->prohibitBlocks, &saveData->layoutBlocks}) {
        for (const auto& [id, block] : *store) {
            if (stage) stage->SelectMessageLayer(id, 0);
            ExecuteTag(true, block);
        }
    }
    ReplayPages();

    if (version < kFirstBlackColourVersion) ConvertOldColours(saveData->recordedTags);
    // Layers are made first, so a later block of one history may name another's layer.
    const auto makesLayer = [](const CScriptBlock& block) {
        return block.name == "lyc" || block.name == "anime" || block.name == "video";
    };
    for (const bool creating : {true, false}) {
        for (const auto& [id, blocks] : saveData->recordedTags) {
            for (const CScriptBlock& block : blocks)
                if (makesLayer(block) == creating) ExecuteTag(true, block);
        }
    }
    // The glyphs are shown by the click wait that needs them: none stands on a loaded screen.
    if (stage) {
        for (const auto& [id, glyph] : clickGlyph->Settings()) {
            for (const std::string* path : {&glyph.lineGlyphLayer, &glyph.pageGlyphLayer}) {
                if (path->empty()) continue;
                if (const auto layer = stage->RootLayer()->FindLayer(*path)) layer->SetVisible(false);
            }
        }
    }
    if (saveData->bgmPlaying) ExecuteTag(true, saveData->bgmBlock);
    for (const auto& [id, block] : saveData->seBlocks)
        ExecuteTag(true, block);

    RestoreStatus();
    // A wait with no wait flag ends only through the object it waits for (the player's text
    // entry, a tween), which a load does not bring back: it would last for ever.
    if (caret.status == STATUS_WAIT && !caret.IsWaiting()) SetStatus(STATUS_RUN);
    modes->SetAutoMode(false, false);
    modes->SetCommandSkip(false, false);
    modes->SetControlSkip(false);
}

// Each message layer's page as it was shown: its tags run again, and a page whose last scene
// tag took the window away ("sceout") is hidden at once; any other plays its show tweens.
void COrvante::ReplayPages() {
    const std::string remembered = currentMessageLayerName;
    for (const auto& [id, blocks] : saveData->messageBlocks) {
        if (stage) stage->SelectMessageLayer(id, 0);
        currentMessageLayerName = id;
        bool hidden = false;
        for (const CScriptBlock& block : blocks) {
            if (block.name == "scein") {
                hidden = false;
            } else if (block.name == "sceout") {
                hidden = true;
            } else {
                ExecuteTag(true, block);
            }
        }
        CLinkableTextLayer* layer = stage ? stage->CurrentMessageLayer().get() : nullptr;
        if (!layer) continue;
        if (hidden) {
            layer->StartSceneTweens(sceneTweens.Of(CSceneTweens::HIDE, id), false);
            layer->FinishSceneTweens();
        } else {
            layer->StartSceneTweens(sceneTweens.Of(CSceneTweens::SHOW, id), false);
        }
    }
    if (stage) stage->SelectMessageLayer(remembered, 0);
    currentMessageLayerName = remembered;
    variables->SetString("s.current_message_layer", remembered);
}

void COrvante::RoundTripState() {
    // Untagged: written and read back at once by the same code, it needs no field marks.
    CSerializer archive;
    archive.SetUntagged(true);
    SerializeState(archive, true);
    const auto bytes = archive.Finish();
    CSerializer reader;
    reader.SetUntagged(true);
    // Written just now by this engine: it cannot fail to open, and holds no old colours.
    if (reader.OpenForRead(bytes)) return;
    DeserializeState(reader, save_file::kWrittenVersion);
    if (stage) stage->FlipPages();
}
