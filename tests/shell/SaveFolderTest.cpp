#include <gtest/gtest.h>

#include <map>

#include "ShellTestFixture.h"
#include "shell/SpecialFolders.h"
#include "shell/Startup.h"

namespace {

// A made-up environment and user-dirs file, so nothing depends on the machine's.
struct FakeDesktop {
    std::map<std::string, std::string> variables{{"HOME", "/home/player"}};
    std::string userDirs;

    EnvironmentLookup Environment() const {
        return [this](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
    }
    SpecialFolderLookup Folders() const {
        return [this](int number) { return ResolveSpecialFolder(number, Environment(), userDirs); };
    }
};

TEST(SpecialFoldersTest, NumbersMapToXdgFolders) {
    FakeDesktop desktop;
    desktop.userDirs = "# written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                       "XDG_DOCUMENTS_DIR=\"/data/docs/\"\n"
                       "XDG_MUSIC_DIR=\"$HOME\"\n";
    desktop.variables["XDG_DATA_HOME"] = "/xdg/data";
    desktop.variables["XDG_CONFIG_HOME"] = "relative/config"; // not absolute: ignored
    const std::pair<int, const char*> cases[] = {
        {0, "/home/player/Schreibtisch"},
        {16, "/home/player/Schreibtisch"},
        {25, "/home/player/Schreibtisch"},
        {5, "/data/docs"},
        {46, "/data/docs"},
        {13, "/home/player"},
        {14, "/home/player/Videos"},
        {39, "/home/player/Pictures"},
        {21, "/home/player/Templates"},
        {26, "/xdg/data"},
        {28, "/xdg/data"},
        {35, "/xdg/data"},
        {2, "/xdg/data/applications"},
        {20, "/xdg/data/fonts"},
        {7, "/home/player/.config/autostart"},
        {32, "/home/player/.cache"},
        {40, "/home/player"},
        {36, ""},
        {37, ""},
        {-1, ""},
        {99999, ""},
    };
    for (const auto& [number, folder] : cases)
        EXPECT_EQ(desktop.Folders()(number), folder) << number;
}

TEST(SpecialFoldersTest, FallbacksWithoutVariablesOrHome) {
    FakeDesktop desktop;
    EXPECT_EQ(desktop.Folders()(5), "/home/player/Documents");
    EXPECT_EQ(desktop.Folders()(26), "/home/player/.local/share");
    desktop.variables["HOME"] = "/";
    EXPECT_EQ(desktop.Folders()(5), "/Documents");
    desktop.variables["HOME"] = "";
    EXPECT_EQ(desktop.Folders()(5), "");
    desktop.variables.erase("HOME");
    EXPECT_EQ(desktop.Folders()(26), "");
    desktop.variables["XDG_DATA_HOME"] = "/xdg/data";
    EXPECT_EQ(desktop.Folders()(26), "/xdg/data");
}

TEST(SpecialFoldersTest, UserDirsLines) {
    const struct {
        const char* text;
        std::optional<std::string> expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", "/h/Docs"},
        {"  XDG_DOCUMENTS_DIR = \"$HOME/My \\\"Docs\\\"\"  \r", "/h/My \"Docs\""},
        {"XDG_DOCUMENTS_DIR=\"/abs\"\nXDG_DOCUMENTS_DIR=\"$HOME/later\"", "/h/later"},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=$HOME/Docs", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"Docs\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOMEDocs\"", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unterminated", std::nullopt},
        {"XDG_DOCUMENTS_DIR_X=\"/x\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindXdgUserDir(c.text, "XDG_DOCUMENTS_DIR", "/h"), c.expected) << c.text;
}

class SaveFolderTest : public StartupFixture {};

TEST_F(SaveFolderTest, BaseFolderBySavePathAndNumber) {
    FakeDesktop desktop;
    const struct {
        const char* savePath;
        int number;
        const char* expected;
    } cases[] = {
        {"", -1, "\\games\\demo"},
        {"", 5, "\\games\\demo"},
        {"save", -1, "\\games\\demo\\save"},
        {"save", 5, "\\home\\player\\Documents\\save"},
        {"maker\\title\\save", 26, "\\home\\player\\.local\\share\\maker\\title\\save"},
        // A number without a folder keeps the saves with the game, not below the root.
        {"save", 37, "\\games\\demo\\save"},
    };
    for (const auto& c : cases) {
        settings.SetString("ini.SavePath", c.savePath);
        settings.SetInt("ini.SavePathCSIDL", c.number);
        EXPECT_EQ(ComputeSaveFolder(settings, "\\games\\demo", UTF_8, desktop.Folders()), c.expected)
            << c.savePath << " " << c.number;
    }
}

TEST_F(SaveFolderTest, SpecialFolderIsConvertedToShiftJis) {
    FakeDesktop desktop;
    desktop.variables["HOME"] = "/home/\xe6\x97\xa5\xe6\x9c\xac"; // 日本 in UTF-8
    settings.SetString("ini.SavePath", "\x95\x5c");               // 表, whose second byte is the backslash
    settings.SetInt("ini.SavePathCSIDL", 40);
    EXPECT_EQ(ComputeSaveFolder(settings, "\\games", SHIFT_JIS, desktop.Folders()),
              "\\home\\\x93\xfa\x96\x7b\\\x95\x5c");
}

// A game installed where its player cannot write saves into a folder of its own inside the
// user's data folder: the game folder's name as the file system holds it, as far as the game's
// charset can hold it, and a hash of its whole path.
TEST_F(SaveFolderTest, FallbackFolderIsNamedAfterTheGameFolderAndItsPath) {
    const auto hash = [](const std::string& path) {
        const std::string folder = FallbackSaveFolder(path, "/d", UTF_8);
        return folder.substr(folder.size() - 12);
    };
    const std::string h = hash("/games/demo");
    EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos) << h;
    EXPECT_NE(hash("/games/demo2"), h);
    const std::string longName(300, 'n');
    std::string kana; // あ, 67 times
    for (int i = 0; i < 67; ++i)
        kana += "\xe3\x81\x82";
    const struct {
        std::string gameFolder;
        const char* dataHome;
        CharsetKind kind;
        std::string expected; // without "-" and the hash of gameFolder
    } cases[] = {
        {"/games/demo", "/home/player/.local/share", UTF_8, "\\home\\player\\.local\\share\\orvante\\demo"},
        {"/games/demo/", "/data", UTF_8, "\\data\\orvante\\demo"},
        {"/games/My Game", "/data", UTF_8, "\\data\\orvante\\My Game"},
        {"/games/a\x01"
         "b\x7F",
         "/data", UTF_8, "\\data\\orvante\\a_b_"},
        // A backslash is a name's character on Linux, a separator in the engine's paths.
        {"/games/a\\b", "/data", UTF_8, "\\data\\orvante\\a_b"},
        // 表 (0x95 0x5C in Shift_JIS) ends in the backslash byte, which must not end the name.
        {"/games/\xe8\xa1\xa8", "/data", SHIFT_JIS, "\\data\\orvante\\\x95\x5C"},
        {"/games/\xe8\xa1\xa8", "/home/\xe6\x97\xa5", SHIFT_JIS, "\\home\\\x93\xfa\\orvante\\\x95\x5C"},
        // 🎮 has no Shift_JIS form; a UTF-8 game keeps it.
        {"/games/\xf0\x9f\x8e\xae"
         "x",
         "/data", SHIFT_JIS, "\\data\\orvante\\_x"},
        {"/games/\xf0\x9f\x8e\xae"
         "x",
         "/data", UTF_8,
         "\\data\\orvante\\\xf0\x9f\x8e\xae"
         "x"},
        {"/games/" + longName, "/data", UTF_8,
         "\\data\\orvante\\" + longName.substr(0, kMaxFallbackNameBytes)},
        // Cut at a character: 67 three-byte characters are 201 bytes.
        {"/games/" + kana, "/data", UTF_8, "\\data\\orvante\\" + kana.substr(0, 66 * 3)},
        {"/", "/data", UTF_8, "\\data\\orvante\\game"},
        {"/games/..", "/data", UTF_8, "\\data\\orvante\\game"},
        {"/games/demo", "", UTF_8, ""},
    };
    for (const auto& c : cases) {
        const std::string folder = FallbackSaveFolder(c.gameFolder, c.dataHome, c.kind);
        EXPECT_EQ(folder, c.expected.empty() ? "" : c.expected + "-" + hash(c.gameFolder)) << c.gameFolder;
    }
}

// The folder that earlier versions named after the game folder alone, which games whose saves
// are there keep using.
TEST_F(SaveFolderTest, SharedFallbackFolderIsNamedAfterTheGameFolder) {
    const struct {
        const char* gameFolder;
        const char* dataHome;
        CharsetKind kind;
        const char* expected;
    } cases[] = {
        {"\\games\\demo", "/home/player/.local/share", UTF_8, "\\home\\player\\.local\\share\\demo"},
        {"\\games\\demo\\", "/data", UTF_8, "\\data\\demo"},
        {"/games/My Game", "/data", UTF_8, "\\data\\My Game"},
        {"\\games\\a\x01"
         "b\x7F",
         "/data", UTF_8, "\\data\\a_b_"},
        // 表 (0x95 0x5C) ends in the backslash byte, which must not end the name.
        {"\\games\\\x95\x5C", "/data", SHIFT_JIS, "\\data\\\x95\x5C"},
        {"\\games\\\x95\x5C", "/home/\xe6\x97\xa5", SHIFT_JIS, "\\home\\\x93\xfa\\\x95\x5C"},
        {"\\", "/data", UTF_8, "\\data\\orvante-game"},
        {"", "/data", UTF_8, "\\data\\orvante-game"},
        {"\\games\\..", "/data", UTF_8, "\\data\\orvante-game"},
        {"\\games\\.", "/data", UTF_8, "\\data\\orvante-game"},
        {"\\games\\demo", "", UTF_8, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SharedFallbackSaveFolder(c.gameFolder, c.dataHome, c.kind), c.expected) << c.gameFolder;
}

TEST_F(SaveFolderTest, CreatesEveryMissingFolderWithoutSplittingCharacters) {
    files->AddFolder("/games");
    CreateFolders("\\games\\\x95\x5c\\a\\b", SHIFT_JIS);
    EXPECT_TRUE(files->FolderExists("/games/\xe8\xa1\xa8/a/b", UTF_8));
    // The trail byte 0x5C of 表 was never taken for a separator: no other folder appeared.
    std::vector<std::string> names;
    ASSERT_FALSE(files->ListFolder("/games", UTF_8, names));
    EXPECT_EQ(names, std::vector<std::string>{"\xe8\xa1\xa8"});
}

TEST_F(SaveFolderTest, ExistingFolderAndItsFilesAreLeftAlone) {
    // No probe file is made and removed: a file of that name in the save folder survives.
    files->AddFile("/games/save/dummy", "the player's");
    CreateFolders("\\games\\save", UTF_8);
    EXPECT_EQ(files->GetFileBytes("/games/save/dummy"), "the player's");
}

} // namespace
