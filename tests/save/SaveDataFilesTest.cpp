#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/Log.h"
#include "core/TextEncoding.h"
#include "platform/posix/PosixFileSystem.h"
#include "save/SaveData.h"
#include "save/SaveFile.h"
#include "support/FullDiskStream.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// The machine's files on a disk that is full: new files are made (a full disk still has
// entries to spare) and take a few bytes. Also a folder where nothing can be renamed without
// replacing, when `refuseMoves` is set. Unlike a folder made read-only, this stops root too.
class FullDiskFileSystem final : public CPosixFileSystem {
public:
    std::unique_ptr<IFileStream> CreateWrite(const std::string& path, CharsetKind kind) override {
        return Wrap(CPosixFileSystem::CreateWrite(path, kind));
    }
    std::unique_ptr<IFileStream> CreateNew(const std::string& path, CharsetKind kind) override {
        return Wrap(CPosixFileSystem::CreateNew(path, kind));
    }
    bool RenameFileNoReplace(const std::string& from, const std::string& to, CharsetKind kind) override {
        return refuseMoves || CPosixFileSystem::RenameFileNoReplace(from, to, kind);
    }
    bool full = true;
    bool refuseMoves = false;

private:
    std::unique_ptr<IFileStream> Wrap(std::unique_ptr<IFileStream> stream) {
        if (!stream || !full) return stream;
        return std::make_unique<FullDiskStream>(std::move(stream), 10);
    }
};

// Save data whose save folder is a fresh temporary folder; the core services' log lines are
// kept in `logged`.
class SaveDataFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetCharsetKind(UTF_8);
        CDynamicVariables::GetInstance().SetString("SaveDataPath", folder.Path().string());
        SetLogSink([this](LogLevel level, const std::string& text) {
            logged.push_back(text);
            levels.push_back(level);
        });
        realFileSystem = GetFileSystem();
    }
    void TearDown() override {
        SetFileSystem(realFileSystem);
        SetLogSink(nullptr);
        CDynamicVariables::GetInstance().Erase("SaveDataPath");
        CDynamicVariables::GetInstance().Erase("ini.NoSave");
        SetCharsetKind(SHIFT_JIS);
    }
    // The border is the full disk until the test puts the real one back.
    std::shared_ptr<FullDiskFileSystem> InstallFullDisk() {
        auto disk = std::make_shared<FullDiskFileSystem>();
        SetFileSystem(disk);
        return disk;
    }
    // The log lines that hold `text`.
    size_t LinesWith(const std::string& text) const {
        return size_t(std::count_if(logged.begin(), logged.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        }));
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
    void ClearLog() {
        logged.clear();
        levels.clear();
    }
    // The levels of the log lines that hold `text`.
    std::set<LogLevel> LevelsOf(const std::string& text) const {
        std::set<LogLevel> found;
        for (size_t i = 0; i < logged.size(); ++i)
            if (logged[i].find(text) != std::string::npos) found.insert(levels[i]);
        return found;
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder.Path()))
            names.push_back(fs::relative(entry.path(), folder.Path()).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir folder;
    std::vector<std::string> logged;
    std::vector<LogLevel> levels;
    std::shared_ptr<IFileSystem> realFileSystem;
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
    archive.WriteStringMap(CSerializer::StringMap{{"g.a", "1"}, {"s.bgmvol", "5"}, {"slot", "6"}}, 2);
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
    // The disk is full: the new file cannot be written whole. Neither it nor a temporary file
    // is left.
    InstallFullDisk();
    EXPECT_TRUE(WriteText(data, "slot.dat", "new game"));
    SetFileSystem(realFileSystem);
    EXPECT_EQ(ReadText(data, "slot.dat"), "old game");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"slot.dat"}));

    // A save folder that is a file: nothing can be made below it.
    folder.WriteFile("blocked", "");
    EXPECT_TRUE(WriteText(data, "blocked\\slot.dat", "x"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"blocked", "slot.dat"}));
}

