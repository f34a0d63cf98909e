/*
 * Drives start-up preparation from end to end against fake system services and in-memory file
 * systems, then checks the settings, paths, current folder, charset, log lines and message boxes
 * it leaves behind. Each StartupTest case installs a fake system info, instance lock and message
 * box into services, puts the program at /games/demo and makes /home/player/work the current
 * folder, so relative -gamedir values and the move into the game folder both show. Cases that need
 * a border that refuses writes or reports troubled files install their own with SetFileSystem and
 * call ClearPackCaches, so no pack read under an earlier border is reused. Boot-error, warning and
 * settings-error texts are built after PrepareStartup, from the settings it filled and the root
 * pack it chose. PrepareStartup returns false to go on and true to end the process, and most
 * file-system calls here also return false on success.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "ShellTestFixture.h"
#include "core/File.h"
#include "core/FileHelpers.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "shell/Startup.h"
#include "support/PackBuilder.h"

namespace {

// Answers start-up's system queries with fixed values: the executable path, folder number 26 as
// dataHome, folder number 5 as a Documents folder, and environment variables from a map.
class FakeSystemInfo : public ISystemInfo {
public:
    // The game folder comes from this path's parent, so /games/demo/orvante gives \games\demo.
    // PackChoiceOrder changes it to vary the pack name that is taken from the program's name.
    std::string executable = "/games/demo/orvante";
    std::string GetModuleFilePath() override { return executable; }
    // Only numbers 26 and 5 have a folder. Any other number gets the empty string, and an empty
    // dataHome models a user with no data folder.
    std::string GetSpecialFolderPath(int number) override {
        if (number == 26) return dataHome;
        return number == 5 ? "/home/player/Documents" : "";
    }
    // Empty until a case sets it, so the read-only fallback cases can model a user with a data
    // folder or without one.
    std::string dataHome; // $XDG_DATA_HOME
    bool GetVersion(int&, int&) override { return true; }
    std::map<std::string, std::string> environment;
    // The convention is inverted. It returns false when the name is found and value is set, and
    // true when the name is absent and value is left as it was.
    bool GetEnvironment(const std::string& name, std::string& value) override {
        const auto found = environment.find(name);
        if (found == environment.end()) return true;
        value = found->second;
        return false;
    }
};

// Stands in for the single-instance lock. It records each name asked for, in order, and reports a
// name as taken when heldElsewhere holds it.
class FakeInstanceLock : public IInstanceLock {
public:
    std::set<std::string> heldElsewhere;
    std::vector<std::string> asked;
    bool Acquire(const std::string& name) override {
        asked.push_back(name);
        // Returns true for a lock held elsewhere, and start-up answers that by ending quietly, as
        // SecondInstanceEndsQuietly shows.
        return heldElsewhere.count(name) != 0;
    }
};

// Keeps each box that start-up shows instead of showing it, so tests can check how many appeared
// and their caption, text and icon.
class RecordingMessageBox : public IMessageBox {
public:
    struct Box {
        std::string caption;
        std::string text;
        Icon icon;
    };
    std::vector<Box> shown;
    void Show(const std::string& caption, const std::string& text, Icon icon) override {
        shown.push_back({caption, text, icon});
    }
};

// An engine path of UTF-8 as the system writes it.
std::string Slashes(std::string path) {
    // Turns every backslash into a slash. This is right only for UTF-8 paths, because in a
    // Shift_JIS path a 0x5C byte may be the trail byte of a character.
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Runs PrepareStartup with the fake services, a program file at /games/demo/orvante and a current
// folder outside the game.
class StartupTest : public StartupFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first because it installs the in-memory border that the files added
        // below go into.
        StartupFixture::SetUp();
        // The services hold the same objects the test inspects, so whatever start-up records
        // through them can be read back through info, lock and box.
        services.systemInfo = info;
        services.instanceLock = lock;
        services.messageBox = box;
        // Matches the default of info->executable, so the program file exists where start-up is
        // told it runs.
        files->AddFile("/games/demo/orvante", "ELF");
        // The current folder starts outside the game folder so that relative -gamedir values
        // resolve from it and the switch to the game folder can be seen. For example,
        // ../work/./mygame from /home/player/work gives /home/player/work/mygame.
        files->AddFolder("/home/player/work");
        EXPECT_FALSE(files->SetCurrentFolder("/home/player/work", UTF_8));
    }
    // Uses the fixture's settings and paths, so repeated calls within one test share a single
    // settings store.
    bool Start(const std::vector<std::string>& tokens) {
        return PrepareStartup(tokens, services, settings, paths);
    }
    // Writes system.ini into the default game folder. ScreenSaverRule calls it again for each case
    // to change the settings.
    void Ini(const std::string& text) { files->AddFile("/games/demo/system.ini", text); }

    std::shared_ptr<FakeSystemInfo> info = std::make_shared<FakeSystemInfo>();
    std::shared_ptr<FakeInstanceLock> lock = std::make_shared<FakeInstanceLock>();
    std::shared_ptr<RecordingMessageBox> box = std::make_shared<RecordingMessageBox>();
    SystemServices services;
    StartupPaths paths;
};

TEST_F(StartupTest, SettlesPathsSettingsAndTheCurrentFolder) {
    Ini("[WINDOWS]\nSAVEPATH=save\nSAVEPATH_CSIDL=5\nCHARSET=utf-8\n");
    // A switch with no value (-fsr) maps to an empty string, -x takes the next token 1 as its
    // value, and the bare token word is stored under its position 0.
    ASSERT_FALSE(Start({"-fsr", "-x", "1", "word"}));

    CDynamicVariables::StringMap arguments;
    ASSERT_FALSE(settings.LookupStringMap("ApplicationArguments", arguments));
    EXPECT_EQ(arguments, (CDynamicVariables::StringMap{{"fsr", ""}, {"x", "1"}, {"0", "word"}}));
    // Engine paths are kept with backslashes, although the system path uses slashes.
    EXPECT_EQ(settings.GetString("ApplicationPath"), "\\games\\demo\\orvante");
    EXPECT_EQ(settings.GetString("GameDataPath"), "\\games\\demo");
    // SAVEPATH_CSIDL=5 puts the relative SAVEPATH under the folder that FakeSystemInfo gives for
    // number 5.
    EXPECT_EQ(settings.GetString("SaveDataPath"), "\\home\\player\\Documents\\save");
    EXPECT_EQ(paths.saveFolder, settings.GetString("SaveDataPath"));
    // Without NO_SAVE this save folder exists after start-up. In NoSaveCreatesNothing and in the
    // read-only fallback cases nothing is made.
    EXPECT_TRUE(files->FolderExists("/home/player/Documents/save", UTF_8));
    // Relative names now mean the game folder.
    EXPECT_EQ(files->GetCurrentFolder(UTF_8), "/games/demo");
    // CHARSET=utf-8 sets the process-wide charset kind, which the fixture's TearDown puts back.
    EXPECT_EQ(GetCharsetKind(), UTF_8);
}

// The scramble key of keyed packs comes from the environment; a malformed one is left out.
TEST_F(StartupTest, PackIndexKeyComesFromTheEnvironment) {
    // The key lives in the process-wide settings instance, not the fixture's store, so it is
    // erased before each case and after the loop to keep one case or test from seeing another's
    // key.
    CDynamicVariables& global = CDynamicVariables::GetInstance();
    // Only 40 hex digits, exactly filling the 20-byte key, are stored. Four digits, a non-hex pair
    // or an unset variable all leave the key unset.
    const struct {
        const char* value; // null: not set
        bool stored;
    } cases[] = {
        {"00112233445566778899aabbccddeeff00112233", true},
        {"0011", false},
        {"zz112233445566778899aabbccddeeff00112233", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        global.Erase("PackIndexKey");
        info->environment.clear();
        if (c.value) info->environment["ORVANTE_PACK_INDEX_KEY"] = c.value;
        ASSERT_FALSE(Start({}));
        std::array<uint8_t, 20> key{};
        // GetPackIndexKey returns false when a key is there, hence the negation.
        EXPECT_EQ(!GetPackIndexKey(key), c.stored);
        if (c.stored) {
            // Byte 1 must be 0x11, from the digit pair at offsets 2 and 3, which checks that the
            // digits are read pairwise in order.
            EXPECT_EQ(key[1], 0x11);
        }
    }
    global.Erase("PackIndexKey");
}

TEST_F(StartupTest, GameFolderSwitchMovesTheGame) {
    files->AddFile("/home/player/work/mygame/system.ini", "[WINDOWS]\nSAVEPATH=save\n");
    files->AddFile("/home/player/work/mygame/orvante.pfs", "pf");
    // Resolved from /home/player/work, the folder SetUp made current: .. gives /home/player, then
    // work/./mygame gives /home/player/work/mygame with the dot dropped.
    ASSERT_FALSE(Start({"-gamedir", "../work/./mygame"}));
    // The program path stays where the executable is. Only the game, save and pack paths follow
    // -gamedir, and the save path here is relative to the new game folder.
    EXPECT_EQ(settings.GetString("ApplicationPath"), "\\games\\demo\\orvante");
    EXPECT_EQ(settings.GetString("GameDataPath"), "\\home\\player\\work\\mygame");
    EXPECT_EQ(settings.GetString("SaveDataPath"), "\\home\\player\\work\\mygame\\save");
    EXPECT_EQ(paths.rootPackPath, "\\home\\player\\work\\mygame\\orvante.pfs");
    EXPECT_EQ(files->GetCurrentFolder(UTF_8), "/home/player/work/mygame");
}

TEST_F(StartupTest, PackChoiceOrder) {
    // The program's own pack (its name without extension plus .pfs) wins over root.pfs. With no
    // pack file, the program itself is taken as the pack, and game.x86_64 looks for game.pfs.
    const struct {
        std::vector<std::string> packs;
        const char* executable;
        const char* expected;
    } cases[] = {
        {{"orvante.pfs", "root.pfs"}, "/games/demo/orvante", "\\games\\demo\\orvante.pfs"},
        {{"root.pfs"}, "/games/demo/orvante", "\\games\\demo\\root.pfs"},
        {{}, "/games/demo/orvante", "\\games\\demo\\orvante"},
        {{"game.pfs", "root.pfs"}, "/games/demo/game.x86_64", "\\games\\demo\\game.pfs"},
    };
    // Each case gets a fresh border so that packs added for an earlier case do not linger. The
    // pack caches are cleared for the same reason, so no earlier choice is reused.
    for (const auto& c : cases) {
        files = std::make_shared<CMemoryFileSystem>();
        SetFileSystem(files);
        files->AddFile(c.executable, "ELF");
        for (const auto& pack : c.packs)
            files->AddFile("/games/demo/" + pack, "pf");
        info->executable = c.executable;
        ClearPackCaches();
        ASSERT_FALSE(Start({}));
        EXPECT_EQ(paths.rootPackPath, c.expected) << c.executable;
        // The chosen path is also installed as the process-wide root pack name, which the
        // fixture's TearDown puts back.
        EXPECT_EQ(GetRootPackName(), c.expected) << c.executable;
    }
}

TEST_F(StartupTest, SecondInstanceEndsQuietly) {
    Ini("[WINDOWS]\nPREVENT_MULTIPLE_PROCESS=Demo\n");
    lock->heldElsewhere.insert("Demo");
    // true means start-up ends. No box is shown and GameDataPath is never set, so the lock is
    // tried before the game's paths are settled.
    EXPECT_TRUE(Start({}));
    // The lock is asked for once, under the PREVENT_MULTIPLE_PROCESS value.
    EXPECT_EQ(lock->asked, std::vector<std::string>{"Demo"});
    EXPECT_TRUE(box->shown.empty());
    EXPECT_FALSE(settings.Has("GameDataPath"));

    lock->heldElsewhere.clear();
    // The same settings store is used again, and with the lock free start-up goes on.
    EXPECT_FALSE(Start({}));
}

TEST_F(StartupTest, NoLockWithoutAName) {
    Ini("[WINDOWS]\nWIDTH=640\n");
    // The ini has no PREVENT_MULTIPLE_PROCESS, so start-up goes on without asking for any lock.
    EXPECT_FALSE(Start({}));
    EXPECT_TRUE(lock->asked.empty());
}

TEST_F(StartupTest, ScreenSaverRule) {
    const struct {
        bool screenSaver;
        std::vector<std::string> tokens;
        bool ends;
        bool boxShown;
    } cases[] = {
        {true, {"-c:1234"}, true, true}, {true, {}, true, true},        {true, {"-p", "1234"}, true, false},
        {true, {"-P"}, true, false},     {true, {"-s"}, false, false},  {true, {"-S"}, false, false},
        {true, {"/s"}, true, true},      {false, {"-p"}, false, false},
    };
    // With SCREEN_SAVER=1, -s or -S runs the game, and -p or -P ends silently. -c:1234, no
    // argument, or the slash form /s ends with one box whose text is SCREEN_SAVER_TITLE. With
    // SCREEN_SAVER=0, -p is an ordinary argument.
    for (const auto& c : cases) {
        Ini(std::string("[WINDOWS]\nSCREEN_SAVER=") + (c.screenSaver ? "1" : "0") +
            "\nSCREEN_SAVER_TITLE=Saver\n");
        box->shown.clear();
        EXPECT_EQ(Start(c.tokens), c.ends) << ::testing::PrintToString(c.tokens);
        // ASSERT rather than EXPECT, so that element 0 is read only when exactly one box was
        // shown.
        ASSERT_EQ(box->shown.size(), c.boxShown ? 1u : 0u) << ::testing::PrintToString(c.tokens);
        if (c.boxShown) {
            EXPECT_EQ(box->shown[0].caption, "");
            EXPECT_EQ(box->shown[0].text, "Saver");
        }
    }
}

TEST_F(StartupTest, ShiftJisGameHasShiftJisPaths) {
    // A game folder named 表示 (its first character ends in 0x5C in Shift_JIS).
    info->executable = "/games/\xe8\xa1\xa8\xe7\xa4\xba/orvante";
    // info reports this executable, so its UTF-8 folder becomes the game folder.
    files->AddFile(info->executable, "ELF");
    files->AddFile("/games/\xe8\xa1\xa8\xe7\xa4\xba/root.pfs", "pf");
    // No CHARSET line, so the game's charset stays Shift_JIS. The saver title is written in
    // Shift_JIS bytes.
    files->AddFile("/games/\xe8\xa1\xa8\xe7\xa4\xba/system.ini",
                   "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=\x83\x5c\x83\x74\x83\x67\n");
    // true because a screen saver started with no argument ends after showing its box, though the
    // paths are settled first.
    ASSERT_TRUE(Start({}));
    EXPECT_EQ(GetCharsetKind(), SHIFT_JIS);
    // The folder name, stored on disk in UTF-8, becomes Shift_JIS bytes in engine paths. Its 0x5c
    // trail byte stays part of the name and is not treated as a separator.
    EXPECT_EQ(settings.GetString("GameDataPath"), "\\games\\\x95\x5c\x8e\xa6");
    EXPECT_EQ(settings.GetString("ApplicationPath"), "\\games\\\x95\x5c\x8e\xa6\\orvante");
    EXPECT_EQ(GetRootPackName(), "\\games\\\x95\x5c\x8e\xa6\\root.pfs");
    // The box speaks UTF-8 whatever the game's charset.
    ASSERT_EQ(box->shown.size(), 1u);
    EXPECT_EQ(box->shown[0].text, "\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88");
}

TEST_F(StartupTest, NoSaveCreatesNothing) {
    Ini("[WINDOWS]\nSAVEPATH=save\nNO_SAVE=1\n");
    ASSERT_FALSE(Start({}));
    // NO_SAVE still settles the save path; only making the folder is left out.
    EXPECT_EQ(settings.GetString("SaveDataPath"), "\\games\\demo\\save");
    EXPECT_FALSE(files->FolderExists("/games/demo/save", UTF_8));
}

// The in-memory border, except that nothing can be made inside one folder, as in a game
// installed read-only.
class ReadOnlyFolderFileSystem : public CMemoryFileSystem {
public:
    // Inside readOnly, no file can be created: the stream returned is null.
    std::unique_ptr<IFileStream> CreateWrite(const std::string& path, CharsetKind kind) override {
        return Inside(path, kind) ? nullptr : CMemoryFileSystem::CreateWrite(path, kind);
    }
    std::unique_ptr<IFileStream> CreateNew(const std::string& path, CharsetKind kind) override {
        return Inside(path, kind) ? nullptr : CMemoryFileSystem::CreateNew(path, kind);
    }
    // true is failure here, matching the border's false-on-success convention. Inside readOnly
    // nothing is made, and elsewhere the memory border decides.
    bool CreateFolder(const std::string& path, CharsetKind kind) override {
        return Inside(path, kind) || CMemoryFileSystem::CreateFolder(path, kind);
    }
    // The trailing slash keeps the folder itself outside the rule while everything in it is
    // inside, and a folder like /games/demo2 does not match. A prefix that nothing lives under
    // makes the whole border writable.
    std::string readOnly = "/games/demo/";

private:
    // Converts the engine path, in backslashes and the given charset, to a native path before
    // comparing its start with readOnly.
    bool Inside(const std::string& path, CharsetKind kind) {
        return ToNativePath(path, kind).compare(0, readOnly.size(), readOnly) == 0;
    }
};

// Without SAVEPATH the saves go to the game folder, unless it cannot be written: then to a
// folder of the game's own in the user's data folder, which the first save makes. A SAVEPATH,
// NO_SAVE, a user without a data folder, or no game in the folder keep the rule as it was.
TEST_F(StartupTest, AGameFolderThatCannotBeWrittenSavesInTheUsersDataFolder) {
    // The expected fallback comes from the same function, so only its start is pinned: the data
    // home, then orvante\demo followed by a dash before the hash.
    const std::string own = FallbackSaveFolder("/games/demo", "/home/player/.local/share", UTF_8);
    ASSERT_EQ(own.rfind("\\home\\player\\.local\\share\\orvante\\demo-", 0), 0u) << own;
    // Only the first case falls back. A writable folder, NO_SAVE, a SAVEPATH, no data home, or a
    // folder without main.iet each keep the saves in or under the game folder.
    const struct {
        const char* ini;
        bool readOnly;
        bool dataHome;
        bool game;
        std::string saveFolder;
    } cases[] = {
        {"", true, true, true, own},
        {"", false, true, true, "\\games\\demo"},
        {"NO_SAVE=1\n", true, true, true, "\\games\\demo"},
        {"SAVEPATH=save\n", true, true, true, "\\games\\demo\\save"},
        {"", true, false, true, "\\games\\demo"},
        // A folder without the game's boot script: the player named the wrong one.
        {"", true, true, false, "\\games\\demo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ini) + (c.readOnly ? " read-only" : " writable") +
                     (c.game ? "" : " no game"));
        // A fresh border for each case, holding the program, a system.ini with the case's lines
        // and, for a game, main.iet.
        auto border = std::make_shared<ReadOnlyFolderFileSystem>();
        // /nowhere/ matches no file, so the game folder becomes writable.
        if (!c.readOnly) border->readOnly = "/nowhere/";
        border->AddFile("/games/demo/orvante", "ELF");
        border->AddFile("/games/demo/system.ini", std::string("[WINDOWS]\n") + c.ini);
        if (c.game) border->AddFile("/games/demo/main.iet", "[s]");
        border->AddFolder("/home/player/work");
        ASSERT_FALSE(border->SetCurrentFolder("/home/player/work", UTF_8));
        SetFileSystem(border);
        info->dataHome = c.dataHome ? "/home/player/.local/share" : "";
        // Log lines are captured so that the single line announcing a fallback can be checked.
        std::vector<std::string> logged;
        SetLogSink([&](LogLevel, const std::string& text) { logged.push_back(text); });
        // A fresh settings store keeps one case's values out of the next.
        CDynamicVariables fresh;
        ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
        SetLogSink(nullptr);
        EXPECT_EQ(fresh.GetString("SaveDataPath"), c.saveFolder);
        const bool fallback = c.saveFolder == own;
        // Exactly one line when falling back and none otherwise. That line names the game folder
        // and the new folder, both in slash form.
        ASSERT_EQ(logged.size(), fallback ? 1u : 0u);
        if (fallback) {
            EXPECT_NE(logged[0].find("/games/demo"), std::string::npos) << logged[0];
            EXPECT_NE(logged[0].find(Slashes(own)), std::string::npos) << logged[0];
        }
        // Nothing is made before a save is written.
        EXPECT_FALSE(border->FolderExists("/home/player/.local/share", UTF_8));
        std::vector<std::string> names;
        ASSERT_FALSE(border->ListFolder("/games/demo", UTF_8, names));
        // The listing holds orvante, system.ini and main.iet, or two names without main.iet, so
        // whatever start-up wrote to test the folder is gone again.
        EXPECT_EQ(names.size(), c.game ? 3u : 2u) << "the probe leaves nothing";
    }
}

// Each game folder has a fallback save folder of its own, also where their last names are
// alike or only alike in the game's charset.
TEST_F(StartupTest, GameFoldersOfOneNameSaveApart) {
    // Folder number 26 gives /data, so each fallback lands under \data\orvante\.
    info->dataHome = "/data";
    const struct {
        const char* name;
        const char* first; // two game folders, each with a system.ini giving its charset
        const char* second;
        const char* charset;
    } cases[] = {
        {"two folders named game", "/a/game", "/b/game", "utf-8"},
        // ゲーム in UTF-8 and in Shift_JIS games.
        {"ゲーム in either charset", "/a/\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0",
         "/b/\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0", nullptr},
        // 🎮x and 😀x, which Shift_JIS holds as the same "?x".
        {"what Shift_JIS cannot hold",
         "/a/\xf0\x9f\x8e\xae"
         "x",
         "/a/\xf0\x9f\x98\x80"
         "x",
         "shift_jis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> folders;
        for (const char* folder : {c.first, c.second}) {
            auto border = std::make_shared<ReadOnlyFolderFileSystem>();
            // Makes everything inside this game folder read-only, so start-up falls back to the
            // data folder.
            border->readOnly = std::string(folder) + "/";
            // When a case gives no charset, the first folder is a UTF-8 game and the second a
            // Shift_JIS one, because folders is still empty on the first pass.
            const std::string charset = c.charset ? c.charset : folders.empty() ? "utf-8" : "shift_jis";
            border->AddFile(std::string(folder) + "/system.ini", "[WINDOWS]\nCHARSET=" + charset + "\n");
            border->AddFile(std::string(folder) + "/main.iet", "[s]");
            border->AddFolder("/home/player/work");
            ASSERT_FALSE(border->SetCurrentFolder("/home/player/work", UTF_8));
            SetFileSystem(border);
            // Silences the line that announces the fallback.
            SetLogSink([](LogLevel, const std::string&) {});
            CDynamicVariables fresh;
            ASSERT_FALSE(PrepareStartup({"-gamedir", folder}, services, fresh, paths));
            SetLogSink(nullptr);
            // Converted to UTF-8 so that save folders from games of different charsets can be
            // compared with each other and with the prefix.
            const std::string saveFolder = ToUtf8(fresh.GetString("SaveDataPath"), GetCharsetKind());
            EXPECT_EQ(saveFolder.rfind("\\data\\orvante\\", 0), 0u) << saveFolder;
            // The folder works: a save written there lands in it.
            EXPECT_FALSE(WriteFileReplacing(fresh.GetString("SaveDataPath") + "\\saveg.dat", "g", 1,
                                            GetCharsetKind()));
            folders.push_back(saveFolder);
        }
        // Folders with the same last name, or names that Shift_JIS folds into one, must still get
        // two folders. The hash of the whole path is what tells them apart.
        EXPECT_NE(folders[0], folders[1]);
    }
}

// A player's saves from the versions that named the folder after the game folder alone stay
// with the game: while that folder holds them and the game's own folder does not exist yet.
TEST_F(StartupTest, SavesInTheSharedFolderOfEarlierVersionsStayInUse) {
    info->dataHome = "/data";
    // own is the per-game fallback; /data/demo is the shared folder named after the game folder
    // alone.
    const std::string own = FallbackSaveFolder("/games/demo", "/data", UTF_8);
    // The shared folder stays in use when it holds saveg.dat or system.dat and own does not exist
    // yet. Another program's file there, or own already made, gives own.
    const struct {
        const char* name;
        const char* sharedFile; // a file in /data/demo
        bool ownExists;
        std::string saveFolder;
    } cases[] = {
        {"saves there", "saveg.dat", false, "\\data\\demo"},
        {"system data there", "system.dat", false, "\\data\\demo"},
        {"only another program's file there", "index.html", false, own},
        {"the game's own folder made already", "saveg.dat", true, own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto border = std::make_shared<ReadOnlyFolderFileSystem>();
        border->AddFile("/games/demo/orvante", "ELF");
        border->AddFile("/games/demo/system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
        border->AddFile("/games/demo/main.iet", "[s]");
        border->AddFile(std::string("/data/demo/") + c.sharedFile, "saved");
        // Slashes turns own, an engine path, into the system path the border wants.
        if (c.ownExists) border->AddFolder(Slashes(own));
        border->AddFolder("/home/player/work");
        ASSERT_FALSE(border->SetCurrentFolder("/home/player/work", UTF_8));
        SetFileSystem(border);
        SetLogSink([](LogLevel, const std::string&) {});
        CDynamicVariables fresh;
        ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
        SetLogSink(nullptr);
        EXPECT_EQ(fresh.GetString("SaveDataPath"), c.saveFolder);
    }
}

TEST_F(StartupTest, BootErrorTextNamesPacksAndFolders) {
    const std::string pack = BuildPack({{"start.iet", "[s]"}}, PackBuildOptions{});
    files->AddFile("/games/demo/root.pfs", pack);
    // Part packs are the root pack's name with a numeric suffix.
    files->AddFile("/games/demo/root.pfs.000", pack);
    files->AddFile("/games/demo/root.pfs.012", pack);
    files->AddFile("/games/demo/root.pfs.013", "pf"); // a file, but no pack
    const std::string longer = BuildPack({{"start.iet", "[s]"}, {"bg.png", std::string(500, 'x')}}, {});
    files->AddFile("/games/demo/root.pfs.014", longer.substr(0, longer.size() - 1)); // cut short
    // A four-digit suffix, which neither status line below lists.
    files->AddFile("/games/demo/root.pfs.1000", pack);
    files->AddFile("/games/demo/bad.pfs", "pf");
    Ini("[WINDOWS]\nSAVEPATH=save\nBOOT=start.iet\n");
    // Start settles paths.rootPackPath, root.pfs here, which BuildBootError then describes.
    ASSERT_FALSE(Start({}));
    // BuildBootError may log while it reads the packs, so the sink silences it.
    SetLogSink([](LogLevel, const std::string&) {});
    const StartupMessage message = BuildBootError(settings, paths.rootPackPath, GetCharsetKind());
    EXPECT_EQ(message.text, "起動スクリプトの読み込みに失敗しました。\n\n"
                            "パックファイルパス: /games/demo/root.pfs (読めます)\n"
                            // Every part pack file that is there; the English only those that read.
                            "パッチファイル状況: 0 12 13 14 \n"
                            "ホームディレクトリ: /games/demo\n"
                            "セーブディレクトリ: /games/demo/save\n"
                            "起動スクリプトパス: start.iet");
    EXPECT_EQ(message.english, "The boot script could not be loaded.\n\n"
                               "Pack (usable):\n/games/demo/root.pfs\n"
                               "Usable part packs: .000 .012\n"
                               "Game folder:\n/games/demo\n"
                               "Save folder:\n/games/demo/save\n"
                               "Boot script: start.iet");
    // A pack file that does not read as a pack, and the program without a pack appended.
    const struct {
        const char* root;
        const char* text;
        const char* english;
    } packs[] = {
        {"\\games\\demo\\bad.pfs",
         "\n\nパックファイルパス: /games/demo/bad.pfs (パックとして読めません)\nパッチファイル状況: \n",
         "\n\nPack (not a usable pack):\n/games/demo/bad.pfs\nUsable part packs: none\n"},
        {"\\games\\demo\\orvante",
         "\n\nパックファイルパス: なし\n(orvante.pfs も root.pfs もなく、プログラムにも付いていません)\n"
         "パッチファイル状況: \n",
         "\n\nPack: none (no orvante.pfs or root.pfs, and none appended to the program)\nUsable part packs: "
         "none\n"},
    };
    // Each alternative root is checked only for its fragment, because the rest of the text matches
    // the message above.
    for (const auto& c : packs) {
        const StartupMessage other = BuildBootError(settings, c.root, UTF_8);
        EXPECT_NE(other.text.find(c.text), std::string::npos) << other.text;
        EXPECT_NE(other.english.find(c.english), std::string::npos) << other.english;
    }
    SetLogSink(nullptr);
}

// A pack of exactly 56,789 bytes whose last entry, the boot script, fills nearly all of it.
std::string PackWithTheScriptLast() {
    // Builds a pack with readme.txt first and the boot script last, the script holding scriptSize
    // bytes of ';'.
    const auto build = [](size_t scriptSize) {
        return BuildPack({{"readme.txt", "r"}, {"start.iet", std::string(scriptSize, ';')}}, {});
    };
    // build(0) measures everything except the script's bytes, and the rest of 56,789 is filled
    // with script. This holds only if the pack grows by one byte per script byte, which the next
    // test asserts. Were build(0) 100 bytes, the script would be 56,689.
    return build(56789 - build(0).size());
}

// When the boot script is not found and the root pack is damaged, the box says first what is
// wrong with the pack (the folder is the right one: naming another would not help) and how to
// mend it; a pack whose entries were left out is never called usable, and one that still holds
// the script is not blamed for the failure.
TEST_F(StartupTest, BootErrorNamesWhatIsWrongWithADamagedPackFirst) {
    Ini("[WINDOWS]\nBOOT=start.iet\n");
    const std::string whole = PackWithTheScriptLast();
    ASSERT_EQ(whole.size(), 56789u);
    // A version 0 pack keeps an entry table. Cut at 805 bytes, it stops inside that table, whose
    // index reaches 811 bytes.
    PackBuildOptions version0;
    version0.version = 0;
    const std::string table = BuildPack({{"a", "1"}, {"b", "2"}, {"start.iet", "[s]"}}, version0);
    std::string damagedIndex = BuildPack({{"start.iet", "[s]"}}, {});
    damagedIndex[damagedIndex.size() - 1 - 3] ^= 0x40; // the table offset at the index's end, before "[s]"
    // Named scrambled. With PackIndexKey erased below, its index cannot be read.
    PackBuildOptions scrambled;
    scrambled.version = 7;
    // bg.png is the last entry, so cutting one byte damages only it and leaves the script
    // readable.
    const std::string scriptKept = BuildPack({{"start.iet", "[s]"}, {"bg.png", std::string(2000, 'x')}}, {});
    const std::string getItAgain = "ゲームをもう一度ダウンロードするか、コピーし直してください。\n\n";
    const std::string getItAgainInEnglish = "Download or copy the game again.\n\n";
    // whole.substr(0, 1234) must report both the bytes held and how far the entries reach, 56,789,
    // with thousands separators. The <html> case overwrites exactly the first six bytes.
    const struct {
        const char* what;
        std::string bytes;
        std::string text;    // the start of the box's text
        std::string english; // and of its English
    } cases[] = {
        {"cut short", whole.substr(0, 1234),
         "root.pfs が途中で切れています: 1,234 バイトしかありません。\nエントリは 56,789 "
         "バイトまであります。\n" +
             getItAgain + "パックファイルパス: /games/demo/root.pfs (途中で切れています)\n",
         "root.pfs is cut short: it holds only 1,234 bytes.\nIts entries reach to 56,789 bytes.\n" +
             getItAgainInEnglish + "Pack (cut short):\n/games/demo/root.pfs\n"},
        {"its first bytes overwritten", "<html>" + whole.substr(6),
         "root.pfs はパックではありません。\n" + getItAgain +
             "パックファイルパス: /games/demo/root.pfs (パックとして読めません)\n",
         "root.pfs is not a pack.\n" + getItAgainInEnglish +
             "Pack (not a usable pack):\n/games/demo/root.pfs\n"},
        {"cut inside version 0's entry table", table.substr(0, 805),
         "root.pfs が途中で切れています: 805 バイトしかありません。\n索引は 811 バイトまであります。\n" +
             getItAgain,
         "root.pfs is cut short: it holds only 805 bytes.\nIts index reaches to 811 bytes.\n" +
             getItAgainInEnglish},
        {"empty", "", "root.pfs が途中で切れています: 0 バイトしかありません。\n" + getItAgain,
         "root.pfs is cut short: it holds only 0 bytes.\n" + getItAgainInEnglish},
        {"a damaged index", damagedIndex, "root.pfs の索引を読めません。\n" + getItAgain,
         "The index of root.pfs cannot be read.\n" + getItAgainInEnglish},
        {"a scrambled index without its key", BuildPack({{"start.iet", "[s]"}}, scrambled),
         "root.pfs の索引を読めません。\nORVANTE_PACK_INDEX_KEY の鍵がないか違うか、索引が壊れています。\n\n",
         "The index of root.pfs cannot be read.\nORVANTE_PACK_INDEX_KEY lacks its key, or the index is "
         "damaged.\n\n"},
        {"cut short with the boot script kept", scriptKept.substr(0, scriptKept.size() - 1),
         "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: /games/demo/root.pfs "
         "(途中で切れています)\n",
         "The boot script could not be loaded.\n\nPack (cut short):\n/games/demo/root.pfs\n"},
    };
    // Erased so that a key left by another test cannot unscramble the version 7 pack.
    CDynamicVariables::GetInstance().Erase("PackIndexKey");
    SetLogSink([](LogLevel, const std::string&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites root.pfs in the fixture's border and clears the caches so that the
        // new bytes are read.
        files->AddFile("/games/demo/root.pfs", c.bytes);
        ClearPackCaches();
        CDynamicVariables fresh;
        ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
        const StartupMessage message = BuildBootError(fresh, paths.rootPackPath, UTF_8);
        // rfind with position 0 returns 0 only when the text begins with the expected lines.
        EXPECT_EQ(message.text.rfind(c.text, 0), 0u) << message.text;
        EXPECT_EQ(message.english.rfind(c.english, 0), 0u) << message.english;
    }
    SetLogSink(nullptr);
}

TEST_F(StartupTest, BootErrorTextSaysWhenThereIsNoGame) {
    Ini("[WINDOWS]\nBOOT=start.iet\n");
    // Start runs while system.ini is there; the folder holds neither a boot script nor a pack.
    ASSERT_FALSE(Start({}));
    // Nothing of a game is left: system.ini would show one.
    ASSERT_FALSE(files->RemoveFile("/games/demo/system.ini", UTF_8));
    const std::string noGame = "このフォルダにゲームが見つかりません:\n/games/demo\n"
                               "start.iet はこのフォルダにもそのパックにもありません。\n"
                               "ゲームのフォルダを -gamedir DIR で指定してください";
    const std::string noGameInEnglish = "No game was found in this folder:\n/games/demo\n"
                                        "start.iet is neither there nor in its packs.\n"
                                        "Name the game's folder with -gamedir DIR";
    // With system.ini gone, and no script or pack left, the box calls the folder gameless and
    // names it.
    StartupMessage message = BuildBootError(settings, paths.rootPackPath, UTF_8);
    EXPECT_EQ(message.text.find(noGame), 0u) << message.text;
    EXPECT_EQ(message.english.find(noGameInEnglish), 0u) << message.english;
    // The loader finds the script with ".iet" added as well.
    for (const char* file : {"/games/demo/start.iet.iet", "/games/demo/start.iet"}) {
        files->AddFile(file, "[s]");
        // Caches are cleared so that a lookup from the previous round is not reused.
        ClearPackCaches();
        message = BuildBootError(settings, paths.rootPackPath, UTF_8);
        EXPECT_EQ(message.text.find("ゲームが見つかりません"), std::string::npos) << file;
        EXPECT_EQ(message.english.find("No game"), std::string::npos) << file;
        // Removed again, so each round has just one of the two files.
        ASSERT_FALSE(files->RemoveFile(file, UTF_8));
    }
}

// A file that should have been the root pack but opens as no regular file: the box names it, what
// is wrong with it and what mends it, rather than doubting the folder; the details show the file.
TEST_F(StartupTest, BootErrorNamesAPackFileThatDoesNotOpenAndWhy) {
    using Kind = FileTrouble::Kind;
    const std::string getItAgain = "ゲームをもう一度ダウンロードするか、コピーし直してください。";
    const std::string getItAgainInEnglish = "Download or copy the game again.";
    const struct {
        const char* what;
        FileTrouble trouble; // NONE: a folder of the name
        std::string text;
        std::string english;
    } cases[] = {
        {"a folder",
         {},
         "root.pfs はファイルではなく、フォルダです。\n" + getItAgain,
         "root.pfs is a folder, not a file.\n" + getItAgainInEnglish},
        {"a link that leads nowhere",
         {Kind::BROKEN_LINK, "", ""},
         "root.pfs は行き先のないリンクです。\nリンクを直すか、" + getItAgain,
         "root.pfs is a link that leads nowhere.\nMend the link, or download or copy the game again."},
        {"a FIFO",
         {Kind::SPECIAL, "", ""},
         "root.pfs は通常のファイルではありません (パイプかデバイスです)。\n" + getItAgain,
         "root.pfs is not a regular file (it is a pipe or a device).\n" + getItAgainInEnglish},
        {"a file this user may not read",
         {Kind::NO_PERMISSION, "", ""},
         "root.pfs を読み込めません: 読み取る権限がありません。\n"
         "このユーザーが読めるよう、ファイルの持ち主か権限を直してください (chmod a+r)。",
         "root.pfs cannot be read: this user has no permission to read it.\n"
         "Let this user read it: mend its owner or its permissions (chmod a+r)."},
        {"a file the disk fails to read",
         {Kind::UNREADABLE, "ディスクから読み込めません", "the disk could not be read"},
         "root.pfs を読み込めません: ディスクから読み込めません。\n" + getItAgain,
         "root.pfs cannot be read: the disk could not be read.\n" + getItAgainInEnglish},
    };
    Ini("[WINDOWS]\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh troubled border for each case with the program. root.pfs is either a real folder
        // or a name that ExamineFile reports as troubled.
        auto border = std::make_shared<TroubledFiles>();
        border->AddFile("/games/demo/orvante", "ELF");
        if (c.trouble.kind == Kind::NONE)
            border->AddFolder("/games/demo/root.pfs");
        else
            border->troubles["/games/demo/root.pfs"] = c.trouble;
        SetFileSystem(border);
        ClearPackCaches();
        CDynamicVariables fresh;
        ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
        // A root pack that does not open is passed over, so the program itself becomes the pack.
        EXPECT_EQ(paths.rootPackPath, "\\games\\demo\\orvante") << "passed over";
        // The box still names root.pfs as one that cannot be opened, rather than the program it
        // fell back to.
        const StartupMessage message = BuildBootError(fresh, paths.rootPackPath, UTF_8);
        EXPECT_EQ(
            message.text.rfind(c.text + "\n\nパックファイルパス: /games/demo/root.pfs (開けません)\n", 0), 0u)
            << message.text;
        EXPECT_EQ(
            message.english.rfind(c.english + "\n\nPack (cannot be opened):\n/games/demo/root.pfs\n", 0), 0u)
            << message.english;
    }
}

// A file that should have been the root pack, passed over as it opens as no regular file, is named
// in the log at debug level 2, each in the order tried, in the words level 2 gives any file that
// does not open: the game plays without it and nothing else says so. The pack chosen is not named,
// nor anything behind it that was never tried, nor a name that holds nothing; below level 2
// nothing is even looked at.
TEST_F(StartupTest, LogNamesAPackFilePassedOverAtLevelTwo) {
    using Kind = FileTrouble::Kind;
    // Counts ExamineFile calls so the test can show that nothing is examined when level 2 is off.
    class CountingTroubles : public TroubledFiles {
    public:
        int examined = 0;
        FileTrouble ExamineFile(const std::string& path, CharsetKind kind) override {
            ++examined;
            return TroubledFiles::ExamineFile(path, kind);
        }
    };
    const std::string named = "/games/demo/orvante.pfs", root = "/games/demo/root.pfs";
    const std::string pipe = "は通常のファイルではありません (パイプかデバイスです)";
    // The program's own orvante.pfs is tried before root.pfs. A usable pack ends the walk, so a
    // root.pfs behind a chosen orvante.pfs is neither examined nor logged, and the chosen pack is
    // never named.
    const struct {
        const char* what;
        std::map<std::string, FileTrouble> troubles;
        std::string usable; // a pack that opens there, or none
        std::vector<std::string> lines;
    } cases[] = {
        {"a FIFO", {{root, {Kind::SPECIAL, "", ""}}}, "", {"パックファイル " + root + " " + pipe}},
        {"a folder",
         {{root, {Kind::FOLDER, "", ""}}},
         "",
         {"パックファイル " + root + " はファイルではなく、フォルダです"}},
        {"a file this user may not read",
         {{root, {Kind::NO_PERMISSION, "", ""}}},
         "",
         {"パックファイル " + root + " を開けません (読み取る権限がありません)"}},
        {"both, the program's own first",
         {{root, {Kind::UNREADABLE, "ディスクの読み書きに失敗しました", ""}},
          {named, {Kind::BROKEN_LINK, "", ""}}},
         "",
         {"パックファイル " + named + " は行き先のないリンクです",
          "パックファイル " + root + " を開けません (ディスクの読み書きに失敗しました)"}},
        {"the program's own beside a root.pfs that is chosen",
         {{named, {Kind::SPECIAL, "", ""}}},
         root,
         {"パックファイル " + named + " " + pipe}},
        {"a root.pfs behind the program's own, which is chosen",
         {{root, {Kind::SPECIAL, "", ""}}},
         named,
         {}},
        {"a root.pfs that is chosen", {}, root, {}},
        {"no pack file", {}, "", {}},
    };
    for (const auto& c : cases) {
        // Each case runs twice, once with warning lines enabled and once without.
        for (const bool shown : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (shown ? " at level 2" : " below level 2"));
            auto border = std::make_shared<CountingTroubles>();
            border->AddFile("/games/demo/orvante", "ELF");
            border->AddFile("/games/demo/system.ini", "[WINDOWS]\n");
            border->AddFile("/games/demo/main.iet", "[s]");
            border->troubles = c.troubles;
            // A real pack, so it opens and is the one chosen.
            if (!c.usable.empty()) border->AddFile(c.usable, BuildPack({{"readme.txt", "r"}}, {}));
            SetFileSystem(border);
            ClearPackCaches();
            CDynamicVariables fresh;
            // PrepareStartup runs before the sink is set, so only what LogPassedOverPacks logs is
            // captured.
            ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
            std::vector<std::string> logged;
            SetLogSink(
                [&logged](LogLevel level, const std::string& text) {
                    logged.push_back(std::to_string(level) + " " + text);
                },
                [shown](LogLevel level) { return level < LOG_WARNING || shown; });
            // Reset so that examinations made during start-up do not count.
            border->examined = 0;
            LogPassedOverPacks(fresh, paths.rootPackPath, UTF_8);
            SetLogSink(nullptr);
            std::vector<std::string> expected;
            if (shown)
                for (const std::string& line : c.lines)
                    expected.push_back(std::to_string(LOG_WARNING) + " " + line);
            EXPECT_EQ(logged, expected);
            // With warnings off, LogPassedOverPacks must not look at any file.
            if (!shown) EXPECT_EQ(border->examined, 0);
        }
    }
}

// A folder that holds system.ini is a game's: when the boot script that it names is not there,
// the box names the script and says to check BOOT= or to get the game again. Where a part pack
// is damaged, the box names that pack instead, the likelier cause; a whole part pack is no cause.
TEST_F(StartupTest, BootErrorNamesTheMissingBootScriptOfAGameFolder) {
    const std::string ini = "[WINDOWS]\nBOOT=start.iet\n";
    const std::string patch = BuildPack({{"start.iet", std::string(100, ';')}}, {});
    const std::string cut = std::to_string(patch.size() - 10);
    // The sizes the box must give: the part pack holds patch.size() - 10 bytes while its entries
    // reach patch.size().
    const std::string whole = std::to_string(patch.size());
    const std::string checkTheName =
        "このファイルは、ゲームのフォルダにもそのパックにもありません。\n"
        "system.ini の BOOT= の名前を確かめてください (BOOT= がなければ main.iet)。\n"
        "名前が正しければ、ファイルが失われています:\n"
        "ゲームをもう一度ダウンロードするか、コピーし直してください。\n\n";
    const std::string checkTheNameInEnglish =
        "It is neither in the game's folder nor in its packs.\n"
        "Check the name after BOOT= in system.ini (main.iet where there is no BOOT=).\n"
        "If the name is right, the file was lost:\n"
        "Download or copy the game again.\n\n";
    // system.ini, in the folder or in the pack, marks the folder as a game's. A whole part pack
    // without the script changes nothing, while a part pack cut short or not a pack is named
    // instead.
    const struct {
        const char* what;
        std::map<std::string, std::string> files; // in /games/demo
        std::string text;                         // after the script's name
        std::string english;
    } cases[] = {
        {"system.ini in the folder", {{"system.ini", ini}}, checkTheName, checkTheNameInEnglish},
        {"system.ini in the pack",
         {{"root.pfs", BuildPack({{"system.ini", ini}}, {})}},
         checkTheName,
         checkTheNameInEnglish},
        {"a whole part pack without the script",
         {{"root.pfs", BuildPack({{"system.ini", ini}}, {})},
          {"root.pfs.000", BuildPack({{"a.iet", ";"}}, {})}},
         checkTheName,
         checkTheNameInEnglish},
        {"a part pack cut short inside the script",
         {{"root.pfs", BuildPack({{"system.ini", ini}}, {})},
          {"root.pfs.001", patch.substr(0, patch.size() - 10)}},
         "root.pfs.001 が途中で切れています: " + cut + " バイトしかありません。\nエントリは " + whole +
             " バイトまであります。\nゲームをもう一度ダウンロードするか、コピーし直してください。\n\n",
         "root.pfs.001 is cut short: it holds only " + cut + " bytes.\nIts entries reach to " + whole +
             " bytes.\nDownload or copy the game again.\n\n"},
        {"a part pack that is no pack",
         {{"system.ini", ini}, {"root.pfs", BuildPack({{"a.iet", ";"}}, {})}, {"root.pfs.002", "<html>"}},
         "root.pfs.002 "
         "はパックではありません。\nゲームをもう一度ダウンロードするか、コピーし直してください。\n\n",
         "root.pfs.002 is not a pack.\nDownload or copy the game again.\n\n"},
    };
    SetLogSink([](LogLevel, const std::string&) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the fixture's border with one holding only the program and the case's files.
        files = std::make_shared<CMemoryFileSystem>();
        files->AddFile("/games/demo/orvante", "ELF");
        for (const auto& [name, bytes] : c.files)
            files->AddFile("/games/demo/" + name, bytes);
        SetFileSystem(files);
        ClearPackCaches();
        CDynamicVariables fresh;
        ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
        const StartupMessage message = BuildBootError(fresh, paths.rootPackPath, UTF_8);
        // Every case opens by naming the missing script, then goes on with the case's cause text.
        EXPECT_EQ(message.text.rfind("起動スクリプトが見つかりません:\nstart.iet\n" + c.text, 0), 0u)
            << message.text;
        EXPECT_EQ(message.english.rfind("The boot script was not found:\nstart.iet\n" + c.english, 0), 0u)
            << message.english;
    }
    SetLogSink(nullptr);
}

// The boot script standing in the game folder as something that opens as no regular file (the
// loader passes it over rather than waiting on a FIFO): the box names it, with what is wrong with
// it and what mends it in the words for a pack, rather than calling the game missing. A script
// that the pack holds as well boots from there, and no such box is shown.
TEST_F(StartupTest, BootErrorNamesABootScriptThatOpensAsNoRegularFile) {
    using Kind = FileTrouble::Kind;
    const std::string getItAgain = "ゲームをもう一度ダウンロードするか、コピーし直してください。";
    const struct {
        const char* what;
        const char* boot;    // BOOT=
        const char* file;    // in /games/demo
        FileTrouble trouble; // NONE: a folder of the name
        bool inThePack;
        std::string text; // the start of the box's text; empty: the script was found
        std::string english;
    } cases[] = {
        {"a FIFO",
         "main.iet",
         "main.iet",
         {Kind::SPECIAL, "", ""},
         false,
         "main.iet は通常のファイルではありません (パイプかデバイスです)。\n" + getItAgain + "\n\n",
         "main.iet is not a regular file (it is a pipe or a device).\nDownload or copy the game again.\n\n"},
        {"a folder that BOOT= names",
         "start.iet",
         "start.iet",
         {},
         false,
         "start.iet はファイルではなく、フォルダです。\n" + getItAgain + "\n\n",
         "start.iet is a folder, not a file.\nDownload or copy the game again.\n\n"},
        {"a link that leads nowhere, under the name with .iet",
         "start",
         "start.iet",
         {Kind::BROKEN_LINK, "", ""},
         false,
         "start.iet は行き先のないリンクです。\nリンクを直すか、" + getItAgain + "\n\n",
         "start.iet is a link that leads nowhere.\nMend the link, or download or copy the game again.\n\n"},
        {"a FIFO, and the script in the pack", "main.iet", "main.iet", {Kind::SPECIAL, "", ""}, true, "", ""},
        // The loader goes on past a folder under a bare name: the script missing is start.iet.
        {"a folder under BOOT= without .iet, and no script",
         "start",
         "start",
         {},
         false,
         "起動スクリプトが見つかりません:\nstart."
         "iet\nこのファイルは、ゲームのフォルダにもそのパックにもありません。\n"
         "system.ini の BOOT= の名前を確かめてください (BOOT= がなければ main.iet)。\n"
         "名前が正しければ、ファイルが失われています:\n" +
             getItAgain + "\n\n",
         "The boot script was not found:\nstart.iet\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto border = std::make_shared<TroubledFiles>();
        border->AddFile("/games/demo/orvante", "ELF");
        border->AddFile("/games/demo/system.ini", std::string("[WINDOWS]\nBOOT=") + c.boot + "\n");
        // With inThePack, root.pfs also holds the script, under the same name as the troubled
        // file.
        if (c.inThePack) border->AddFile("/games/demo/root.pfs", BuildPack({{c.file, "[s]"}}, {}));
        const std::string path = std::string("/games/demo/") + c.file;
        if (c.trouble.kind == Kind::NONE)
            border->AddFolder(path);
        else
            border->troubles[path] = c.trouble;
        SetFileSystem(border);
        ClearPackCaches();
        CDynamicVariables fresh;
        ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
        // system.ini is a plain file here, so there is no settings error.
        EXPECT_TRUE(paths.settingsError.text.empty());
        // The script counts as there only when the pack holds it. The troubled file never does.
        EXPECT_EQ(IsBootScriptThere(fresh), c.text.empty());
        const StartupMessage message = BuildBootError(fresh, paths.rootPackPath, UTF_8);
        // A found script gives the generic load-failure text instead of a cause.
        if (c.text.empty()) {
            EXPECT_EQ(message.text.rfind("起動スクリプトの読み込みに失敗しました。\n", 0), 0u)
                << message.text;
            continue;
        }
        // The cause comes first, directly followed by the pack details.
        EXPECT_EQ(message.text.rfind(c.text + "パックファイルパス: ", 0), 0u) << message.text;
        EXPECT_EQ(message.english.rfind(c.english, 0), 0u) << message.english;
    }
}

// A system.ini that is there but opens as no regular file leaves the game's settings unknown:
// start-up keeps the error that names it, what is wrong with it and what mends it, as for a pack,
// and its path. A plain system.ini, or none, is no error.
TEST_F(StartupTest, ASystemIniThatOpensAsNoRegularFileIsAStartupError) {
    using Kind = FileTrouble::Kind;
    const std::string getItAgain = "ゲームをもう一度ダウンロードするか、コピーし直してください。";
    const std::string where = "\n\n設定ファイルパス: /games/demo/system.ini";
    const std::string whereInEnglish = "\n\nSettings file:\n/games/demo/system.ini";
    const struct {
        const char* what;
        Kind kind;        // MISSING: none; NONE: a plain file
        std::string text; // empty: no error
        std::string english;
    } cases[] = {
        {"a FIFO", Kind::SPECIAL,
         "system.ini は通常のファイルではありません (パイプかデバイスです)。\n" + getItAgain + where,
         "system.ini is not a regular file (it is a pipe or a device).\nDownload or copy the game again." +
             whereInEnglish},
        {"a folder", Kind::FOLDER, "system.ini はファイルではなく、フォルダです。\n" + getItAgain + where,
         "system.ini is a folder, not a file.\nDownload or copy the game again." + whereInEnglish},
        {"a link that leads nowhere", Kind::BROKEN_LINK,
         "system.ini は行き先のないリンクです。\nリンクを直すか、" + getItAgain + where,
         "system.ini is a link that leads nowhere.\nMend the link, or download or copy the game again." +
             whereInEnglish},
        {"a file this user may not read", Kind::NO_PERMISSION,
         "system.ini を読み込めません: 読み取る権限がありません。\n"
         "このユーザーが読めるよう、ファイルの持ち主か権限を直してください (chmod a+r)。" +
             where,
         "system.ini cannot be read: this user has no permission to read it.\n"
         "Let this user read it: mend its owner or its permissions (chmod a+r)." +
             whereInEnglish},
        {"a plain file", Kind::NONE, "", ""},
        {"none", Kind::MISSING, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto border = std::make_shared<TroubledFiles>();
        border->AddFile("/games/demo/orvante", "ELF");
        border->AddFile("/games/demo/main.iet", "[s]");
        // NONE writes a plain system.ini, FOLDER makes a real folder, and MISSING writes nothing.
        // Every other kind is reported by ExamineFile.
        if (c.kind == Kind::NONE)
            border->AddFile("/games/demo/system.ini", "[WINDOWS]\nWIDTH=640\n");
        else if (c.kind == Kind::FOLDER)
            border->AddFolder("/games/demo/system.ini");
        else if (c.kind != Kind::MISSING)
            border->troubles["/games/demo/system.ini"] = {c.kind, "", ""};
        SetFileSystem(border);
        ClearPackCaches();
        CDynamicVariables fresh;
        ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
        EXPECT_EQ(paths.settingsError.text, c.text);
        EXPECT_EQ(paths.settingsError.english, c.english);
        // ini.Width is 640 only when system.ini was read. Otherwise the default of 800 remains.
        EXPECT_EQ(fresh.GetInt("ini.Width"), c.kind == Kind::NONE ? 640 : 800);
    }
}

// A system.ini larger than a file read whole may be, plain or in the root pack, leaves the game's
// settings unknown as one that opens as no regular file does: the error names it with its size
// and the bound, what mends it, and where it is.
TEST_F(StartupTest, ASystemIniTooLargeIsAStartupErrorWithItsSize) {
    // One byte over kMaxTextFileSize. The message gives 67,108,865 bytes against a 64 MiB bound,
    // so the bound is 67,108,864 bytes.
    const std::string large(size_t(kMaxTextFileSize) + 1, '\n');
    const std::string cause = "system.ini は大きすぎます (67,108,865 バイト。上限は 64 MiB)。\n"
                              "ゲームをもう一度ダウンロードするか、コピーし直してください。\n\n";
    const std::string english = "system.ini is too large (67,108,865 bytes; at most 64 MiB).\n"
                                "Download or copy the game again.\n\n";
    // The same oversized file is placed plainly and then inside root.pfs; only the path wording
    // differs.
    for (const bool inThePack : {false, true}) {
        SCOPED_TRACE(inThePack ? "in the pack" : "plain");
        auto border = std::make_shared<CMemoryFileSystem>();
        border->AddFile("/games/demo/orvante", "ELF");
        border->AddFile("/games/demo/main.iet", "[s]");
        if (inThePack)
            border->AddFile("/games/demo/root.pfs", BuildPack({{"system.ini", large}}, {}));
        else
            border->AddFile("/games/demo/system.ini", large);
        SetFileSystem(border);
        ClearPackCaches();
        CDynamicVariables fresh;
        ASSERT_FALSE(PrepareStartup({}, services, fresh, paths));
        EXPECT_EQ(paths.settingsError.text, cause + "設定ファイルパス: /games/demo/" +
                                                (inThePack ? "root.pfs の中の system.ini" : "system.ini"));
        EXPECT_EQ(paths.settingsError.english,
                  english + "Settings file:\n" +
                      (inThePack ? "system.ini in /games/demo/root.pfs" : "/games/demo/system.ini"));
    }
}

// The columns a line takes in the box: two for each character beyond ASCII.
size_t Columns(const std::string& line) {
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so each character counts once by its lead
    // byte: one column for ASCII and two for any other. A three-byte kana followed by 'a' gives 3.
    size_t columns = 0;
    for (const char c : line)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            columns += static_cast<unsigned char>(c) < 0x80 ? 1 : 2;
    return columns;
}

// SDL's X11 box does not wrap: each start-up error says its cause in a short first line, and
// no line of it is wider than 80 columns, so that the box fits a 1280-pixel screen.
TEST_F(StartupTest, EachStartupErrorSaysItsCauseFirstInLinesThatFitTheBox) {
    Ini("[WINDOWS]\nSAVEPATH=save\n");
    SetLogSink([](LogLevel, const std::string&) {});
    // Each call starts with a fresh settings store, while the border and its files carry over from
    // one step to the next.
    const auto boot = [this](std::vector<std::string> tokens) {
        CDynamicVariables fresh;
        EXPECT_FALSE(PrepareStartup(tokens, services, fresh, paths));
        return BuildBootError(fresh, paths.rootPackPath, UTF_8);
    };
    // The steps run in order, each leaving the files that the next one relies on.
    const StartupMessage noFolder = boot({"-gamedir", "/no/such/folder"});
    files->AddFolder("/games/empty");
    const StartupMessage noGame = boot({"-gamedir", "/games/empty"});
    const std::string pack = PackWithTheScriptLast();
    files->AddFile("/games/demo/root.pfs", pack.substr(0, 1234));
    ClearPackCaches();
    // 1,234 of the 56,789 bytes, giving the cut-short cause.
    const StartupMessage cutShort = boot({});
    files->AddFile("/games/demo/root.pfs", "<html>" + pack.substr(6));
    ClearPackCaches();
    const StartupMessage overwritten = boot({});
    ASSERT_FALSE(files->RemoveFile("/games/demo/root.pfs", UTF_8));
    // With no pack and main.iet present, the script is there, and BuildBootError gives the generic
    // load-failure text.
    files->AddFile("/games/demo/main.iet", "[s]");
    ClearPackCaches();
    const StartupMessage bootFailed = boot({});
    // A pack cut short that still holds the script: the warning before the game.
    files->AddFile("/games/demo/root.pfs", pack.substr(0, pack.size() - 100));
    files->AddFile("/games/demo/root.pfs.000", "<html>");
    ClearPackCaches();
    StartupMessage warning;
    {
        CDynamicVariables fresh;
        EXPECT_FALSE(PrepareStartup({}, services, fresh, paths));
        // start.iet is put in the folder and named by ini.Boot, so the script is there while the
        // packs are damaged, and PackDamageWarning gives the message shown before the game.
        files->AddFile("/games/demo/start.iet", "[s]");
        fresh.SetString("ini.Boot", "start.iet");
        warning = PackDamageWarning(fresh, paths.rootPackPath, UTF_8);
    }
    // The script gone, with system.ini there and a part pack damaged.
    ASSERT_FALSE(files->RemoveFile("/games/demo/main.iet", UTF_8));
    ASSERT_FALSE(files->RemoveFile("/games/demo/start.iet", UTF_8));
    // A valid root pack without the script, beside the still-damaged root.pfs.000.
    files->AddFile("/games/demo/root.pfs", BuildPack({{"readme.txt", "r"}}, {}));
    ClearPackCaches();
    const StartupMessage partDamaged = boot({});
    // The no-script cause leads, and the damaged part pack is named further on.
    EXPECT_NE(partDamaged.text.find("\nroot.pfs.000 はパックではありません。\n"), std::string::npos)
        << partDamaged.text;
    ASSERT_FALSE(files->RemoveFile("/games/demo/root.pfs", UTF_8));
    ASSERT_FALSE(files->RemoveFile("/games/demo/root.pfs.000", UTF_8));
    ClearPackCaches();
    const StartupMessage scriptMissing = boot({});
    // A folder where root.pfs should be.
    files->AddFolder("/games/demo/root.pfs");
    ClearPackCaches();
    const StartupMessage packFolder = boot({});
    // A folder named main.iet, where the boot script should be when there is no BOOT=.
    files->AddFolder("/games/demo/main.iet");
    const StartupMessage scriptFolder = boot({});
    ASSERT_FALSE(files->RemoveFile("/games/demo/system.ini", UTF_8));
    files->AddFolder("/games/demo/system.ini");
    // Only the settings error is kept from this run, with system.ini as a folder.
    boot({});
    const StartupMessage iniFolder = paths.settingsError;
    StartupMessage tooLarge;
    // true means refused; the reason is written into tooLarge.
    ASSERT_TRUE(CheckScreenSize(100000, 100000, tooLarge));
    const struct {
        const char* name;
        StartupMessage message;
        const char* cause;
        const char* causeInEnglish;
    } cases[] = {
        {"no such folder", noFolder, "ゲームフォルダがありません:", "The game folder does not exist:"},
        {"no game in the folder", noGame,
         "このフォルダにゲームが見つかりません:", "No game was found in this folder:"},
        {"a pack cut short", cutShort, "root.pfs が途中で切れています: 1,234 バイトしかありません。",
         "root.pfs is cut short: it holds only 1,234 bytes."},
        {"a pack whose first bytes were overwritten", overwritten, "root.pfs はパックではありません。",
         "root.pfs is not a pack."},
        {"the game's boot script", bootFailed, "起動スクリプトの読み込みに失敗しました。",
         "The boot script could not be loaded."},
        {"a pack cut short, and the game goes on", warning,
         "root.pfs が途中で切れています: 56,689 バイトしかありません。",
         "root.pfs is cut short: it holds only 56,689 bytes."},
        {"a part pack damaged without the script", partDamaged,
         "起動スクリプトが見つかりません:", "The boot script was not found:"},
        {"the script that system.ini names missing", scriptMissing,
         "起動スクリプトが見つかりません:", "The boot script was not found:"},
        {"a folder in place of the pack", packFolder, "root.pfs はファイルではなく、フォルダです。",
         "root.pfs is a folder, not a file."},
        {"a folder in place of the boot script", scriptFolder, "main.iet はファイルではなく、フォルダです。",
         "main.iet is a folder, not a file."},
        {"a folder in place of system.ini", iniFolder, "system.ini はファイルではなく、フォルダです。",
         "system.ini is a folder, not a file."},
        {"no window", WindowError(""), "ウィンドウの生成に失敗しました。", "The window could not be made."},
        {"no window, and why", WindowError("SDL がビデオを開始できません: bogus"),
         "ウィンドウの生成に失敗しました。", "The window could not be made."},
        {"a game screen too large", tooLarge, "100000 x 100000 ピクセルのゲーム画面は作れません。",
         "The game screen of 100000 x 100000 pixels cannot be made."},
    };
    SetLogSink(nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::pair<std::string, std::string> texts[] = {{c.message.text, c.cause},
                                                             {c.message.english, c.causeInEnglish}};
        for (const auto& [text, cause] : texts) {
            // The first line must be exactly the cause, with nothing added to it.
            EXPECT_EQ(text.substr(0, text.find('\n')), cause) << text;
            size_t begin = 0;
            // Splits on newlines. At the last line end is npos and substr takes the rest, and
            // begin wraps to 0 only after the loop has finished.
            for (size_t end = 0; end != std::string::npos; begin = end + 1) {
                end = text.find('\n', begin);
                const std::string line = text.substr(begin, end - begin);
                EXPECT_LE(Columns(line), 80u) << line;
            }
            // No status marker may be left in any message.
            EXPECT_EQ(text.find("<NG>"), std::string::npos) << text;
            EXPECT_EQ(text.find("<OK>"), std::string::npos) << text;
        }
    }
}

// 16384 on each side is accepted and 16385 on either side refused. Zero is accepted, while
// negatives and values far beyond are refused, and each refusal's text starts with the size as
// given.
TEST(ScreenSizeTest, SidesOutsideWhatASurfaceHoldsAreRefused) {
    const struct {
        int width;
        int height;
        bool refused;
    } cases[] = {
        {800, 600, false},        {0, 0, false},      {16384, 16384, false},
        {16385, 600, true},       {800, 16385, true}, {100000, 240, true},
        {INT_MAX, INT_MAX, true}, {-1, 600, true},    {800, INT_MIN, true},
    };
    for (const auto& c : cases) {
        StartupMessage reason;
        EXPECT_EQ(CheckScreenSize(c.width, c.height, reason), c.refused) << c.width << " x " << c.height;
        if (c.refused) {
            const std::string size = std::to_string(c.width) + " x " + std::to_string(c.height);
            EXPECT_EQ(reason.text.find(size + " ピクセルのゲーム画面"), 0u) << reason.text;
            EXPECT_EQ(reason.english.find("The game screen of " + size + " pixels"), 0u) << reason.english;
        }
    }
}

} // namespace
