#include "tags/SaveTags.h"

#include <string>

#include "core/FileSystem.h"
#include "core/StateSync.h"
#include "save/SaveFolder.h"
#include "script/OrvanteVariables.h"
#include "stage/Stage.h"

namespace {

// A load that failed because its file is not there, which the load itself passes over in
// silence (a game that never saved has none): at debug level 2 it says where it looked.
void ReportMissingSave(IEngineContext& engine, const CScriptBlock& block) {
    if (!engine.LogsAt(2)) return;
    const std::string path = InSaveFolder(block.GetParam("file"));
    const CharsetKind kind = GetCharsetKind();
    const std::shared_ptr<IFileSystem> files = GetFileSystem();
    if (files->FileExists(path, kind)) return;
    engine.ScriptError(2, block, "セーブファイルが見つかりません: %s",
                       engine.FromUtf8(files->ToNativePath(path, kind)).c_str());
}

// The parameters of the transition that "type" asks for, which the transition reads when a
// game loads; a save that is not there, or not whole, brings no screen in, but they are the
// script's all the same.
void MarkTransitionRead(const CScriptBlock& block) {
    const std::string& type = block.GetParam("type");
    if (type != "1" && type != "2") return;
    for (const char* key : {"time", "input"})
        block.MarkRead(key);
    if (type == "2") {
        for (const char* key : {"rule", "vague"})
            block.MarkRead(key);
    }
}

constexpr TTagEntry<CSaveTags> kSaveTagsTable[] = {
    {"autosave", &CSaveTags::TagAutosave},
    {"save", &CSaveTags::TagSave},
    {"load", &CSaveTags::TagLoad},
    {"reset", &CSaveTags::TagReset},
};

} // namespace

void CSaveTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kSaveTagsTable); }

// Only the three modes' own texts change the mode: anything else (also "02" or "2 ") leaves it.
void CSaveTags::TagAutosave(CScriptBlock& block, bool) {
    const std::string& allow = block.GetParam("allow");
    if (allow == "0" || allow == "1" || allow == "2") autosaveMode = allow[0] - '0';
}

// Without "file" only the global and system data are written.
void CSaveTags::TagSave(CScriptBlock& block, bool) { engine.SaveGame(true, true, block.GetParam("file")); }

// A file that cannot be loaded is logged by the load and leaves the game as it was, with no
// transition. "time" or "rule" alone start none either: only "type" asks for one. The load
// rebuilds the layers in the tree's back state, which a transition brings in; without one
// (none asked for, or a type that starts none: an unknown one, a rule picture that does not
// load) the loaded screen is shown at once rather than the empty tree of the load's reset.
// Type 0, the instant page flip, is done here too: as a tag it waits a frame and then runs on,
// which would carry a game saved at a click wait past its wait.
void CSaveTags::TagLoad(CScriptBlock& block, bool restore) {
    if (engine.LoadGame(block.GetParam("file"), true)) {
        MarkTransitionRead(block);
        return ReportMissingSave(engine, block);
    }
    if (block.HasParam("type") && block.GetParam("type") != "0") transition(block, restore);
    CStage* stage = engine.Stage();
    if (stage && !stage->InTransition()) stage->FlipPages();
}

void CSaveTags::TagReset(CScriptBlock&, bool) {
    engine.SaveGame(false, true, "");
    // A boot script that no longer loads is logged by the reset; the game then ends at once,
    // as it would at start-up.
    (void)engine.Reset(true);
    engine.Variables().ClearGameVariables();
}

void CSaveTags::SyncFields(CStateSync& sync) { sync.Field(autosaveMode, StateField::kAutosaveMode); }