// A save loop on a full disk logs each file once, not each attempt, and every attempt still
// reports its failure.
TEST_F(SaveDataFilesTest, AFileThatCannotBeWrittenIsLoggedOnce) {
    CSaveData data;
    auto disk = InstallFullDisk();
    for (int attempt = 0; attempt < 30; ++attempt) {
        EXPECT_TRUE(WriteText(data, "slot.dat", "game"));
        EXPECT_TRUE(WriteText(data, "autosave.dat", "game"));
    }
    EXPECT_EQ(LinesWith("slot.dat"), 1u);
    EXPECT_EQ(LinesWith("autosave.dat"), 1u);
    EXPECT_EQ(logged.size(), 2u);
    // A full disk is not the script's fault: a warning (the engine tells the player).
    EXPECT_EQ(LevelsOf("を書き込めません"), std::set<LogLevel>{LOG_WARNING});
    // Room again: the files are written, and a file not yet tried is logged when it fails.
    disk->full = false;
    EXPECT_FALSE(WriteText(data, "slot.dat", "game"));
    disk->full = true;
    EXPECT_TRUE(WriteText(data, "other.dat", "game"));
    EXPECT_EQ(LinesWith("other.dat"), 1u);
    SetFileSystem(realFileSystem);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"slot.dat"}));
}

// The bytes of a global-data file that this engine cannot load.
std::vector<std::pair<std::string, std::string>> UnloadableGlobalData(const std::string& good) {
    std::string newer = good;
    newer[4] = char(1100 & 0xFF); // the version, little-endian: 1100 is a newer engine's
    newer[5] = char(1100 >> 8);
    std::string flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x01);
    return {{"a newer engine's", newer},
            {"one flipped byte", flipped},
            {"cut short", good.substr(0, good.size() - 5)},
            {"not a save file", "saveg"}};
}

// A file that was there but did not load is kept: the first write of its name moves it aside
// (NAME.bad, then NAME.bad.1, ...), so the read marks and variables in it are not lost.
TEST_F(SaveDataFilesTest, AFileThatDidNotLoadIsMovedAsideBeforeItIsWrittenOver) {
    std::string good;
    {
        CSaveData writer;
        COrvanteVariables variables(UTF_8);
        variables.SetInt("g.cleared", 3);
        ASSERT_FALSE(writer.SaveGlobalAndSystemData({{"main.iet", {1, 2}}}, variables));
        good = folder.ReadFile("saveg.dat");
    }
    for (const auto& [what, bytes] : UnloadableGlobalData(good)) {
        SCOPED_TRACE(what);
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            fs::remove(entry.path());
        ClearLog();
        for (const std::string aside : {"saveg.dat.bad", "saveg.dat.bad.1"}) {
            folder.WriteFile("saveg.dat", bytes);
            CSaveData data;
            COrvanteVariables variables(UTF_8);
            CSaveData::ReadMarks marks;
            char kind = 0;
            std::shared_ptr<CSerializer> archive;
            ASSERT_TRUE(data.LoadDataFile("saveg.dat", marks, variables, kind, archive));
            variables.SetInt("g.new", 1);
            ASSERT_FALSE(data.SaveGlobalAndSystemData({}, variables));
            EXPECT_EQ(folder.ReadFile(aside), bytes) << aside;
            EXPECT_EQ(LinesWith(aside + " "), 1u) << "the log says where it went";
            // Both lines only inform: nothing failed that the script did.
            EXPECT_EQ(LevelsOf(aside + " "), std::set<LogLevel>{LOG_WARNING});
            EXPECT_EQ(LevelsOf("セーブファイル saveg.dat を読み込めません（"),
                      std::set<LogLevel>{LOG_WARNING});
            // Moved once: later writes replace the new file as usual.
            ASSERT_FALSE(data.SaveGlobalAndSystemData({}, variables));
        }
        EXPECT_EQ(folder.ReadFile("saveg.dat.bad"), bytes) << "an older file moved aside is not written over";
        EXPECT_EQ(Entries(),
                  (std::vector<std::string>{"saveg.dat", "saveg.dat.bad", "saveg.dat.bad.1", "system.dat"}));
        CSaveData reader;
        COrvanteVariables variables(UTF_8);
        CSaveData::ReadMarks marks;
        char kind = 0;
        std::shared_ptr<CSerializer> archive;
        ASSERT_FALSE(reader.LoadDataFile("saveg.dat", marks, variables, kind, archive));
        EXPECT_EQ(variables.GetInt("g.new"), 1);
    }

    // A file that is not there is no fault: nothing is moved, nothing logged.
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        fs::remove(entry.path());
    ClearLog();
    CSaveData data;
    EXPECT_EQ(ReadText(data, "saveg.dat"), "(failed)");
    EXPECT_FALSE(WriteText(data, "saveg.dat", "first"));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"saveg.dat"}));
    EXPECT_TRUE(logged.empty());
}

