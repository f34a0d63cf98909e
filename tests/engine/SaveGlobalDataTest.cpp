#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "SaveFolderFixture.h"
#include "core/DynamicVariables.h"
#include "engine/Orvante.h"
#include "save/SaveData.h"
#include "tags/ModeTags.h"

namespace {

// The global and system data across runs: read at boot, written when the game ends and when
// its window goes. The save folder is the test's game folder.
class SaveGlobalDataTest : public SaveFolderFixture {
protected:
    // What a file of the save folder holds, read with save data of its own.
    struct Read {
        bool failed = true;
        CSaveData::ReadMarks marks;
        COrvanteVariables variables{UTF_8};
    };
    std::unique_ptr<Read> ReadBack(const std::string& name) {
        auto out = std::make_unique<Read>();
        CSaveData reader;
        char kind = 0;
        std::shared_ptr<CSerializer> archive;
        out->failed = reader.LoadDataFile(name, out->marks, out->variables, kind, archive);
        return out;
    }
};

TEST_F(SaveGlobalDataTest, BootReadsTheGlobalAndSystemDataOverTheDefaults) {
    {
        CSaveData writer;
        COrvanteVariables saved(UTF_8);
        saved.SetInt("g.cleared", 2);
        saved.SetInt("s.bgmvol", 400);
        saved.SetInt("slot", 9);
        ASSERT_FALSE(writer.SaveGlobalAndSystemData({{"main.iet", {1, 2}}}, saved));
    }
    Boot("[debugprint data=$g.cleared level=1]\n");
    EXPECT_EQ(Var("g.cleared"), 2);
    EXPECT_EQ(Var("s.bgmvol"), 400) << "the file's value over the boot default";
    EXPECT_EQ(Var("s.sevol"), 1000) << "a default the file does not name stays";
    EXPECT_EQ(engine->Variables().Find("slot"), nullptr);
    EXPECT_EQ(engine->Modes().ReadMarks(), (CSaveData::ReadMarks{{"main.iet", {1, 2}}}));
    EXPECT_FALSE(engine->Variables().IsGlobalsDirty());
}

TEST_F(SaveGlobalDataTest, ADamagedGlobalDataFileIsReportedAndTheGameStillBoots) {
    dir.WriteFile("saveg.dat",
                  std::string("BOW") + "G" + std::string("\xEB\x03\0\0\xFF\xFF\xFF\xFF", 8) + "xx");
    // A warning: the script caused nothing.
    CDynamicVariables::GetInstance().SetInt("ini.DebugLevel", 2);
    lines.clear();
    Boot("[var name=a data=1]\n");
    EXPECT_EQ(engine->Variables().Find("g.cleared"), nullptr);
    bool reported = false;
    for (const std::string& line : lines)
        reported = reported || line.find("セーブファイル saveg.dat を読み込めません") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(dir.ReadFile("saveg.dat").size(), 14u) << "the file is left as it was";
}

// A saveg.dat of a newer engine and a system.dat with one flipped byte do not load: the game
// plays with empty data, and the files written at its end do not take their place. They are
// moved aside first, so the player's read marks and settings can still be had back.
TEST_F(SaveGlobalDataTest, DataFilesThatDoNotLoadAreMovedAsideNotWrittenOver) {
    {
        CSaveData writer;
        COrvanteVariables saved(UTF_8);
        saved.SetInt("g.cleared", 2);
        saved.SetInt("s.bgmvol", 400);
        ASSERT_FALSE(writer.SaveGlobalAndSystemData({{"main.iet", {1, 2}}}, saved));
    }
    std::string global = dir.ReadFile("saveg.dat");
    global[4] = char(1100 & 0xFF); // the version, little-endian
    global[5] = char(1100 >> 8);
    std::string system = dir.ReadFile("system.dat");
    system[system.size() - 6] = char(system[system.size() - 6] ^ 0x10);
    dir.WriteFile("saveg.dat", global);
    dir.WriteFile("system.dat", system);

    // Where the files went is a warning: nothing failed that the script did.
    CDynamicVariables::GetInstance().SetInt("ini.DebugLevel", 2);
    Boot("[var name=g.other data=1]\n[var name=s.sevol data=300]\n");
    EXPECT_EQ(engine->Variables().Find("g.cleared"), nullptr) << "neither file loaded";
    EXPECT_EQ(Var("s.bgmvol"), 1000);
    const Lines ended = RunFrame();
    ASSERT_EQ(Status(), S::STATUS_END);
    engine->SaveAtExit();

    EXPECT_EQ(dir.ReadFile("saveg.dat.bad"), global);
    EXPECT_EQ(dir.ReadFile("system.dat.bad"), system);
    for (const char* aside : {"saveg.dat.bad", "system.dat.bad"}) {
        EXPECT_EQ(
            std::count_if(ended.begin(), ended.end(),
                          [&](const std::string& line) { return line.find(aside) != std::string::npos; }),
            1)
            << aside;
    }
    EXPECT_EQ(ReadBack("saveg.dat")->variables.GetInt("g.other"), 1);
    EXPECT_EQ(ReadBack("system.dat")->variables.GetInt("s.sevol"), 300);
    EXPECT_FALSE(Exists("saveg.dat.bad.1")) << "moved once; the new files are then written over as usual";
}

TEST_F(SaveGlobalDataTest, TheEndAndTheExitWriteTheGlobalAndSystemData) {
    Boot("[var name=g.cleared data=1]\n[var name=s.sevol data=300]\n[var name=slot data=5]\n");
    engine->Modes().ReadMarks()["other.iet"] = {7};
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_END);
    auto saved = ReadBack("saveg.dat");
    ASSERT_FALSE(saved->failed);
    EXPECT_EQ(saved->variables.GetInt("g.cleared"), 1);
    EXPECT_EQ(saved->variables.Find("slot"), nullptr);
    EXPECT_EQ(saved->marks, engine->Modes().ReadMarks()) << "with the blocks the script read";
    EXPECT_EQ(saved->marks.count("other.iet"), 1u);
    EXPECT_FALSE(engine->Variables().IsGlobalsDirty());
    EXPECT_EQ(ReadBack("system.dat")->variables.GetInt("s.sevol"), 300);

