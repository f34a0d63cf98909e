#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SaveFolderFixture.h"
#include "core/StopRequest.h"
#include "engine/Orvante.h"
#include "platform/posix/PosixFileSystem.h"
#include "save/SaveData.h"

namespace {

// The machine's files, noting the line that a second request would write while each folder is
// flushed, and whether a file is still to be put in place: on a slow disk that flush is seconds
// after the rename that put the new file in place.
class FlushWatchingFileSystem final : public CPosixFileSystem {
public:
    bool SyncFolder(const std::string& path, CharsetKind kind) override {
        const CutExitSave* cut = TakeCutExitSave();
        linesAtFlush.push_back(cut ? cut->again : "<none>");
        pendingAtFlush.push_back(cut && cut->pending);
        return CPosixFileSystem::SyncFolder(path, kind);
    }
    std::vector<std::string> linesAtFlush;
    std::vector<bool> pendingAtFlush;
};

// What the end of a game learns of the engine's saves (core/StopRequest.h): each save, in play
// or at exit, is one stretch of the engine's own writing, which the deadline on a requested end
// does not count; and the line that a second request writes names the files of the save at
// exit that are not in place.
class EngineWritingTest : public SaveFolderFixture {
protected:
    void SetUp() override {
        SaveFolderFixture::SetUp();
        stretches = 0;
        exitSaveLines.clear();
        ASSERT_FALSE(AddStopListener(Listen));
    }
    void TearDown() override {
        RemoveStopListener(Listen);
        ForgetStopRequests();
        SaveFolderFixture::TearDown();
    }
    static void Listen(StopEvent event) {
        if (event == StopEvent::WRITING && EngineWriting()) ++stretches;
        if (event == StopEvent::EXIT_SAVE) exitSaveLines.push_back(CutLine());
    }
    // The line for a second request, or for the deadline.
    static std::string CutLine(bool late = false) {
        const CutExitSave* cut = TakeCutExitSave();
        return !cut ? "<none>" : late ? cut->late : cut->again;
    }
    // The line of a lost save at exit, for files each with its reason.
    std::string LostLine(const std::vector<std::pair<std::string, std::string>>& files) const {
        std::string list;
        for (const auto& [name, reason] : files)
            list += (list.empty() ? "" : "、") + name + "（" + reason + "）";
        return "orvante: セーブエラー: 終了時のセーブを書き込めませんでした: " + list +
               "。セーブフォルダ: " + dir.Path().string() + "。前のファイルはそのまま残ります\n";
    }

    static inline int stretches = 0;
    static inline std::vector<std::string> exitSaveLines;
};

constexpr const char* kCut = "ゲームの終了が再び求められました";
constexpr const char* kLate = "ゲームの終了が求められてから5秒たっても終わりませんでした";

// A save of several files that were written in stretches of their own would let the deadline
// run between them, and end the game with half a save.
TEST_F(EngineWritingTest, EachSaveIsOneStretchOfTheEnginesWriting) {
    struct Case {
        const char* name;
        const char* script;
        const char* then; // tags run after the first frame
        bool atExit;
        int stretches;
    } cases[] = {
        {"a slot", "[save file=slot1.dat]\n[wait time=100000]\n", "", false, 1},
        {"the global data", "[var name=g.x data=1]\n[save]\n[wait time=100000]\n", "", false, 1},
        {"an autosave at a click wait", "[autosave allow=2]\n[var name=g.y data=1]\n[@]\n", "", false, 1},
        {"a load, which saves the global data first", "[save file=slot1.dat]\n[wait time=100000]\n",
         "[load file=slot1.dat]", false, 2},
        {"the save at exit", "[autosave allow=1]\n[wait time=100000]\n", "", true, 1},
        {"the script's end", "[var name=g.x data=1]\n", "", false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"slot1.dat", "autosave.dat", "saveg.dat", "system.dat"})
            std::filesystem::remove(dir.Path() / name);
        Boot(c.script);
        stretches = 0;
        RunFrame();
        Tag(c.then);
        if (c.atExit) engine->SaveAtExit();
        EXPECT_EQ(stretches, c.stretches);
        EXPECT_FALSE(EngineWriting());
        ForgetStopRequests();
    }
}

// Before the save at exit: the files it would write, by the autosave mode, cut short by a second
// request or by the deadline. As it writes: the files not yet in place, a failed one with its
// own reason.
TEST_F(EngineWritingTest, TheLineOfACutSaveAtExitNamesTheFilesNotInPlace) {
    const std::pair<std::string, std::string> autosave{"autosave.dat", kCut}, global{"saveg.dat", kCut},
        system{"system.dat", kCut};
    Boot("[autosave allow=1]\n[stop]\n");
    RunFrame();
    NextFrame(); // the line is made as a frame begins
    EXPECT_EQ(CutLine(), LostLine({autosave, global, system}));
    EXPECT_EQ(CutLine(true),
              LostLine({{"autosave.dat", kLate}, {"saveg.dat", kLate}, {"system.dat", kLate}}));
    Tag("[autosave allow=0]");
    NextFrame();
    EXPECT_EQ(CutLine(), LostLine({global, system}));
    engine->SaveData().noSave = true;
    Boot("[stop]\n");
    RunFrame();
    EXPECT_EQ(CutLine(), "") << "nothing to lose";
    engine->SaveData().noSave = false;

    // A folder where saveg.dat should be: its write fails, system.dat's does not.
    std::filesystem::create_directory(dir.Path() / "saveg.dat");
    Boot("[autosave allow=1]\n[stop]\n");
    RunFrame();
    engine->SaveAtExit();
    ASSERT_EQ(exitSaveLines.size(), 2u);
    EXPECT_EQ(exitSaveLines[0], LostLine({autosave, global, system})) << "as the writing begins";
    EXPECT_EQ(exitSaveLines[1],
              LostLine({{"saveg.dat", "リンクの先か名前にあるものが通常のファイルではありません"}}))
        << "once every file was tried";
    EXPECT_EQ(ExitSaveState(), ExitSave::FAILED);

    // A file renamed into place is written, though its folder is still being flushed.
    std::filesystem::remove(dir.Path() / "saveg.dat");
    Boot("[autosave allow=1]\n[stop]\n");
    RunFrame();
    const auto border = std::make_shared<FlushWatchingFileSystem>();
    const auto previous = GetFileSystem();
    SetFileSystem(border);
    engine->SaveAtExit();
    SetFileSystem(previous);
    EXPECT_EQ(border->linesAtFlush,
              (std::vector<std::string>{LostLine({global, system}), LostLine({system}), ""}))
        << "as autosave.dat, saveg.dat and system.dat are flushed in turn";
    EXPECT_EQ(border->pendingAtFlush, (std::vector<bool>{true, true, false}))
        << "once system.dat is in place, no file is";
    EXPECT_EQ(ExitSaveState(), ExitSave::WRITTEN);
}

} // namespace
