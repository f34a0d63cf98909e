#include <memory>
#include <string>

#include "core/DynamicVariables.h"
#include "core/Serializer.h"
#include "core/SystemPath.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "shell/SystemServices.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/SaveTags.h"

namespace {

// A save that cannot be written is a game the player will not get back: the log alone is
// read by nobody who plays. Once per run, so a game that saves at every click wait on a full
// disk does not stop at every click. Not at the save at exit: the game was asked to end, and a
// modal box would hold that end until the deadline on it cut the box short; the log has the
// file's line.
void TellPlayerSaveFailed(CSaveData& data, bool atExit) {
    if (data.toldUnwritable || atExit) return;
    data.toldUnwritable = true;
    const auto box = GetSystemServices().messageBox;
    if (!box) return;
    const CDynamicVariables& settings = CDynamicVariables::GetInstance();
    std::string folder = settings.GetString("SaveDataPath");
    if (folder.empty()) folder = settings.GetString("GameDataPath");
    std::string readable;
    // A path that cannot be converted shows as what could be.
    (void)ToSystemSeparators(folder, GetCharsetKind(), readable);
    box->Show("セーブエラー",
              "セーブデータを書き込めませんでした。\nセーブフォルダ: " + readable +
                  "\nディスクの空きと、このフォルダに書き込めるかを確かめてください。\n"
                  "このままでは、ここからの進行は保存されません。",
              IMessageBox::Icon::STOP);
}

} // namespace

void COrvante::SaveGame(bool includeBacklog, bool saveGlobals, const std::string& file) {
    if (!file.empty()) {
        // Before anything is written: the hook may still set variables that belong in the save.
        // It runs with "ini.NoSave" too, which only keeps files from being written.
        luaTags->CallHook(LuaHook::ON_SAVE, file);
        if (!saveData->noSave) {
            CSerializer archive;
            SerializeState(archive, includeBacklog);
            // A failed write is logged by the save data and leaves the previous file whole;
            // the player is told, the game goes on, and the global data below are still tried.
            if (saveData->WriteSaveFile(archive, save_file::kGameState, saveData->stateSizeHint, file))
                TellPlayerSaveFailed(*saveData, savingAtExit);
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
    if (saveData->SaveGlobalAndSystemData(modes->ReadMarks(), *variables))
        TellPlayerSaveFailed(*saveData, savingAtExit);
}
