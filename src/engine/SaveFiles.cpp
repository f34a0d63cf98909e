#include <memory>
#include <string>

#include "core/Serializer.h"
#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/SaveTags.h"

void COrvante::SaveGame(bool includeBacklog, bool saveGlobals, const std::string& file) {
    if (!file.empty()) {
        // Before anything is written: the hook may still set variables that belong in the save.
        // It runs with "ini.NoSave" too, which only keeps files from being written.
        luaTags->CallHook(LuaHook::ON_SAVE, file);
        if (!saveData->noSave) {
            CSerializer archive;
            SerializeState(archive, includeBacklog);
            // A failed write is logged by the save data and leaves the previous file whole;
            // the game goes on, and the global data below are still tried.
            (void)saveData->WriteSaveFile(archive, save_file::kGameState, saveData->stateSizeHint, file);
        }
    }
    SaveGlobalData(saveGlobals);
}

void COrvante::Autosave() {
    if (IsSkipping()) return;
    SaveGame(false, false, saveTags->AutosaveMode() == 2 ? kAutosaveFile : "");
}

void COrvante::SaveGlobalData(bool force) {
    if (!force && !variables->IsGlobalsDirty()) return;
    // A failed write is logged by the save data and leaves the old files and the changed flag.
    (void)saveData->SaveGlobalAndSystemData(modes->ReadMarks(), *variables);
}