// A file that did not load and cannot be moved aside is never written over.
TEST_F(SaveDataFilesTest, AFileThatDidNotLoadAndCannotBeMovedIsNotWrittenOver) {
    folder.WriteFile("system.dat", "BOWX damaged");
    CSaveData data;
    EXPECT_EQ(ReadText(data, "system.dat"), "(failed)");
    auto disk = InstallFullDisk();
    disk->full = false;
    disk->refuseMoves = true;
    ClearLog();
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_TRUE(WriteText(data, "system.dat", "settings"));
    EXPECT_EQ(folder.ReadFile("system.dat"), "BOWX damaged");
    EXPECT_EQ(LinesWith("system.dat"), 1u);
    SetFileSystem(realFileSystem);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"system.dat"}));
}

// The file that did not load is moved aside only while the name still holds it, as it was
// read: never a file written since (by another copy of the game that moved it aside and saved,
// or changed in place), and nothing when it is gone.
TEST_F(SaveDataFilesTest, OnlyTheFileThatDidNotLoadIsMovedAside) {
    const std::string damaged = "BOWG damaged";
    const struct {
        const char* what;
        std::function<void()> since;
        bool moved; // by this copy
        std::vector<std::string> entries;
    } cases[] = {
        {"nothing", [] {}, true, {"saveg.dat", "saveg.dat.bad"}},
        {"another copy moved it aside and saved",
         [this] {
             CSaveData other;
             ASSERT_EQ(ReadText(other, "saveg.dat"), "(failed)");
             ASSERT_FALSE(WriteText(other, "saveg.dat", "the other copy's"));
         },
         false,
         {"saveg.dat", "saveg.dat.bad"}},
        {"changed in place",
         [this] { std::ofstream(folder.Path() / "saveg.dat", std::ios::app | std::ios::binary) << "more"; },
         false,
         {"saveg.dat"}},
        {"removed", [this] { fs::remove(folder.Path() / "saveg.dat"); }, false, {"saveg.dat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            fs::remove(entry.path());
        folder.WriteFile("saveg.dat", damaged);
        CSaveData data;
        ASSERT_EQ(ReadText(data, "saveg.dat"), "(failed)");
        c.since();
        ClearLog();
        ASSERT_FALSE(WriteText(data, "saveg.dat", "this copy's"));
        EXPECT_EQ(Entries(), c.entries);
        EXPECT_EQ(ReadText(data, "saveg.dat"), "this copy's");
        if (c.entries.size() == 2) EXPECT_EQ(folder.ReadFile("saveg.dat.bad"), damaged);
        EXPECT_EQ(LinesWith("saveg.dat.bad"), c.moved ? 1u : 0u);
    }
}

// The check that the name still holds the file that did not load and the move are one step
// for the other writers: they rename under the folder's lock, and the move waits for it. So a
// save that another copy renames over the name meanwhile is never taken for the damaged file.
TEST_F(SaveDataFilesTest, MovingAsideWaitsWhileAWriterHoldsTheFolder) {
    folder.WriteFile("saveg.dat", "BOWG damaged");
    CSaveData data;
    ASSERT_EQ(ReadText(data, "saveg.dat"), "(failed)");
    auto writer = LockFolderOf(folder / "saveg.dat", UTF_8);
    ASSERT_NE(writer, nullptr);
    std::atomic<bool> done{false};
    std::thread saving([&] {
        EXPECT_FALSE(WriteText(data, "saveg.dat", "this copy's"));
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done) << "the move did not wait for the folder's lock";
    // The other copy, holding the lock, moves the damaged file aside and renames its save in.
    std::error_code error;
    fs::rename(folder.Path() / "saveg.dat", folder.Path() / "saveg.dat.bad", error);
    EXPECT_FALSE(error) << "the damaged file was moved meanwhile";
    folder.WriteFile("saveg.dat", "the other copy's");
    writer.reset();
    saving.join();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"saveg.dat", "saveg.dat.bad"}));
    EXPECT_EQ(folder.ReadFile("saveg.dat.bad"), "BOWG damaged");
    EXPECT_EQ(ReadText(data, "saveg.dat"), "this copy's");
}

