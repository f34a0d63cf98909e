#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/DynamicVariables.h"
#include "core/TextEncoding.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Save data whose save folder is a fresh temporary folder.
class SaveDataFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCharsetKind(UTF_8);
        CDynamicVariables::GetInstance().SetString("SaveDataPath", folder.Path().string());
    }
    void TearDown() override {
        CDynamicVariables::GetInstance().Erase("SaveDataPath");
        CDynamicVariables::GetInstance().Erase("ini.NoSave");
        SetCharsetKind(SHIFT_JIS);
    }
    // Writes an archive holding `text` under field 1 as `name`. True on failure.
    bool WriteText(CSaveData& data, const std::string& name, const std::string& text) {
        CSerializer archive;
        archive.WriteString(text, 1);
        uint32_t hint = 64;
        return data.WriteSaveFile(archive, 'S', hint, name);
    }
    // The text of field 1 of `name`, or "(failed)".
    std::string ReadText(CSaveData& data, const std::string& name) {
        char kind = 0;
        std::shared_ptr<CSerializer> archive;
        if (data.ReadSaveFile(name, kind, archive)) return "(failed)";
        std::string text;
        archive->ReadString(text, 1);
        return text;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
            names.push_back(fs::relative(entry.path(), folder.Path()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir folder;
};

TEST_F(SaveDataFilesTest, GlobalAndSystemDataRoundTrip) {
    CSaveData data;
    COrvanteVariables variables(UTF_8);
    variables.SetString("g.name", "夕暮れ");
    variables.SetInt("g.score", 12);
    variables.SetInt("s.bgmvol", 700);
    variables.SetInt("slot", 3);
    variables.SetInt("t.temp", 4);
    const CSaveData::ReadMarks marks{{"main.iet", {0, 3, 250000}}, {"sub\\b.iet", {}}, {"c.iet", {7}}};
    ASSERT_TRUE(variables.IsGlobalsDirty());
    ASSERT_FALSE(data.SaveGlobalAndSystemData(marks, variables));
    EXPECT_FALSE(variables.IsGlobalsDirty()) << "written global data is no longer changed";
    EXPECT_EQ(Entries(), (std::vector<std::string>{"saveg.dat", "system.dat"}));

    CSaveData::ReadMarks readMarks{{"stale.iet", {1}}};
    COrvanteVariables fresh(UTF_8);
    fresh.SetInt("g.score", 1);
    fresh.SetInt("g.kept", 5);
    fresh.SetGlobalsDirty(false);
    char kind = 0;
    std::shared_ptr<CSerializer> archive;
    ASSERT_FALSE(data.LoadDataFile("saveg.dat", readMarks, fresh, kind, archive));
    EXPECT_EQ(kind, 'G');
    EXPECT_EQ(data.fileVersion, 1003);
    EXPECT_EQ(readMarks, marks) << "the marks are replaced";
    EXPECT_EQ(fresh.GetString("g.name"), "夕暮れ");
    EXPECT_EQ(fresh.GetInt("g.score"), 12);
    EXPECT_EQ(fresh.GetInt("g.kept"), 5) << "variables absent from the file keep their values";
    EXPECT_EQ(fresh.Find("s.bgmvol"), nullptr);
    EXPECT_EQ(fresh.Find("slot"), nullptr);
    EXPECT_EQ(fresh.Find("t.temp"), nullptr);
    EXPECT_FALSE(fresh.IsGlobalsDirty()) << "reading the saved global data changes nothing to save";

    ASSERT_FALSE(data.LoadDataFile("system.dat", readMarks, fresh, kind, archive));
    EXPECT_EQ(kind, 'X');
    EXPECT_EQ(fresh.GetInt("s.bgmvol"), 700);
    EXPECT_EQ(fresh.Find("slot"), nullptr);
    EXPECT_EQ(readMarks, marks) << "system data holds no marks";
}

TEST_F(SaveDataFilesTest, ReadersTakeOnlyTheirOwnNamesAndKeepMarksWithoutTheField) {
    // A global-data archive that also names other variables, and has no field 1.
    CSerializer archive;
    archive.WriteStringMap({{"g.a", "1"}, {"s.bgmvol", "5"}, {"slot", "6"}}, 2);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(archive.Finish()));
    CSaveData::ReadMarks marks{{"main.iet", {2}}};
    COrvanteVariables variables(UTF_8);
    CSaveData::ReadGlobalData(reader, marks, variables);
    EXPECT_EQ(variables.GetInt("g.a"), 1);
    EXPECT_EQ(variables.Find("s.bgmvol"), nullptr);
    EXPECT_EQ(variables.Find("slot"), nullptr);
    EXPECT_EQ(marks, (CSaveData::ReadMarks{{"main.iet", {2}}}));
}

TEST_F(SaveDataFilesTest, ReadMarkCountsBeyondTheDataAreDropped) {
    // Field 1 claims a million files, then one file with a billion indices.
    CSerializer archive;
    const uint32_t files = 1000000;
    archive.WriteField(files, 1);
    archive.WriteString("main.iet");
    const uint32_t indices = 1000000000;
    archive.WriteField(indices);
    const uint32_t index = 5;
    archive.WriteField(index);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(archive.Finish()));
    CSaveData::ReadMarks marks{{"old.iet", {1}}};
    COrvanteVariables variables(UTF_8);
    CSaveData::ReadGlobalData(reader, marks, variables);
    EXPECT_TRUE(marks.empty()) << "the field was there: the old marks go, and nothing past the data comes";
}

