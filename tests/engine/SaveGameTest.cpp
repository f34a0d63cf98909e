#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>

#include "SaveFolderFixture.h"
#include "core/DynamicVariables.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "platform/posix/PosixFileSystem.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "save/StateEncoding.h"
#include "shell/SystemServices.h"
#include "tags/LuaTags.h"
#include "tags/ModeTags.h"
#include "tags/SaveTags.h"

namespace {

// The game's saves: the "save" and "reset" tags, the autosave at click waits, stops and the
// window's end, and the Lua hook told of each save. The save folder is the test's game folder.
class SaveGameTest : public SaveFolderFixture {
protected:
    // A save file read with save data of its own: its kind and archive, or null when it cannot be read.
    std::shared_ptr<CSerializer> ReadState(const std::string& name, char& kind) {
        CSaveData reader;
        std::shared_ptr<CSerializer> archive;
        if (reader.ReadSaveFile(name, kind, archive)) return nullptr;
        return archive;
    }
    void Lua(const std::string& chunk) {
        ASSERT_FALSE(engine->Lua().DoString(chunk)) << engine->Lua().ResultText();
    }
    // A Lua global as text ("" when it is no string).
    std::string LuaText(const char* name) {
        lua_State* L = engine->Lua().State();
        lua_getglobal(L, name);
        std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    }
};

TEST_F(SaveGameTest, TheSaveTagWritesAGameStateThatReadsBack) {
    Boot("[var name=score data=5]\n[var name=g.seen data=1]\n[save file=slot1.dat]\n"
         "[var name=score data=9]\n[stop]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_STOP);
    char kind = 0;
    auto archive = ReadState("slot1.dat", kind);
    ASSERT_TRUE(archive);
    EXPECT_EQ(kind, save_file::kGameState);
    EXPECT_TRUE(state_encoding::IsPresent(*archive, 31)) << "the save tag keeps the backlog";
    EXPECT_TRUE(Exists("saveg.dat")) << "and writes the global data whether or not they changed";
    EXPECT_TRUE(Exists("system.dat"));

    engine->DeserializeState(*archive, save_file::kWrittenVersion);
    EXPECT_EQ(Var("score"), 5);
    EXPECT_EQ(engine->Caret().file, "main.iet");
    EXPECT_EQ(engine->Caret().index, 3) << "the block after the save";
}

TEST_F(SaveGameTest, OnSaveIsToldTheFileBeforeItIsWritten) {
    Boot("[save file=slot1.dat]\n[save file=slot1.dat]\n[stop]\n");
    Lua("savePath = [[" + dir.Path().string() +
        "/]] told = ''\n"
        "function saving(engine, p)\n"
        "  local f = io.open(savePath .. p.file) told = told .. p.file .. (f and ':there;' or ':new;')\n"
        "  if f then f:close() end\n"
        "end");
    engine->SetHook(LuaHook::ON_SAVE, "saving");
    RunFrame();
    EXPECT_EQ(LuaText("told"), "slot1.dat:new;slot1.dat:there;");
    EXPECT_TRUE(Exists("slot1.dat"));
}

TEST_F(SaveGameTest, AFailingOnSaveIsLoggedAndSwitchedOffAndTheSaveGoesOn) {
    Boot("[save file=slot1.dat]\n[stop]\n");
    engine->SetHook(LuaHook::ON_SAVE, "missing");
    RunFrame();
    bool logged = false;
    for (const std::string& line : lines)
        logged = logged || line.rfind("[Lua] onSave missing: ", 0) == 0;
    EXPECT_TRUE(logged);
    EXPECT_EQ(engine->LuaTags().HookName(LuaHook::ON_SAVE), "");
    EXPECT_TRUE(Exists("slot1.dat"));
}

// Who saves what, with the autosave mode and skipping: the click wait and the stop write
// "autosave.dat" only in mode 2 and not while skipping; the window's end writes it, with the
// backlog, in modes 1 and 2; every one of them writes the global data when they changed.
TEST_F(SaveGameTest, TheAutosaveFollowsItsModeAndSkipping) {
    struct Case {
        const char* script;
        bool skipping;
        bool atExit;
        bool autosaved;
    } cases[] = {
        {"[autosave allow=2]\n[@]\n", false, false, true},
        {"[autosave allow=2]\n[stop]\n", false, false, true},
        {"[autosave allow=2]\n[@]\n", true, false, false},
        {"[autosave allow=2]\n[stop]\n", true, false, false},
        {"[autosave allow=1]\n[@]\n", false, false, false},
        {"[autosave allow=1]\n[stop]\n", false, false, false},
        {"[autosave allow=0]\n[@]\n", false, false, false},
        {"[autosave allow=1]\n[stop]\n", false, true, true},
        {"[autosave allow=2]\n[stop]\n", true, true, true},
        {"[autosave allow=0]\n[stop]\n", false, true, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + (c.skipping ? " skipping" : "") + (c.atExit ? " at exit" : ""));
        std::filesystem::remove(dir.Path() / "autosave.dat");
        std::filesystem::remove(dir.Path() / "saveg.dat");
        // A new value each round, so the global data have changed. The stop at the end holds a
        // skipping game before it ends (and saves at the end).
        Boot("[var name=g.flag data=" + std::to_string(++round) + "]\n" + c.script + "[stop]\n");
        engine->Modes().SetCommandSkip(c.skipping, false);
        RunFrame();
        if (c.atExit) engine->SaveAtExit();
        engine->Modes().SetCommandSkip(false, false);
        EXPECT_EQ(Exists("autosave.dat"), c.autosaved);
        EXPECT_EQ(Exists("saveg.dat"), !c.skipping || c.atExit) << "the changed global data";
        char kind = 0;
        if (auto archive = c.autosaved ? ReadState("autosave.dat", kind) : nullptr)
            EXPECT_EQ(state_encoding::IsPresent(*archive, 31), c.atExit) << "the backlog only at the end";
    }
}

TEST_F(SaveGameTest, NoSaveWritesNoFileButStillTellsTheHook) {
    engine->SaveData().noSave = true;
    Boot("[autosave allow=2]\n[var name=g.flag data=1]\n[save file=slot1.dat]\n[save]\n[@]\n");
    Lua("told = '' function saving(engine, p) told = told .. p.file .. ';' end");
    engine->SetHook(LuaHook::ON_SAVE, "saving");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    engine->SaveAtExit();
    EXPECT_EQ(LuaText("told"), "slot1.dat;autosave.dat;autosave.dat;");
    for (const char* name : {"slot1.dat", "autosave.dat", "saveg.dat", "system.dat"})
        EXPECT_FALSE(Exists(name)) << name;
}

class RecordingBox : public IMessageBox {
public:
    void Show(const std::string& caption, const std::string& text, Icon icon) override {
        shown.push_back(caption + "|" + text);
        stop = icon == Icon::STOP;
    }
    std::vector<std::string> shown;
    bool stop = false;
};

// Saves that cannot be written: the player is told once in the run, the log names each file
// once, and the game goes on.
TEST_F(SaveGameTest, AFailedSaveIsToldOnceLoggedOncePerFileAndTheGameGoesOn) {
    const auto box = std::make_shared<RecordingBox>();
    SystemServices services;
    services.messageBox = box;
    SetSystemServices(services);
    // Folders where the files should be: the rename over them fails, for root too.
    std::filesystem::create_directory(dir.Path() / "slot1.dat");
    std::filesystem::create_directory(dir.Path() / "slot2.dat");
    // The lines are warnings: the script did nothing wrong, and the player is told by the box.
    CDynamicVariables::GetInstance().SetInt("ini.DebugLevel", 2);
    Boot("[save file=slot1.dat]\n[save file=slot1.dat]\n[save file=slot2.dat]\n[save file=slot1.dat]\n"
         "[save file=slot2.dat]\n[var name=after data=1]\n[stop]\n");
    RunFrame();
    SetSystemServices({});
    EXPECT_EQ(Var("after"), 1);
    EXPECT_EQ(Status(), S::STATUS_STOP);
    for (const char* name : {"slot1.dat", "slot2.dat"}) {
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) { return line.find(name) != std::string::npos; }),
            1)
            << name;
        EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / name));
    }
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].substr(0, box->shown[0].find('|')), "セーブエラー");
    EXPECT_NE(box->shown[0].find(dir.Path().string()), std::string::npos) << "it names the save folder";
    EXPECT_NE(box->shown[0].find("\nslot1.dat（リンクの先か名前にあるものが通常のファイルではありません）\n"),
              std::string::npos)
        << "it names the file and why: " << box->shown[0];
    EXPECT_TRUE(box->stop);
    EXPECT_TRUE(Exists("saveg.dat")) << "the global data are written all the same";
}

