/*
 * Exercises the var tag's system lookups that reach outside the engine: local time, file
 * existence, modification times, CRCs, launch arguments and installed fonts, all on a fake
 * Shift_JIS engine. SetUp swaps in an in-memory file system, records the previous file system and
 * system services, and sets the process-wide SaveDataPath. TearDown erases the global settings it
 * touched and restores both, so the next test starts from the earlier state. Run executes var into
 * one variable and returns its string form, while All returns every variable for tests that check
 * whole field sets. ScopedTimeZone and FakeFontCatalog let tests fix the time zone and the font
 * families.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "core/FileSystem.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "platform/null/MemoryFileSystem.h"
#include "shell/SystemServices.h"
#include "support/PackBuilder.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"
#include "tags/VariableTags.h"

namespace {

// The local time zone for the length of a test.
class ScopedTimeZone {
public:
    // Remembers TZ only if it was set, then installs the new zone. tzset is called so local-time
    // conversions use it at once.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved = old, hadZone = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Puts back the saved zone, or removes TZ when there was none, and calls tzset again so later
    // tests see the original zone.
    ~ScopedTimeZone() {
        if (hadZone) {
            setenv("TZ", saved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved;
    bool hadZone = false;
};

// Font families as a catalog reports them, with the filters it was asked for.
class FakeFontCatalog : public IFontCatalog {
public:
    // Records the three filter flags of the last call, in the order trueType, fixedPitch,
    // shiftJis, and adds every family unfiltered. Any filtering seen in a test's result is
    // therefore done by the caller. Because names is a std::set, families come back in byte order.
    void EnumerateFamilies(std::set<std::string>& names, bool trueType, bool fixedPitch,
                           bool shiftJis) override {
        asked = {trueType, fixedPitch, shiftJis};
        for (const std::string& family : families)
            names.insert(family);
    }
    std::vector<std::string> families;
    std::vector<bool> asked;
};

// The variable family on a fake Shift_JIS engine over an in-memory file system: the game folder "/game" is
// current and the save folder is "/save".
class VariableTagsSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The charset is set first, before files or variables are touched. The old file system is
        // captured before being replaced so TearDown can restore it.
        SetCharsetKind(SHIFT_JIS);
        previousFileSystem = GetFileSystem();
        files = std::make_shared<CMemoryFileSystem>();
        files->AddFolder("/game");
        files->AddFolder("/save");
        EXPECT_FALSE(files->SetCurrentFolder("/game", UTF_8));
        SetFileSystem(files);
        // Pack caches are cleared after the swap so no pack read through an earlier file system is
        // reused.
        ClearPackCaches();
        previousServices = GetSystemServices();
        CDynamicVariables::GetInstance().SetString("SaveDataPath", "/save");
        tags.AddTags(map);
    }
    // Undoes SetUp in reverse order. It also erases ApplicationArguments, which one test sets.
    void TearDown() override {
        auto& settings = CDynamicVariables::GetInstance();
        settings.Erase("SaveDataPath");
        settings.Erase("ApplicationArguments");
        SetSystemServices(previousServices);
        ClearPackCaches();
        SetFileSystem(previousFileSystem);
    }

    // Runs [var name=r system=...] with the parameters and returns r ("<unset>" when absent).
    std::string Run(const std::string& system, CScriptBlock::Params params, const std::string& name = "r") {
        // Only the named variable is cleared, so tests that compare All() clear every variable
        // themselves first.
        engine->Variables().Clear(name);
        params["name"] = name;
        params["system"] = system;
        CScriptBlock block("var", 1);
        block.params = params;
        map.at("var")(block, false);
        const CVariant* value = engine->Variables().Find(name);
        return value ? value->ToString() : "<unset>";
    }
    std::map<std::string, std::string> All() const {
        std::map<std::string, std::string> out;
        engine->Variables().ToStringMap(out);
        return out;
    }

    std::shared_ptr<IFileSystem> previousFileSystem;
    SystemServices previousServices;
    std::shared_ptr<CMemoryFileSystem> files;
    // The engine is built with Shift_JIS, and the tag members below bind to *engine, so it must be
    // declared before them. The sound tags get no player factory because nothing here plays sound.
    std::unique_ptr<CFakeEngine> engine = std::make_unique<CFakeEngine>(SHIFT_JIS);
    CModeTags modes{*engine};
    CSoundTags sound{*engine, modes, std::make_shared<CFileFactory>(), nullptr};
    CVariableTags tags{*engine, sound};
    TagMap map;
};

TEST_F(VariableTagsSystemTest, DateBreaksTimesIntoLocalFields) {
    struct Case {
        const char* zone;
        const char* unixtime;
        std::map<std::string, std::string> fields;
    };
    // "JST-9" is nine hours ahead of UTC. Fields are written unpadded, for example month "9"
    // rather than "09".
    const Case cases[] = {
        {"JST-9",
         "1000000000",
         {{"d.year", "2001"},
          {"d.month", "9"},
          {"d.day", "9"},
          {"d.hour", "10"},
          {"d.minute", "46"},
          {"d.second", "40"}}},
        // Past 2038: times stay 64-bit.
        {"UTC0",
         "4102444800",
         {{"d.year", "2100"},
          {"d.month", "1"},
          {"d.day", "1"},
          {"d.hour", "0"},
          {"d.minute", "0"},
          {"d.second", "0"}}},
    };
    for (const Case& c : cases) {
        ScopedTimeZone zone(c.zone);
        engine->Variables().Clear("");
        Run("date", {{"unixtime", c.unixtime}}, "d");
        EXPECT_EQ(All(), c.fields) << c.unixtime;
    }
}

TEST_F(VariableTagsSystemTest, DateWithoutUnixtimeIsNowAndUnrepresentableTimesWriteNothing) {
    ScopedTimeZone zone("UTC0");
    const int64_t before = GetUnixTime();
    Run("date", {}, "d");
    Run("unixtime", {}, "u");
    const int64_t after = GetUnixTime();
    auto& vars = engine->Variables();
    // With no unixtime, date uses the current time, so the written unixtime must lie between the
    // readings taken just before and after.
    EXPECT_GE(vars.GetInt("u"), before);
    EXPECT_LE(vars.GetInt("u"), after);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // SplitLocalTime returns false on success. The year of the earlier reading is a lower bound
    // for the written year.
    ASSERT_FALSE(SplitLocalTime(year, month, day, hour, minute, second, before));
    EXPECT_GE(vars.GetInt("d.year"), year);
    EXPECT_GE(vars.GetInt("d.month"), 1);

    // Before 1970, or a year no calendar conversion holds.
    for (const char* unixtime : {"-1", "99999999999999999999999"}) {
        engine->Variables().Clear("");
        Run("date", {{"unixtime", unixtime}}, "d");
        EXPECT_TRUE(All().empty()) << unixtime;
    }
}

TEST_F(VariableTagsSystemTest, OsNamesTheDesktopEngine) { EXPECT_EQ(Run("os", {}), "windows"); }

TEST_F(VariableTagsSystemTest, FileExistsLooksInGameOrSaveFolder) {
    files->AddFile("/game/data.txt", "d");
    files->AddFile("/save/slot1.dat", "s");
    files->AddFile("/game/pk.pfs", BuildPack({{"inner.txt", "i"}}, PackBuildOptions{}));
    SetMagicPath("al", "/game");
    struct Case {
        CScriptBlock::Params params;
        const char* expected;
    };
    // Lookup ignores case. A save parameter that is present, even empty, switches to the save
    // folder, and "0" keeps the game folder. Pack entries are reached as pk\name. The :al prefix
    // resolves through the magic path whether or not save is given. An empty or absent file name
    // gives 0.
    const Case cases[] = {
        {{{"file", "data.txt"}}, "1"},
        {{{"file", "DATA.TXT"}}, "1"},
        {{{"file", "data.txt"}, {"save", "1"}}, "0"},
        {{{"file", "slot1.dat"}}, "0"},
        {{{"file", "slot1.dat"}, {"save", "1"}}, "1"},
        {{{"file", "slot1.dat"}, {"save", ""}}, "1"},
        {{{"file", "slot1.dat"}, {"save", "0"}}, "0"},
        {{{"file", "pk\\inner.txt"}}, "1"},
        {{{"file", ":al/data.txt"}}, "1"},
        {{{"file", ":al/data.txt"}, {"save", "1"}}, "1"},
        {{{"file", "missing.txt"}}, "0"},
        {{{"file", ""}, {"save", "1"}}, "0"},
        {{}, "0"},
    };
    // Both spellings must give identical results.
    for (const char* system : {"file_exists", "file_exist"}) {
        for (const Case& c : cases)
            EXPECT_EQ(Run(system, c.params), c.expected) << system << " " << c.params.size();
    }
    // The magic path is cleared so a later test does not inherit it.
    SetMagicPath("al", "");
    // Folders are joined, never made current: other threads resolve relative names meanwhile.
    EXPECT_EQ(files->GetCurrentFolder(UTF_8), "/game");
}

TEST_F(VariableTagsSystemTest, FileUpdateTimeFormatsTheSaveFileTime) {
    ScopedTimeZone zone("UTC0");
    files->AddFile("/save/s1.dat", "x");
    EXPECT_FALSE(files->SetModifiedTime("/save/s1.dat", 1709629622)); // 2024-03-05 09:07:02
    files->AddFile("/save/old.dat", "x");
    EXPECT_FALSE(files->SetModifiedTime("/save/old.dat", 1238543999)); // 2009-03-31 23:59:59
    files->AddFile("/game/gameonly.dat", "x");
    files->AddFile("/game/pk.pfs", BuildPack({{"inpack.dat", "i"}}, PackBuildOptions{}));
    struct Case {
        CScriptBlock::Params params;
        const char* expected;
    };
    // Only files in the save folder count; a game-folder file and a pack entry report as missing.
    // The default format is "yyyy/MM/dd hh:mm:ss". Doubled letters are zero-padded, single letters
    // are not, and "yy" gives two digits. In "s ss" the lone s stays literal because its pair is
    // present. A missing file gives the noexist value, or "" without one.
    const Case cases[] = {
        {{{"file", "s1.dat"}}, "2024/03/05 09:07:02"},
        {{{"file", "s1.dat"}, {"format", ""}}, "2024/03/05 09:07:02"},
        {{{"file", "s1.dat"}, {"format", "M/d h:m"}}, "3/5 9:7"},
        {{{"file", "s1.dat"}, {"format", "s ss"}}, "s 02"},
        {{{"file", "old.dat"}, {"format", "yy-MM"}}, "09-03"},
        {{{"file", "old.dat"}, {"format", "yyyy"}}, "2009"},
        // A single-letter token inside other text is replaced when its pair is absent.
        {{{"file", "s1.dat"}, {"format", "day d"}}, "5ay 5"},
        {{{"file", "missing.dat"}, {"noexist", "none"}}, "none"},
        {{{"file", "missing.dat"}}, ""},
        {{{"file", "gameonly.dat"}, {"noexist", "none"}}, "none"},
        {{{"file", "pk\\inpack.dat"}, {"noexist", "none"}}, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run("file_update_time", c.params), c.expected) << c.params.at("file");
    EXPECT_EQ(files->GetCurrentFolder(UTF_8), "/game");
}

// Written like any assignment, so the global data are saved again.
TEST_F(VariableTagsSystemTest, FileUpdateTimeIntoAGlobalMarksGlobalsChanged) {
    files->AddFile("/save/s1.dat", "x");
    for (const char* file : {"s1.dat", "missing.dat"}) {
        // The dirty flag is reset before each file. A missing file still writes the noexist value
        // "-" into g.when, so it marks the globals changed too.
        engine->Variables().SetGlobalsDirty(false);
        Run("file_update_time", {{"file", file}, {"noexist", "-"}}, "g.when");
        EXPECT_TRUE(engine->Variables().IsGlobalsDirty()) << file;
    }
}

TEST_F(VariableTagsSystemTest, FileCrcOfPlainFilesAndPackEntries) {
    // Just over 3 MiB, filled with a pattern that repeats every 251 bytes. A pack copy must give
    // the same CRC as the plain file, including for this large file.
    std::string big;
    for (size_t i = 0; i < 3 * (1u << 20) + 5; ++i)
        big += static_cast<char>(i % 251);
    files->AddFile("/game/abc.txt", "abc");
    files->AddFile("/game/empty.txt", "");
    files->AddFile("/game/big.bin", big);
    PackBuildOptions keyed;
    keyed.version = 8; // entry bytes stored scrambled
    files->AddFile("/game/pk.pfs", BuildPack({{"abc.txt", "abc"}, {"big.bin", big}}, keyed));
    struct Case {
        CScriptBlock::Params params;
        const char* expected;
    };
    // The CRC is lowercase hex with no padding or prefix by default, so an empty file gives "0".
    // zerox, when present even if empty, adds "0x", and caps=1 uppercases only the digits.
    // Scrambled pack entries give the same value as the plain files, and a missing file writes an
    // empty string.
    const Case cases[] = {
        {{{"file", "abc.txt"}}, "352441c2"},
        {{{"file", "abc.txt"}, {"zerox", "1"}, {"caps", "1"}}, "0x352441C2"},
        {{{"file", "abc.txt"}, {"zerox", ""}, {"caps", "0"}}, "0x352441c2"},
        {{{"file", "empty.txt"}}, "0"},
        {{{"file", "big.bin"}}, "454448a1"},
        {{{"file", "pk\\abc.txt"}}, "352441c2"},
        {{{"file", "pk\\big.bin"}}, "454448a1"},
        {{{"file", "missing.txt"}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run("file_crc", c.params), c.expected) << c.params.at("file");
}

TEST_F(VariableTagsSystemTest, ExeParametersBecomeFieldsInTheEngineEncoding) {
    // Without ApplicationArguments nothing is written, not even an empty field set.
    Run("get_exe_parameter", {}, "p");
    EXPECT_TRUE(All().empty());

    CDynamicVariables::GetInstance().SetStringMap("ApplicationArguments",
                                                  {{"0", "bare"}, {"debug", ""}, {"name", "あ"}});
    // Each argument key becomes a field of p, with empty values kept. The non-ASCII value is
    // converted from UTF-8 into the engine's Shift_JIS bytes.
    Run("get_exe_parameter", {}, "p");
    EXPECT_EQ(All(),
              (std::map<std::string, std::string>{{"p.0", "bare"}, {"p.debug", ""}, {"p.name", "\x82\xA0"}}));
}

TEST_F(VariableTagsSystemTest, GetFontListsHorizontalOrVerticalFaces) {
    auto catalog = std::make_shared<FakeFontCatalog>();
    catalog->families = {"MS Gothic", "@MS Gothic", "IPAGothic", "@IPAGothic", "ゴシック"};
    SystemServices services;
    services.fonts = catalog;
    SetSystemServices(services);
    struct Case {
        CScriptBlock::Params params;
        std::vector<std::string> names;
        bool fixedPitch;
    };
    // By default only faces without a leading @ are listed, in byte order, with non-ASCII names
    // converted to Shift_JIS. vertical set to "1" or present but empty lists only the @ faces.
    // monospace sets the fixedPitch filter; the catalog is always asked with trueType and shiftJis
    // on.
    const Case cases[] = {
        {{}, {"IPAGothic", "MS Gothic", Utf8ToSjis("ゴシック")}, false},
        {{{"vertical", "0"}, {"monospace", "1"}}, {"IPAGothic", "MS Gothic", Utf8ToSjis("ゴシック")}, true},
        {{{"vertical", "1"}, {"monospace", "0"}}, {"@IPAGothic", "@MS Gothic"}, false},
        {{{"vertical", ""}}, {"@IPAGothic", "@MS Gothic"}, false},
    };
    for (const Case& c : cases) {
        engine->Variables().Clear("");
        Run("get_font", c.params, "f");
        std::map<std::string, std::string> expected{{"f.size", std::to_string(c.names.size())}};
        for (size_t i = 0; i < c.names.size(); ++i)
            expected["f." + std::to_string(i)] = c.names[i];
        EXPECT_EQ(All(), expected);
        EXPECT_EQ(catalog->asked, (std::vector<bool>{true, c.fixedPitch, true}));
    }
}

TEST_F(VariableTagsSystemTest, GetFontWithoutACatalogListsNothing) {
    // With no font catalog installed, get_font still writes f.size 0 rather than leaving f unset.
    SetSystemServices(SystemServices{});
    Run("get_font", {}, "f");
    EXPECT_EQ(All(), (std::map<std::string, std::string>{{"f.size", "0"}}));
}

} // namespace
