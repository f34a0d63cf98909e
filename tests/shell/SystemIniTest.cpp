#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ShellTestFixture.h"
#include "core/File.h"
#include "core/Ini.h"
#include "core/Log.h"
#include "shell/SystemIni.h"
#include "support/PackBuilder.h"

namespace {

class SystemIniTest : public StartupFixture {
protected:
    void LoadWith(const std::string& ini) {
        files->AddFile("/game/system.ini", ini);
        EXPECT_FALSE(files->SetCurrentFolder("/game", UTF_8));
        SetCharsetKind(UTF_8); // as start-up has it when the file is read
        EXPECT_FALSE(LoadSystemIni(settings).Any());
    }
};

TEST_F(SystemIniTest, MissingFileGivesEveryDefault) {
    files->AddFolder("/game");
    EXPECT_FALSE(files->SetCurrentFolder("/game", UTF_8));
    settings.SetInt("ini.Width", 5); // an earlier value is replaced
    SetCharsetKind(UTF_8);
    EXPECT_FALSE(LoadSystemIni(settings).Any());

    const std::pair<const char*, int> ints[] = {
        {"ini.Width", 800},   {"ini.Height", 600},   {"ini.SurfaceCacheSize", 0}, {"ini.PowerSaving", 0},
        {"ini.DebugMode", 0}, {"ini.DebugLevel", 0}, {"ini.SavePathCSIDL", -1},
    };
    for (const auto& [name, value] : ints)
        EXPECT_EQ(settings.GetInt(name), value) << name;
    for (const char* name : {"ini.SideCut", "ini.NoSave", "ini.ScreenSaver", "ini.Frameless", "ini.Resizable",
                             "ini.FixedAspectRatio", "ini.ForceSoftwareRender"}) {
        EXPECT_FALSE(settings.GetBool(name)) << name;
    }
    const std::pair<const char*, const char*> texts[] = {
        {"ini.SidePicture", ""}, {"ini.Boot", "main.iet"},     {"ini.Charset", "SHIFT_JIS"},
        {"ini.SavePath", ""},    {"ini.ScreenSaverTitle", ""}, {"ini.PreventMultipleProcess", ""},
    };
    for (const auto& [name, value] : texts)
        EXPECT_EQ(settings.GetString(name), value) << name;
    EXPECT_EQ(settings.GetInt("ini.FontCacheSize"), 0); // stored by the section read, not as a default
    EXPECT_EQ(GetCharsetKind(), SHIFT_JIS);
}

TEST_F(SystemIniTest, ReadsEveryKeyOfTheSection) {
    LoadWith(
        "[WINDOWS]\r\n"
        "WIDTH=1280px\r\nHEIGHT=720\r\nSIDECUT=1\r\nSIDE_PICTURE=side.png\r\nSURFACE_CACHE_SIZE=1048576\r\n"
        "FONT_CACHE_SIZE=64\r\nPOWER_SAVING=2\r\nBOOT=start.iet\r\nCHARSET=UTF-8\r\nNO_SAVE=2\r\n"
        "DEBUG_MODE=1\r\nDEBUG_LEVEL=3\r\nSCREEN_SAVER=1\r\nSCREEN_SAVER_TITLE=My Saver\r\n"
        "SAVEPATH=save\\slot\r\nSAVEPATH_CSIDL=5\r\nFRAMELESS=1\r\nRESIZABLE=1\r\nFIXED_ASPECT_RATIO=1\r\n"
        "FORCE_SOFTWARE_RENDER=1\r\nPREVENT_MULTIPLE_PROCESS=Demo Game\r\n");
    EXPECT_EQ(settings.GetInt("ini.Width"), 1280);
    EXPECT_EQ(settings.GetInt("ini.Height"), 720);
    EXPECT_TRUE(settings.GetBool("ini.SideCut"));
    EXPECT_EQ(settings.GetString("ini.SidePicture"), "side.png");
    EXPECT_EQ(settings.GetInt("ini.SurfaceCacheSize"), 1048576);
    EXPECT_EQ(settings.GetInt("ini.FontCacheSize"), 64);
    EXPECT_EQ(settings.GetInt("ini.PowerSaving"), 2);
    EXPECT_EQ(settings.GetString("ini.Boot"), "start.iet");
    EXPECT_EQ(settings.GetString("ini.Charset"), "UTF-8");
    EXPECT_TRUE(settings.GetBool("ini.NoSave"));
    EXPECT_EQ(settings.GetInt("ini.DebugMode"), 1);
    EXPECT_EQ(settings.GetInt("ini.DebugLevel"), 3);
    EXPECT_TRUE(settings.GetBool("ini.ScreenSaver"));
    EXPECT_EQ(settings.GetString("ini.ScreenSaverTitle"), "My Saver");
    EXPECT_EQ(settings.GetString("ini.SavePath"), "save\\slot");
    EXPECT_EQ(settings.GetInt("ini.SavePathCSIDL"), 5);
    EXPECT_TRUE(settings.GetBool("ini.Frameless"));
    EXPECT_TRUE(settings.GetBool("ini.Resizable"));
    EXPECT_TRUE(settings.GetBool("ini.FixedAspectRatio"));
    EXPECT_TRUE(settings.GetBool("ini.ForceSoftwareRender"));
    EXPECT_EQ(settings.GetString("ini.PreventMultipleProcess"), "Demo Game");
    EXPECT_EQ(GetCharsetKind(), UTF_8);
}

TEST_F(SystemIniTest, EmptyValuesKeepDefaultsAndOtherPlacesAreIgnored) {
    LoadWith("WIDTH=1\n[OTHER]\nHEIGHT=2\n[WINDOWS]\nWIDTH=\nHEIGHT=abc\nBOOT=\nSAVEPATH_CSIDL=\nwidth=3\n"
             "NO_SAVE=abc\nCHARSET=\n");
    EXPECT_EQ(settings.GetInt("ini.Width"), 800);
    EXPECT_EQ(settings.GetInt("ini.Height"), 0); // present and not a number: read as 0
    EXPECT_EQ(settings.GetString("ini.Boot"), "main.iet");
    EXPECT_EQ(settings.GetInt("ini.SavePathCSIDL"), -1);
    EXPECT_FALSE(settings.GetBool("ini.NoSave"));
    EXPECT_EQ(settings.GetString("ini.Charset"), "SHIFT_JIS");
}

TEST_F(SystemIniTest, CharsetIsUpperCasedAndOnlyUtf8SelectsUtf8) {
    const struct {
        const char* value;
        const char* stored;
        CharsetKind kind;
    } cases[] = {
        {"utf-8", "UTF-8", UTF_8},   {"UTF-8", "UTF-8", UTF_8},
        {"Utf-8", "UTF-8", UTF_8},   {"EUC-JP", "EUC-JP", SHIFT_JIS},
        {"utf8", "UTF8", SHIFT_JIS}, {"shift_jis", "SHIFT_JIS", SHIFT_JIS},
        {" utf-8 ", "UTF-8", UTF_8}, {"UTF-8x", "UTF-8X", SHIFT_JIS},
    };
    for (const auto& c : cases) {
        LoadWith(std::string("[WINDOWS]\nCHARSET=") + c.value + "\n");
        EXPECT_EQ(settings.GetString("ini.Charset"), c.stored) << c.value;
        EXPECT_EQ(GetCharsetKind(), c.kind) << c.value;
    }
}

TEST_F(SystemIniTest, ShiftJisValuesSurviveTheUtf8Rule) {
    // "ソフト表示" has 0x5C as second bytes; "ﾃｽﾄ" ends in 0xC4, which under the UTF-8 rule leads
    // a sequence that must not swallow the line end and the next key.
    const std::string title = "\x83\x5c\x83\x74\x83\x67\x95\x5c\x8e\xa6";
    const std::string katakana = "\xc3\xbd\xc4";
    LoadWith("[WINDOWS]\r\nSCREEN_SAVER_TITLE=" + title + "\r\nSAVEPATH=" + katakana + "\r\nWIDTH=1024\r\n");
    EXPECT_EQ(settings.GetString("ini.ScreenSaverTitle"), title);
    EXPECT_EQ(settings.GetString("ini.SavePath"), katakana);
    EXPECT_EQ(settings.GetInt("ini.Width"), 1024);
    EXPECT_EQ(GetCharsetKind(), SHIFT_JIS);
}

TEST_F(SystemIniTest, FileInsideTheRootPackIsRead) {
    files->AddFile("/game/root.pfs",
                   BuildPack({{"system.ini", "[WINDOWS]\nWIDTH=640\n"}}, PackBuildOptions{}));
    EXPECT_FALSE(files->SetCurrentFolder("/game", UTF_8));
    SetRootPackName("root.pfs");
    SetCharsetKind(UTF_8);
    EXPECT_FALSE(LoadSystemIni(settings).Any());
    EXPECT_EQ(settings.GetInt("ini.Width"), 640);
}

// A system.ini that is there but opens as no regular file is neither waited on nor read: the
// pack's copy is read in its place, as for a missing one, and without one what is wrong with
// the file comes back for start-up to say (the game's settings are unknown).
TEST_F(SystemIniTest, AFileThatOpensAsNoRegularFileIsPassedOverAndComesBackWithoutAPacksCopy) {
    using Kind = FileTrouble::Kind;
    const Kind kinds[] = {Kind::FOLDER, Kind::SPECIAL, Kind::BROKEN_LINK, Kind::NO_PERMISSION,
                          Kind::UNREADABLE};
    for (const Kind kind : kinds) {
        // The pack's copy stands in for the loose file, as for a missing one; without one the
        // settings are the defaults, and the trouble comes back.
        for (const bool packHasOne : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) +
                         (packHasOne ? ", in the pack too" : ", alone"));
            auto border = std::make_shared<TroubledFiles>();
            const std::string packed = packHasOne ? "system.ini" : "other.ini";
            border->AddFile("/game/root.pfs", BuildPack({{packed, "[WINDOWS]\nWIDTH=640\nCHARSET=UTF-8\n"}},
                                                        PackBuildOptions{}));
            if (kind == Kind::FOLDER)
                border->AddFolder("/game/system.ini");
            else
                border->troubles["/game/system.ini"] = {kind, "", ""};
            SetFileSystem(border);
            EXPECT_FALSE(border->SetCurrentFolder("/game", UTF_8));
            SetRootPackName("root.pfs");
            ClearPackCaches();
            SetCharsetKind(SHIFT_JIS);
            settings.SetInt("ini.Width", 5);
            EXPECT_EQ(LoadSystemIni(settings).file.kind, packHasOne ? Kind::NONE : kind);
            EXPECT_EQ(settings.GetInt("ini.Width"), packHasOne ? 640 : 800);
            EXPECT_EQ(GetCharsetKind(), packHasOne ? UTF_8 : SHIFT_JIS);
        }
    }
}