// The machine's files, where the temporary file of each save named in `refused` cannot be made,
// for the reason given.
class RefusingFileSystem final : public CPosixFileSystem {
public:
    std::unique_ptr<IFileStream> CreateNew(const std::string& path, CharsetKind kind) override {
        const std::string name = path.substr(path.find_last_of("/\\") + 1);
        for (const auto& [file, reason] : refused) {
            if (name.rfind(file + ".orvante-", 0) != 0) continue;
            lastReason = reason;
            return nullptr;
        }
        return CPosixFileSystem::CreateNew(path, kind);
    }
    std::string LastWriteFailure() override { return lastReason; }
    std::map<std::string, std::string> refused;

private:
    std::string lastReason;
};

// The box advises what fits the reasons present, each once, and nothing that does not fit:
// freeing space does nothing for a name too long.
TEST_F(SaveGameTest, TheSaveErrorBoxAdvisesWhatFitsEachReason) {
    const std::string space = "ディスクの空きを増やしてください。\n";
    const std::string writable = "このフォルダに書き込めるかを確かめてください。\n";
    const std::string size =
        "ファイルが、このシステムでプログラムが書き込める大きさを超えています。その制限（ulimit -f）か、"
        "ファイルシステムが扱えるファイルの大きさを確かめてください。\n";
    const std::string name =
        "セーブフォルダのパスを短くするか、長いファイル名を扱えるファイルシステムを使ってください。\n";
    const std::string generic = "ディスクの空きと、このフォルダに書き込めるかを確かめてください。\n";
    struct Case {
        std::map<std::string, std::string> refused;
        std::string advice;
    } cases[] = {
        {{{"slot1.dat", "ディスクに空きがありません"}}, space},
        {{{"slot1.dat", "書き込む権限がありません"}}, writable},
        {{{"slot1.dat", "読み出し専用のディスクです"}}, writable},
        {{{"slot1.dat", "ファイルが大きすぎます"}}, size},
        {{{"slot1.dat", "ファイル名が長すぎます"}}, name},
        {{{"slot1.dat", "ディスクの読み書きに失敗しました"}}, generic},
        {{{"slot1.dat", ""}}, generic}, // the border could not tell
        {{{"slot1.dat", "ファイル名が長すぎます"},
          {"saveg.dat", "ディスクに空きがありません"},
          {"system.dat", "ディスクに空きがありません"}},
         name + space},
    };
    const auto box = std::make_shared<RecordingBox>();
    SystemServices services;
    services.messageBox = box;
    const auto border = std::make_shared<RefusingFileSystem>();
    ASSERT_FALSE(border->SetCurrentFolder(dir.Path().string(), UTF_8)); // where the game is
    // Put back however the test ends.
    struct Installed {
        std::shared_ptr<IFileSystem> previous = GetFileSystem();
        ~Installed() {
            SetFileSystem(previous);
            SetSystemServices({});
        }
    } installed;
    SetSystemServices(services);
    SetFileSystem(border);
    for (const Case& c : cases) {
        SCOPED_TRACE("slot1.dat: " + c.refused.at("slot1.dat"));
        border->refused = c.refused;
        box->shown.clear();
        engine->SaveData().toldUnwritable = false;
        Boot("[save file=slot1.dat]\n[stop]\n");
        RunFrame();
        ASSERT_EQ(box->shown.size(), 1u);
        const std::string& text = box->shown[0];
        const std::string folder = "\nセーブフォルダ: " + dir.Path().string() + "\n";
        const size_t after = text.find(folder);
        ASSERT_NE(after, std::string::npos) << text;
        EXPECT_EQ(text.substr(after + folder.size()),
                  c.advice + "このままでは、ここからの進行は保存されません。");
    }
}

