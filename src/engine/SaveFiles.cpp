#include <memory>
#include <string>

#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"

void COrvante::SaveGlobalData(bool force) {
    if (!force && !variables->IsGlobalsDirty()) return;
    // A failed write is logged by the save data and leaves the old files and the changed flag.
    (void)saveData->SaveGlobalAndSystemData(modes->ReadMarks(), *variables);
}

bool COrvante::LoadSaveFile(const std::string& file) {
    char kind = 0;
    std::shared_ptr<CSerializer> archive;
    if (saveData->LoadDataFile(file, modes->ReadMarks(), *variables, kind, archive)) return true;
    // A game-state file ('S') is read but not yet applied: the game state joins here with
    // the load tag (reset in load form, the families' fields, the replay).
    luaTags->CallHook(LuaHook::ON_LOAD, file);
    return false;
}
