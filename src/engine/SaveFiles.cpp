#include <memory>
#include <string>

#include "core/DynamicVariables.h"
#include "core/Log.h"
#include "core/Serializer.h"
#include "core/StopRequest.h"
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

// The save folder as the player reads it. A path that cannot be converted shows as what could
// be.
std::string ReadableSaveFolder() {
    const CDynamicVariables& settings = CDynamicVariables::GetInstance();
    std::string folder = settings.GetString("SaveDataPath");
    if (folder.empty()) folder = settings.GetString("GameDataPath");
    std::string readable;
    (void)ToSystemSeparators(folder, GetCharsetKind(), readable);
    return readable;
}

// A save that cannot be written is a game the player will not get back: the log alone is
// read by nobody who plays. Once per run, so a game that saves at every click wait on a full
// disk does not stop at every click.
void TellPlayerSaveFailed(CSaveData& data) {
    if (data.toldUnwritable) return;
    data.toldUnwritable = true;
    const auto box = GetSystemServices().messageBox;
    if (!box) return;
    box->Show("セーブエラー",
              "セーブデータを書き込めませんでした。\nセーブフォルダ: " + ReadableSaveFolder() +
                  "\nディスクの空きと、このフォルダに書き込めるかを確かめてください。\n"
                  "このままでは、ここからの進行は保存されません。",
              IMessageBox::Icon::STOP);
}

// The save at exit is the player's last chance to learn of a lost save, and no box can tell
// it: the game was asked to end, and a modal box would hold that end until the deadline on
// it cut the box short. So one line on standard error, whatever the debug level, as the
// start-up errors are written: a terminal or a desktop's session log keeps it.
void ReportExitSaveFailed(const CSaveData& data) {
    std::string files;
    for (const auto& [name, reason] : data.failedWrites) {
        std::string readable;
        (void)ToSystemSeparators(name, GetCharsetKind(), readable);
        if (!files.empty()) files += "、";
        files += readable + "（" + reason + "）";
    }
    WriteStandardError("セーブエラー", "終了時のセーブを書き込めませんでした: " + files +
                                           "。セーブフォルダ: " + ReadableSaveFolder() +
                                           "。前のファイルはそのまま残ります");
}

} // namespace

void COrvante::SaveGame(bool includeBacklog, bool saveGlobals, const std::string& file) {
    // Before anything is written: the hook may still set variables that belong in the save.
    // It runs with "ini.NoSave" too, which only keeps files from being written.
    if (!file.empty()) luaTags->CallHook(LuaHook::ON_SAVE, file);
    // The game's end (the window's, or the script's own): from here on only the engine works,
    // and the deadline on a requested end waits for it however long the disk takes.
    const bool atEnd = savingAtExit || caret.status == STATUS_END;
    if (atEnd) NoteExitSave(ExitSave::WRITING);
    saveData->failedWrites.clear();
    bool failed = false;
    if (!file.empty() && !saveData->noSave) {
        CSerializer archive;
        SerializeState(archive, includeBacklog);
        // A failed write is logged by the save data and leaves the previous file whole; the
        // global data below are still tried.
        failed = saveData->WriteSaveFile(archive, save_file::kGameState, saveData->stateSizeHint, file);
    }
    if (WriteGlobalData(saveGlobals)) failed = true;
    if (atEnd) NoteExitSave(failed ? ExitSave::FAILED : ExitSave::WRITTEN);
    if (!failed) return;
    // The player is told, and the game goes on.
    if (savingAtExit) {
        ReportExitSaveFailed(*saveData);
    } else {
        TellPlayerSaveFailed(*saveData);
    }
}

void COrvante::Autosave() {
    if (IsSkipping()) return;
    SaveGame(false, false, saveTags->AutosaveMode() == 2 ? kAutosaveFile : "");
}

bool COrvante::WriteGlobalData(bool force) {
    if (!force && !variables->IsGlobalsDirty()) return false;
    // A failed write is logged by the save data and leaves the old files and the changed flag.
    return saveData->SaveGlobalAndSystemData(modes->ReadMarks(), *variables);
}

void COrvante::SaveGlobalData(bool force) {
    saveData->failedWrites.clear();
    if (WriteGlobalData(force)) TellPlayerSaveFailed(*saveData);
}