// In a Shift_JIS game the log names a save as the player reads it, as the box does: the name
// is in the game's charset, the log's own texts are not.
TEST_F(SaveGameTest, TheLogNamesTheSavesOfAShiftJisGameWhole) {
    SetCharsetKind(SHIFT_JIS);
    // The old engine goes first: it takes the core log away as it goes.
    engine.reset();
    engine = MakeEngine();
    engine->SetConsoleWriter([this](const std::string& line) { lines.push_back(line); });
    CDynamicVariables::GetInstance().SetInt("ini.DebugLevel", 2);
    const std::string shown = "セセセセセセセセabcd.dat";
    // Not a save: it does not load, is moved aside when the name is saved, and a folder then
    // takes the moved file's place, so the next save cannot be written.
    dir.WriteFile(shown, "not a save");
    Boot(Utf8ToSjis("[load file=" + shown + "]\n[save file=" + shown + "]\n[stop]\n"));
    Lines logged = RunFrame();
    std::filesystem::remove(dir.Path() / shown);
    std::filesystem::create_directory(dir.Path() / shown);
    Boot(Utf8ToSjis("[save file=" + shown + "]\n[stop]\n"));
    for (const std::string& line : RunFrame())
        logged.push_back(line);
    std::string all;
    for (const std::string& line : logged)
        all += "\n" + SjisToUtf8(line);
    for (const std::string& start :
         {"セーブファイル " + shown + " を読み込めません（",
          "セーブファイル " + shown + " は読み込めなかったため、上書きせずに " + shown + ".bad へ移しました",
          "セーブファイル " + shown + " を書き込めません（"})
        EXPECT_NE(all.find("\n" + start), std::string::npos)
            << "no line begins with " << start << " in:" << all;
}