// Any entry takes a name, also one that no file stands behind: a link that leads nowhere or in
// a loop, a folder. The file that did not load takes the next free name.
TEST_F(SaveDataFilesTest, AFileThatDidNotLoadTakesTheNextNameThatNoEntryHas) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
    } holders[] = {
        {"a link that leads nowhere", [](const fs::path& at) { fs::create_symlink("missing", at); }},
        {"a link in a loop", [](const fs::path& at) { fs::create_symlink(at.filename(), at); }},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }},
    };
    for (const auto& holder : holders) {
        SCOPED_TRACE(holder.what);
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            fs::remove_all(entry.path());
        const fs::path taken = folder.Path() / "saveg.dat.bad";
        holder.make(taken);
        folder.WriteFile("saveg.dat", "BOWG damaged");
        for (int run = 0; run < 2; ++run) {
            CSaveData data;
            ASSERT_EQ(ReadText(data, "saveg.dat"), run == 0 ? "(failed)" : "new");
            ASSERT_FALSE(WriteText(data, "saveg.dat", "new"));
        }
        EXPECT_EQ(folder.ReadFile("saveg.dat.bad.1"), "BOWG damaged");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(taken)) || fs::is_directory(taken)) << "left as it was";
    }
}

// A name that holds no regular file is neither read (a FIFO would stop the game until a
// writer came) nor replaced; a symbolic link (saves kept elsewhere) is read and written
// through, and stays a link.
TEST_F(SaveDataFilesTest, SaveFilesOfOtherKinds) {
    const fs::path elsewhere = folder.Path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path name = folder.Path() / "saveg.dat";
    const struct {
        const char* what;
        std::function<void()> make;
        const char* read;   // the text read, or "(failed)"
        const char* logged; // a reason logged for the read, or nothing
        bool written;       // through to the target, when there is one
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); }, "(failed)",
         "通常のファイルではありません", false},
        {"a link to a save",
         [&] {
             CSaveData writer;
             ASSERT_FALSE(WriteText(writer, "elsewhere/real.dat", "kept elsewhere"));
             fs::create_symlink("elsewhere/real.dat", name);
         },
         "kept elsewhere", nullptr, true},
        {"a link that leads nowhere yet", [&] { fs::create_symlink(elsewhere / "real.dat", name); },
         "(failed)", nullptr, true},
        {"a link to a FIFO",
         [&] {
             ASSERT_EQ(mkfifo((elsewhere / "real.dat").c_str(), 0600), 0);
             fs::create_symlink(elsewhere / "real.dat", name);
         },
         "(failed)", "通常のファイルではありません", false},
        {"a link in a loop", [&] { fs::create_symlink("saveg.dat", name); }, "(failed)",
         "通常のファイルではありません", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            fs::remove_all(entry.path());
        fs::create_directory(elsewhere);
        c.make();
        const auto kind = fs::symlink_status(name).type();
        ClearLog();
        CSaveData data;
        // A read that blocks would never come back: it is given a few seconds, then freed by
        // a writer of the FIFO so that the test ends.
        std::string read;
        std::atomic<bool> done{false};
        std::thread reader([&] {
            read = ReadText(data, "saveg.dat");
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool blocked = !done;
        if (blocked) std::ofstream(name).put('x');
        reader.join();
        EXPECT_FALSE(blocked) << "the read waited for a writer";
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(LinesWith("セーブファイル saveg.dat を読み込めません"), c.logged ? 1u : 0u);
        if (c.logged) EXPECT_EQ(LinesWith(c.logged), 1u);

        EXPECT_EQ(WriteText(data, "saveg.dat", "new"), !c.written);
        EXPECT_EQ(fs::symlink_status(name).type(), kind) << "the name holds what it held";
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder.Path() / "saveg.dat.bad")))
            << "nothing to move aside";
        if (c.written) {
            EXPECT_EQ(ReadText(data, "elsewhere/real.dat"), "new");
            EXPECT_EQ(ReadText(data, "saveg.dat"), "new");
        }
        for (const fs::path& where : {folder.Path(), elsewhere})
            for (const auto& entry : fs::directory_iterator(where))
                EXPECT_NE(entry.path().extension(), ".tmp") << "a temporary file stays";
    }
}

} // namespace