TEST_F(SaveDataFilesTest, NamesWithFoldersAndTheSizeHint) {
    CSaveData data;
    CSerializer archive;
    archive.WriteString(std::string(5000, 'z'), 1);
    uint32_t hint = 100;
    ASSERT_FALSE(data.WriteSaveFile(archive, 'S', hint, "slots\\deep/one.dat"));
    EXPECT_EQ(hint, 6400u) << "doubled until it covers the archive";
    EXPECT_EQ(Entries(), (std::vector<std::string>{"slots", "slots/deep", "slots/deep/one.dat"}));
    EXPECT_EQ(ReadText(data, "slots/deep/one.dat"), std::string(5000, 'z'));
}

TEST_F(SaveDataFilesTest, NoSaveWritesNeitherFileNorFolder) {
    CDynamicVariables::GetInstance().SetBool("ini.NoSave", true);
    CSaveData data;
    COrvanteVariables variables(UTF_8);
    variables.SetInt("g.a", 1);
    EXPECT_FALSE(WriteText(data, "sub\\slot.dat", "x"));
    EXPECT_FALSE(data.SaveGlobalAndSystemData({}, variables));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(SaveDataFilesTest, ADamagedFileIsAnErrorAndChangesNothing) {
    CSaveData data;
    COrvanteVariables variables(UTF_8);
    variables.SetInt("g.a", 1);
    ASSERT_FALSE(data.SaveGlobalAndSystemData({{"main.iet", {1}}}, variables));
    std::string good;
    {
        std::ifstream in(folder / "saveg.dat", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(good.size(), 14u);
    std::string huge = good;
    huge[8] = huge[9] = huge[10] = huge[11] = char(0xFF);
    const std::string damaged[] = {good.substr(0, good.size() - 3), good.substr(0, 9), huge,
                                   good.substr(0, 12) + std::string(good.size() - 12, '\x55')};
    for (const std::string& bytes : damaged) {
        folder.WriteFile("bad.dat", bytes);
        CSaveData::ReadMarks marks{{"x.iet", {9}}};
        COrvanteVariables target(UTF_8);
        target.SetInt("g.a", 7);
        data.fileVersion = 5;
        char kind = 0;
        std::shared_ptr<CSerializer> archive;
        EXPECT_TRUE(data.LoadDataFile("bad.dat", marks, target, kind, archive));
        EXPECT_EQ(archive, nullptr);
        EXPECT_EQ(target.GetInt("g.a"), 7);
        EXPECT_EQ(marks, (CSaveData::ReadMarks{{"x.iet", {9}}}));
        EXPECT_EQ(data.fileVersion, 5);
        EXPECT_EQ(folder.ReadFile("bad.dat"), bytes) << "a damaged file is left for the player";
        EXPECT_EQ(folder.ReadFile("saveg.dat"), good);
    }
    char kind = 0;
    std::shared_ptr<CSerializer> archive;
    EXPECT_TRUE(data.ReadSaveFile("missing.dat", kind, archive));
}

TEST_F(SaveDataFilesTest, AFailedWriteKeepsTheOldFile) {
    CSaveData data;
    ASSERT_FALSE(WriteText(data, "slot.dat", "old game"));
    // The temporary name is taken by a folder, so the new file cannot be made (this holds
    // even for root, who may write into any folder).
    fs::create_directory(folder.Path() / "slot.dat.tmp");
    EXPECT_TRUE(WriteText(data, "slot.dat", "new game"));
    EXPECT_EQ(ReadText(data, "slot.dat"), "old game");
    fs::remove(folder.Path() / "slot.dat.tmp");

    // A save folder that is a file: nothing can be made below it.
    folder.WriteFile("blocked", "");
    EXPECT_TRUE(WriteText(data, "blocked\\slot.dat", "x"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"blocked", "slot.dat"}));
}

} // namespace
