#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/DynamicVariables.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/Serializer.h"
#include "core/StopRequest.h"
#include "core/SystemPath.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "shell/MessageBoxText.h"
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
    return ReadablePath(folder, GetCharsetKind());
}

// The caption of the box that tells of a save that could not be written, and of the same box
// in English (TryShowReadable), in the form of the start-up error's.
constexpr const char* kSaveErrorCaption = "セーブエラー";
constexpr const char* kSaveErrorCaptionInEnglish = "Orvante: save error";

// Each file that keeps its old copy, with why: "saveg.dat（ディスクに空きがありません）、…".
std::string FailedFilesText(const std::vector<CSaveData::FailedWrite>& lost) {
    std::string files;
    for (const auto& [name, reason, english] : lost) {
        if (!files.empty()) files += "、";
        files += ReadablePath(name, GetCharsetKind()) + "（" + reason + "）";
    }
    return files;
}

// What the player can do about one reason, and the same in English. Each line fits the box;
// a cause the engine cannot tell apart gets the checks that most often help.
struct Advice {
    const char* text;
    const char* english;
};
constexpr Advice kFreeSpace = {"ディスクの空きを増やしてください。", "Free some space on the disk."};
constexpr Advice kWritableFolder = {"このフォルダに書き込めるかを確かめてください。",
                                    "Check that this folder can be written to."};
constexpr Advice kSizeLimit = {
    "ファイルが、このシステムでプログラムが書き込める大きさを超えています。\n"
    "その制限（ulimit -f）か、\nファイルシステムが扱えるファイルの大きさを確かめてください。",
    "The file is larger than this system lets the program write.\n"
    "Check that limit (ulimit -f), or the largest file that the file system takes."};
constexpr Advice kShorterName = {
    "セーブの名前はゲームが付けたもので、短くできるのはゲームの作者だけです。",
    "The game names its saves: only the game's maker can make the name shorter."};
constexpr Advice kShorterPath = {
    "セーブフォルダのパスを短くするか、\n長いファイル名を扱えるファイルシステムを使ってください。",
    "Shorten the save folder's path, or use a file system that takes long names."};
constexpr Advice kSpaceAndFolder = {"ディスクの空きと、このフォルダに書き込めるかを確かめてください。",
                                    "Check the disk's free space, and that this folder can be written to."};

const Advice* AdviceFor(const std::string& reason) {
    using namespace write_failure;
    if (reason == kNoSpace) return &kFreeSpace;
    if (reason == kNoPermission || reason == kReadOnly) return &kWritableFolder;
    if (reason == kTooLarge) return &kSizeLimit;
    if (reason == kNameOverLimit) return &kShorterName;
    if (reason == kNameTooLong) return &kShorterPath;
    return &kSpaceAndFolder;
}

// The box's text in the engine's language and in English: the files that keep their old copy,
// one a line with why, the save folder, one line of advice for each reason present (in the
// order the files failed, none twice), and what it means for the game. The box breaks lines
// wider than it (TryShowReadable): a save's name or the folder's path may be longer than the
// screen is wide.
struct SaveErrorText {
    std::string text;
    std::string english;
};
SaveErrorText SaveErrorBoxText(const std::vector<CSaveData::FailedWrite>& lost) {
    const std::string folder = ReadableSaveFolder();
    SaveErrorText message = {"セーブデータを書き込めませんでした:\n", "The game could not be saved:\n"};
    std::vector<const Advice*> advice;
    for (const auto& [name, reason, english] : lost) {
        const std::string shown = ReadablePath(name, GetCharsetKind());
        message.text += shown + "（" + reason + "）\n";
        message.english += shown + (english.empty() ? "" : " (" + english + ")") + "\n";
        if (std::find(advice.begin(), advice.end(), AdviceFor(reason)) == advice.end())
            advice.push_back(AdviceFor(reason));
    }
    message.text += "セーブフォルダ: " + folder + "\n";
    message.english += "Save folder: " + folder + "\n";
    for (const Advice* line : advice) {
        message.text += std::string(line->text) + "\n";
        message.english += std::string(line->english) + "\n";
    }
    message.text += "このままでは、ここからの進行は保存されません。";
    message.english += "As things stand, the game's progress from here on is not saved.";
    return message;
}

// A save that cannot be written is a game the player will not get back: the log alone is
// read by nobody who plays. Once per run, so a game that saves at every click wait on a full
// disk does not stop at every click. The reason is the player's first clue (a full disk, a
// folder that cannot be written, a name too long for the file system), and the advice follows
// it: freeing space does nothing for a name too long. A display that cannot draw Japanese
// shows the box in English; where no box can be shown at all, standard error gets it.
void TellPlayerSaveFailed(CSaveData& data) {
    if (data.toldUnwritable) return;
    data.toldUnwritable = true;
    const auto box = GetSystemServices().messageBox;
    if (!box) return;
    const SaveErrorText message = SaveErrorBoxText(data.failedWrites);
    if (TryShowReadable(*box, kSaveErrorCaption, message.text, kSaveErrorCaptionInEnglish, message.english,
                        IMessageBox::Icon::STOP))
        WriteStandardError(kSaveErrorCaption, message.text);
}