// A system.ini over the bound of a file read whole is refused from its size, unread (its own
// WIDTH would show), as one that opens as no regular file is: the pack's copy is read in its
// place, and without one that can be read its size comes back, with the pack of an entry.
TEST_F(SystemIniTest, AFileLargerThanTheBoundIsPassedOverUnread) {
    // The settings padded with line feeds to `size` bytes.
    const auto padded = [](int64_t size, int width) {
        const std::string text = "[WINDOWS]\nWIDTH=" + std::to_string(width) + "\n";
        return text + std::string(size_t(size) - text.size(), '\n');
    };
    const int64_t over = kMaxTextFileSize + 1;
    const struct {
        const char* what;
        int64_t plain;  // the plain file's size, which sets WIDTH=1024; 0: none
        int64_t packed; // the pack's copy's, which sets WIDTH=640; 0: none
        int64_t size;
        const char* pack;
        int width;
    } cases[] = {
        {"plain, over a pack's copy", over, 30, 0, "", 640},
        {"plain, alone", over, 0, over, "", 800},
        {"in the pack", 0, over, over, "/game/root.pfs", 800},
        {"plain, of the bound", kMaxTextFileSize, 0, 0, "", 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files = std::make_shared<CMemoryFileSystem>();
        SetFileSystem(files);
        files->AddFolder("/game");
        if (c.plain != 0) files->AddFile("/game/system.ini", padded(c.plain, 1024));
        if (c.packed != 0)
            files->AddFile("/game/root.pfs",
                           BuildPack({{"system.ini", padded(c.packed, 640)}}, PackBuildOptions{}));
        EXPECT_FALSE(files->SetCurrentFolder("/game", UTF_8));
        SetRootPackName("\\game\\root.pfs"); // as start-up names it
        ClearPackCaches();
        SetCharsetKind(UTF_8);
        const SystemIniTrouble trouble = LoadSystemIni(settings);
        EXPECT_EQ(trouble.file.kind, FileTrouble::Kind::NONE);
        EXPECT_EQ(trouble.size, c.size);
        EXPECT_EQ(trouble.pack, c.pack);
        EXPECT_EQ(settings.GetInt("ini.Width"), c.width);
    }
}

// Warnings of the log, caught for the test's length.
class SystemIniWarningTest : public SystemIniTest {
protected:
    void SetUp() override {
        SystemIniTest::SetUp();
        SetLogSink([this](LogLevel level, const std::string& text) {
            if (level == LOG_WARNING) warnings.push_back(text);
        });
    }
    void TearDown() override {
        SetLogSink(nullptr);
        SystemIniTest::TearDown();
    }
    std::vector<std::string> warnings;
};

TEST_F(SystemIniWarningTest, FilesThatCannotBeReadAreNamedInAWarning) {
    // ASCII text as UTF-16 with its byte-order mark, in either byte order.
    auto utf16 = [](const std::string& ascii, bool bigEndian) {
        std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        for (char c : ascii)
            out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
        return out;
    };
    const std::string ini = "[WINDOWS]\r\nWIDTH=640\r\n";
    const struct {
        std::string text;
        const char* warning; // a part of it; null: none
        int width;
    } cases[] = {
        {utf16(ini, false), "/game/system.ini は UTF-16 で保存されていて読めない", 800},
        {utf16(ini, true), "/game/system.ini は UTF-16 で保存されていて読めない", 800},
        {"", "/game/system.ini には設定として読める行", 800},
        {"; only a remark\r\n\r\n", "/game/system.ini には設定として読める行", 800},
        {"\x89PNG\r\n\x1A\n\0\0\0\rIHDR", "/game/system.ini には設定として読める行", 800},
        {"WIDTH\0=640\n", "/game/system.ini には設定として読める行", 800},
        {"[WINDOWS]\nWIDTH=640\n", nullptr, 640},
        {"[OTHER]\n", nullptr, 800},
        {"  ; remark\n\tKEY = value\n", nullptr, 800},
        // The byte-order mark that Windows editors write before UTF-8 is skipped.
        {"\xEF\xBB\xBF[WINDOWS]\r\nWIDTH=640\r\n", nullptr, 640},
    };
    for (const auto& c : cases) {
        warnings.clear();
        LoadWith(c.text);
        EXPECT_EQ(settings.GetInt("ini.Width"), c.width) << c.text;
        if (c.warning == nullptr) {
            EXPECT_TRUE(warnings.empty()) << c.text << ": " << (warnings.empty() ? "" : warnings[0]);
        } else {
            ASSERT_EQ(warnings.size(), 1u) << c.text;
            EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        }
    }
}

TEST_F(SystemIniWarningTest, AWarningNamesThePackTheFileCameFrom) {
    files->AddFile("/game/root.pfs", BuildPack({{"system.ini", "\xFF\xFE"}}, PackBuildOptions{}));
    EXPECT_FALSE(files->SetCurrentFolder("/game", UTF_8));
    SetRootPackName("\\game\\root.pfs");
    SetCharsetKind(UTF_8);
    EXPECT_FALSE(LoadSystemIni(settings).Any());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].find("パック /game/root.pfs の中の system.ini は UTF-16 で保存されていて"), 0u)
        << warnings[0];
}

TEST(ReadIniSectionTest, AbsentKeysKeepTheCurrentValues) {
    CDynamicVariables settings;
    settings.SetInt("ini.Width", 1024);
    settings.SetString("ini.Boot", "first.iet");
    settings.SetBool("ini.Frameless", true);
    CIni ini(UTF_8);
    ini.Parse("[WINDOWS]\nHEIGHT=480\n");
    ReadIniSection(settings, "WINDOWS", ini);
    EXPECT_EQ(settings.GetInt("ini.Width"), 1024);
    EXPECT_EQ(settings.GetInt("ini.Height"), 480);
    EXPECT_EQ(settings.GetString("ini.Boot"), "first.iet");
    EXPECT_TRUE(settings.GetBool("ini.Frameless"));
    // Settings that had no value get the lookup's own defaults.
    EXPECT_EQ(settings.GetInt("ini.SavePathCSIDL"), 0);
    EXPECT_EQ(settings.GetString("ini.Charset"), "");
}

} // namespace