    engine->Variables().SetInt("g.cleared", 2);
    engine->SaveAtExit();
    EXPECT_EQ(ReadBack("saveg.dat")->variables.GetInt("g.cleared"), 2);
}

// The window hears of the end before its save is written, however the script ends, and once.
TEST_F(SaveGlobalDataTest, TheEndIsToldBeforeItsSave) {
    const char* scripts[] = {"[var name=g.cleared data=1]\n", "[exit]\n[debugprint data=after level=1]\n",
                             "[return]\n[debugprint data=after level=1]\n"};
    for (const char* script : scripts) {
        std::filesystem::remove(dir.Path() / "saveg.dat");
        std::filesystem::remove(dir.Path() / "system.dat");
        int told = 0;
        bool savedBefore = true;
        engine->SetEndNotice([&] {
            ++told;
            savedBefore = Exists("saveg.dat") || Exists("system.dat");
        });
        Boot(script);
        RunFrame();
        NextFrame();
        ASSERT_EQ(Status(), S::STATUS_END) << script;
        EXPECT_EQ(told, 1) << script;
        EXPECT_FALSE(savedBefore) << script;
        EXPECT_TRUE(Exists("saveg.dat") && Exists("system.dat")) << script;
    }
    // A game that goes on tells nothing.
    int told = 0;
    engine->SetEndNotice([&] { ++told; });
    Boot("[wait time=100000]\n");
    RunFrame();
    EXPECT_EQ(told, 0);
}

TEST_F(SaveGlobalDataTest, NoSaveWritesNothingAtTheEnd) {
    engine->SaveData().noSave = true;
    Boot("[var name=g.cleared data=1]\n");
    RunFrame();
    ASSERT_EQ(Status(), S::STATUS_END);
    engine->SaveAtExit();
    EXPECT_TRUE(ReadBack("saveg.dat")->failed);
    EXPECT_TRUE(ReadBack("system.dat")->failed);
}

} // namespace