// What the end gives as the reason of each file of the save at exit that it did not write yet:
// a second request to end, or the deadline on the first.
constexpr const char* kCutShort = "ゲームの終了が再び求められました";
static_assert(kStopGraceSeconds == 5, "the line below names the deadline");
constexpr const char* kCutLate = "ゲームの終了が求められてから5秒たっても終わりませんでした";

// What a lost save at exit says after its caption: each file that keeps its old copy, with
// why, and where they are.
std::string LostExitSaveText(const std::vector<CSaveData::FailedWrite>& lost) {
    return "終了時のセーブを書き込めませんでした: " + FailedFilesText(lost) +
           "。セーブフォルダ: " + ReadableSaveFolder() + "。前のファイルはそのまま残ります";
}

// The save at exit is the player's last chance to learn of a lost save, and no box can tell
// it: the game was asked to end, and a modal box would hold that end until the deadline on
// it cut the box short. So one line on standard error, whatever the debug level, as the
// start-up errors are written: a terminal or a desktop's session log keeps it.
void ReportExitSaveFailed(const CSaveData& data) {
    WriteStandardError(kSaveErrorCaption, LostExitSaveText(data.failedWrites));
}

// The lines that the end writes when it cuts the save at exit short: the files that failed
// with their reasons, then those that it cuts short.
void PrepareCutLines(const std::vector<CSaveData::FailedWrite>& failed,
                     const std::vector<std::string>& unwritten) {
    const auto line = [&](const char* cut) {
        std::vector<CSaveData::FailedWrite> lost = failed;
        for (const std::string& name : unwritten)
            lost.push_back({name, cut, {}});
        return lost.empty() ? std::string() : StandardErrorLine(kSaveErrorCaption, LostExitSaveText(lost));
    };
    PrepareCutExitSave({line(kCutShort), line(kCutLate), !unwritten.empty()});
}

} // namespace

void COrvante::SaveGame(bool includeBacklog, bool saveGlobals, const std::string& file) {
    // Before anything is written: the hook may still set variables that belong in the save.
    // It runs with "ini.NoSave" too, which only keeps files from being written.
    if (!file.empty()) luaTags->CallHook(LuaHook::ON_SAVE, file);
    bool failed = false;
    {
        // From here on only the engine works, and the deadline on a requested end waits for
        // it however long the disk takes; not for a box that tells of a failure, below.
        const CEngineWriting writing;
        // The game's end (the window's, or the script's own): how far its save comes decides
        // what a second request to end says.
        const bool atEnd = savingAtExit || caret.status == STATUS_END;
        if (atEnd) BeginExitSave(saveGlobals, file);
        saveData->failedWrites.clear();
        if (!file.empty() && !saveData->noSave) {
            CSerializer archive;
            SerializeState(archive, includeBacklog);
            // A failed write is logged by the save data and leaves the previous file whole; the
            // global data below are still tried.
            failed = saveData->WriteSaveFile(archive, save_file::kGameState, saveData->stateSizeHint, file);
        }
        if (WriteGlobalData(saveGlobals)) failed = true;
        if (atEnd) {
            saveData->afterWrite = nullptr;
            NoteExitSave(failed ? ExitSave::FAILED : ExitSave::WRITTEN);
        }
    }
    if (!failed) return;
    // The player is told, and the game goes on.
    if (savingAtExit) {
        ReportExitSaveFailed(*saveData);
    } else {
        TellPlayerSaveFailed(*saveData);
    }
}

std::vector<std::string> COrvante::ExitSaveFiles(bool saveGlobals, const std::string& file) const {
    std::vector<std::string> files;
    if (saveData->noSave) return files;
    if (!file.empty()) files.push_back(file);
    if (saveGlobals || variables->IsGlobalsDirty()) {
        files.push_back(CSaveData::kGlobalDataFile);
        files.push_back(CSaveData::kSystemDataFile);
    }
    return files;
}

void COrvante::PrepareCutExitSaveBeforeExit() {
    // What the save at exit would write changes with the autosave mode (and "ini.NoSave")
    // only: the line is made again when that changes, not at every frame.
    const int key = saveData->noSave ? -1 : saveTags->AutosaveMode() != 0;
    if (key == preparedExitSaveKey) return;
    preparedExitSaveKey = key;
    PrepareCutLines({}, ExitSaveFiles(true, key == 1 ? kAutosaveFile : ""));
}

void COrvante::BeginExitSave(bool saveGlobals, const std::string& file) {
    // The files that are not in place yet; each leaves the list as soon as it is renamed into
    // place, before its folder is flushed (or once it failed, with its own reason).
    auto unwritten = std::make_shared<std::vector<std::string>>(ExitSaveFiles(saveGlobals, file));
    PrepareCutLines({}, *unwritten);
    saveData->afterWrite = [this, unwritten](const std::string& name) {
        const auto found = std::find(unwritten->begin(), unwritten->end(), name);
        if (found != unwritten->end()) unwritten->erase(found);
        PrepareCutLines(saveData->failedWrites, *unwritten);
    };
    NoteExitSave(ExitSave::WRITING);
    // The line prepared for the end before this save is made again should the game go on.
    preparedExitSaveKey = kNoPreparedExitSave;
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
    bool failed = false;
    {
        const CEngineWriting writing;
        failed = WriteGlobalData(force);
    }
    if (failed) TellPlayerSaveFailed(*saveData);
}