TEST_F(SaveGameTest, LeavingTheRightClickScriptWritesChangedGlobalData) {
    dir.WriteFile("rclick.iet", "[stop]\n*leave\n[var name=g.menu data=1]\n[return]\n");
    Boot("[rclick]\n[@]\n[stop]\n");
    RunFrame();
    Press(2); // the right button enters the script
    ASSERT_TRUE(engine->IsInRightClickScript());
    EXPECT_FALSE(Exists("saveg.dat"));
    Press(2); // and leaves it through "leave"
    ASSERT_FALSE(engine->IsInRightClickScript());
    EXPECT_TRUE(Exists("saveg.dat"));
    EXPECT_FALSE(Exists("autosave.dat"));
    EXPECT_FALSE(engine->Variables().IsGlobalsDirty());
}

TEST_F(SaveGameTest, ResetWritesTheGlobalDataAndStartsOverWithoutTheGameVariables) {
    Boot("[var name=score data=3]\n[var name=g.cleared data=1]\n[autosave allow=2]\n[stop]\n");
    RunFrame();
    std::filesystem::remove(dir.Path() / "saveg.dat");
    Tag("[reset]");
    EXPECT_TRUE(Exists("saveg.dat"));
    EXPECT_EQ(engine->Variables().Find("score"), nullptr);
    EXPECT_EQ(Var("g.cleared"), 1);
    EXPECT_EQ(engine->SaveTags().AutosaveMode(), 0);
    EXPECT_EQ(engine->Caret().index, 0);
    EXPECT_EQ(Status(), S::STATUS_RUN);
}

} // namespace
