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
#include "shell/MessageBoxText.h"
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
    // false: a display without fonts for anything beyond ASCII (an X server without Japanese
    // fonts).
    bool readable = true;
    bool CanShowText(const std::string& text) override {
        return readable || std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    }
    // true: no box can be shown at all (no display), and the caller writes the text itself.
    bool none = false;
    bool TryShow(const std::string& caption, const std::string& text, Icon icon) override {
        if (none) return true;
        Show(caption, text, icon);
        return false;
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
// for the reason given, whose folders take names of `nameLimit` bytes where it is set, and where
// no file is moved aside with `refuseMovingAside`.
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
    std::string LastWriteFailure() override {
        return lastReason.empty() ? CPosixFileSystem::LastWriteFailure() : lastReason;
    }
    size_t NameLimit(const std::string& folder, CharsetKind kind) override {
        return nameLimit != 0 ? nameLimit : CPosixFileSystem::NameLimit(folder, kind);
    }
    bool RenameFileNoReplace(const std::string& from, const std::string& to, CharsetKind kind) override {
        return refuseMovingAside || CPosixFileSystem::RenameFileNoReplace(from, to, kind);
    }
    std::map<std::string, std::string> refused;
    size_t nameLimit = 0;
    bool refuseMovingAside = false;

private:
    std::string lastReason;
};

// The border and the box of a test, put back however the test ends; the game is in the test's
// folder.
struct InstalledBorder {
    InstalledBorder(const TempDir& dir, std::shared_ptr<IFileSystem> border, std::shared_ptr<IMessageBox> box)
        : previous(GetFileSystem()) {
        EXPECT_FALSE(border->SetCurrentFolder(dir.Path().string(), UTF_8));
        SystemServices services;
        services.messageBox = std::move(box);
        SetSystemServices(services);
        SetFileSystem(std::move(border));
    }
    ~InstalledBorder() {
        SetFileSystem(previous);
        SetSystemServices({});
    }
    std::shared_ptr<IFileSystem> previous;
};

// Whether no character of the UTF-8 `line` is cut at either end.
bool IsWholeUtf8(const std::string& line) {
    for (size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || i + length > line.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(line[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// SDL's X11 box does not wrap: a line wider than 80 columns (a character beyond ASCII takes two)
// does not fit a 1280-pixel screen.
void ExpectFitsTheBox(const std::string& text) {
    size_t begin = 0;
    for (size_t end = 0; end != std::string::npos; begin = end + 1) {
        end = text.find('\n', begin);
        const std::string line = text.substr(begin, end - begin);
        EXPECT_LE(MessageBoxColumns(line), 80u) << line;
        EXPECT_TRUE(IsWholeUtf8(line)) << line;
    }
}

std::string WithoutLineEnds(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    return text;
}

// The box advises what fits the reasons present, each once, and nothing that does not fit:
// freeing space does nothing for a name too long. A display that cannot draw Japanese shows the
// same in English, and either fits the screen.
TEST_F(SaveGameTest, TheSaveErrorBoxAdvisesWhatFitsEachReason) {
    const std::pair<std::string, std::string> space = {"ディスクの空きを増やしてください。\n",
                                                       "Free some space on the disk.\n"};
    const std::pair<std::string, std::string> writable = {"このフォルダに書き込めるかを確かめてください。\n",
                                                          "Check that this folder can be written to.\n"};
    const std::pair<std::string, std::string> size = {
        "ファイルが、このシステムでプログラムが書き込める大きさを超えています。\nその制限（ulimit -f）か、\n"
        "ファイルシステムが扱えるファイルの大きさを確かめてください。\n",
        "The file is larger than this system lets the program write.\n"
        "Check that limit (ulimit -f), or the largest file that the file system takes.\n"};
    const std::pair<std::string, std::string> path = {
        "セーブフォルダのパスを短くするか、\n長いファイル名を扱えるファイルシステムを使ってください。\n",
        "Shorten the save folder's path, or use a file system that takes long names.\n"};
    const std::pair<std::string, std::string> generic = {
        "ディスクの空きと、このフォルダに書き込めるかを確かめてください。\n",
        "Check the disk's free space, and that this folder can be written to.\n"};
    struct Case {
        std::map<std::string, std::string> refused;
        std::pair<std::string, std::string> advice;
        std::string files; // in English
    } cases[] = {
        {{{"slot1.dat", "ディスクに空きがありません"}}, space, "slot1.dat (the disk is full)\n"},
        {{{"slot1.dat", "書き込む権限がありません"}}, writable, "slot1.dat (no permission to write)\n"},
        {{{"slot1.dat", "読み出し専用のディスクです"}}, writable, "slot1.dat (the disk is read-only)\n"},
        {{{"slot1.dat", "ファイルが大きすぎます"}}, size, "slot1.dat (the file is too large)\n"},
        // A name that the file system takes: the path is what is too long.
        {{{"slot1.dat", "ファイル名が長すぎます"}}, path, "slot1.dat (the name is too long)\n"},
        {{{"slot1.dat", "ディスクの読み書きに失敗しました"}},
         generic,
         "slot1.dat (the disk could not be read or written)\n"},
        // The border could not tell.
        {{{"slot1.dat", ""}}, generic, "slot1.dat (the disk or the folder refused the write)\n"},
        // The system's own words for a rarer cause.
        {{{"slot1.dat", "Stale file handle"}}, generic, "slot1.dat (Stale file handle)\n"},
        {{{"slot1.dat", "ファイル名が長すぎます"},
          {"saveg.dat", "ディスクに空きがありません"},
          {"system.dat", "ディスクに空きがありません"}},
         {path.first + space.first, path.second + space.second},
         "slot1.dat (the name is too long)\nsaveg.dat (the disk is full)\nsystem.dat (the disk is full)\n"},
    };
    const auto box = std::make_shared<RecordingBox>();
    const auto border = std::make_shared<RefusingFileSystem>();
    const InstalledBorder installed(dir, border, box);
    for (const Case& c : cases) {
        for (const bool readable : {true, false}) {
            SCOPED_TRACE("slot1.dat: " + c.refused.at("slot1.dat") + (readable ? "" : ", in English"));
            border->refused = c.refused;
            box->readable = readable;
            box->shown.clear();
            engine->SaveData().toldUnwritable = false;
            Boot("[save file=slot1.dat]\n[stop]\n");
            RunFrame();
            ASSERT_EQ(box->shown.size(), 1u);
            const std::string& shown = box->shown[0];
            const std::string caption = shown.substr(0, shown.find('|'));
            const std::string text = shown.substr(caption.size() + 1);
            ExpectFitsTheBox(text);
            const std::string folder =
                (readable ? "\nセーブフォルダ: " : "\nSave folder: ") + dir.Path().string() + "\n";
            const size_t after = text.find(folder);
            ASSERT_NE(after, std::string::npos) << text;
            if (readable) {
                EXPECT_EQ(caption, "セーブエラー");
                EXPECT_EQ(text.substr(after + folder.size()),
                          c.advice.first + "このままでは、ここからの進行は保存されません。");
            } else {
                EXPECT_EQ(caption, "Orvante: save error");
                EXPECT_EQ(text.substr(0, after + 1), "The game could not be saved:\n" + c.files);
                EXPECT_EQ(text.substr(after + folder.size()),
                          c.advice.second +
                              "As things stand, the game's progress from here on is not saved.");
            }
        }
    }
}

// A name too long is the save's own when the file system takes no name that long: then only the
// game's maker can help, and a shorter folder path would not. Its temporary file's name counts
// too, and the file system counts the bytes of UTF-8, not the game's. Either way the box fits
// the screen however long the name, which it shows whole; where no box can be shown, standard
// error gets the lines whole, so that a name or path can be copied from it.
TEST_F(SaveGameTest, TheSaveErrorBoxNamesASaveNameTooLongAsTheCause) {
    std::string katakana;
    for (int i = 0; i < 100; ++i)
        katakana += "セ";
    const std::string own = "名前がファイルシステムの扱える長さを超えています";
    const std::string ownInEnglish = "the name is longer than the file system takes";
    const std::string maker = "セーブの名前はゲームが付けたもので、短くできるのはゲームの作者だけです。\n";
    const std::string makerInEnglish =
        "The game names its saves: only the game's maker can make the name shorter.\n";
    const struct {
        const char* what;
        CharsetKind kind;
        std::string name; // UTF-8
        size_t nameLimit; // 0: the file system's
        bool refuseTemporary;
        std::string reason;
        std::string reasonInEnglish;
        std::string advice;
        std::string adviceInEnglish;
    } cases[] = {
        {"a name of 304 bytes", UTF_8, katakana + ".dat", 0, false, own, ownInEnglish, maker, makerInEnglish},
        {"a name of 304 letters", UTF_8, std::string(300, 'a') + ".dat", 0, false, own, ownInEnglish, maker,
         makerInEnglish},
        {"a Shift_JIS game's name of 184 bytes, 274 in UTF-8", SHIFT_JIS, katakana.substr(0, 270) + ".dat", 0,
         false, own, ownInEnglish, maker, makerInEnglish},
        {"a name that fits, but its temporary file's does not", UTF_8, "slot1.dat", 29, true, own,
         ownInEnglish, maker, makerInEnglish},
        {"a name that fits, in a path too long", UTF_8, "slot1.dat", 0, true, "ファイル名が長すぎます",
         "the name is too long",
         "セーブフォルダのパスを短くするか、\n長いファイル名を扱えるファイルシステムを使ってください。\n",
         "Shorten the save folder's path, or use a file system that takes long names.\n"},
    };
    const auto box = std::make_shared<RecordingBox>();
    const auto border = std::make_shared<RefusingFileSystem>();
    const InstalledBorder installed(dir, border, box);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetCharsetKind(c.kind);
        // The old engine goes first: it takes the core log away as it goes.
        engine.reset();
        engine = MakeEngine();
        border->nameLimit = c.nameLimit;
        border->refused.clear();
        if (c.refuseTemporary) border->refused[c.name] = "ファイル名が長すぎます";
        const std::string script = "[save file=" + c.name + "]\n[stop]\n";
        for (const bool readable : {true, false}) {
            box->readable = readable;
            box->shown.clear();
            engine->SaveData().toldUnwritable = false;
            Boot(c.kind == UTF_8 ? script : Utf8ToSjis(script));
            RunFrame();
            ASSERT_EQ(box->shown.size(), 1u);
            const std::string& text = box->shown[0];
            ExpectFitsTheBox(text);
            const std::string reason = readable ? "（" + c.reason + "）" : " (" + c.reasonInEnglish + ")";
            EXPECT_NE(WithoutLineEnds(text).find(c.name + reason), std::string::npos) << text;
            EXPECT_NE(text.find("\n" + (readable ? c.advice : c.adviceInEnglish)), std::string::npos) << text;
        }
        box->none = true;
        box->shown.clear();
        engine->SaveData().toldUnwritable = false;
        ::testing::internal::CaptureStderr();
        Boot(c.kind == UTF_8 ? script : Utf8ToSjis(script));
        RunFrame();
        const std::string written = ::testing::internal::GetCapturedStderr();
        box->none = false;
        EXPECT_TRUE(box->shown.empty());
        EXPECT_EQ(written.rfind("orvante: セーブエラー: ", 0), 0u) << written;
        EXPECT_NE(written.find("\n" + c.name + "（" + c.reason + "）\n"), std::string::npos) << written;
        EXPECT_NE(written.find("\n" + c.advice), std::string::npos) << written;
    }
}

// In a Shift_JIS game the log names a save as the player reads it, as the box does: the name
// is in the game's charset, the log's own texts are not. It does so for a save that does not
// load, one moved aside, one that cannot be written, and one that can be neither moved aside nor
// written over.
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
    // Not a save either, and it cannot be moved aside: it is not written over. Its name holds a
    // character whose second byte in Shift_JIS is a backslash.
    const std::string kept = "ソソソソソソソソabcd.dat";
    dir.WriteFile(kept, "not a save");
    const auto border = std::make_shared<RefusingFileSystem>();
    border->refuseMovingAside = true;
    {
        const InstalledBorder installed(dir, border, nullptr);
        Boot(Utf8ToSjis("[load file=" + kept + "]\n[save file=" + kept + "]\n[stop]\n"));
        for (const std::string& line : RunFrame())
            logged.push_back(line);
    }
    std::string all;
    for (const std::string& line : logged)
        all += "\n" + SjisToUtf8(line);
    for (const std::string& start :
         {"セーブファイル " + shown + " を読み込めません（",
          "セーブファイル " + shown + " は読み込めなかったため、上書きせずに " + shown + ".bad へ移しました",
          "セーブファイル " + shown + " を書き込めません（",
          "セーブファイル " + kept + " は読み込めず、別の名前に移すこともできないため、上書きしません"})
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
