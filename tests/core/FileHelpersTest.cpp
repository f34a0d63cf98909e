#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "core/FileHelpers.h"
#include "platform/null/MemoryFileSystem.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/FullDiskStream.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// A fresh border whose current folder is a temporary folder, installed for one test.
class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        saved = GetFileSystem();
        SetFileSystem(std::make_shared<CPosixFileSystem>(temp.Path().string()));
    }
    void TearDown() override { SetFileSystem(saved); }

    bool Write(const std::string& path, CharsetKind kind, const std::string& bytes = "data") {
        auto stream = CreateFileAndFolders(path, kind);
        if (!stream) return true;
        return stream->Write(bytes.data(), bytes.size()) != bytes.size() || stream->Flush();
    }

    TempDir temp;
    std::shared_ptr<IFileSystem> saved;
};

TEST_F(FileHelpers, CreatesMissingFoldersThenTheFile) {
    ASSERT_FALSE(Write("save/slot/01.dat", SHIFT_JIS, "slot"));
    EXPECT_TRUE(fs::is_directory(temp.Path() / "save" / "slot"));
    EXPECT_EQ(temp.ReadFile("save/slot/01.dat"), "slot");

    // Existing folders are fine, mixed separators too; the file is truncated.
    ASSERT_FALSE(Write("save\\slot/01.dat", SHIFT_JIS, "x"));
    EXPECT_EQ(temp.ReadFile("save/slot/01.dat"), "x");

    // The out-parameter form hands the stream over only when asked for.
    EXPECT_FALSE(CreateFileAndFolders("a\\b\\c.dat", nullptr, UTF_8));
    EXPECT_TRUE(fs::is_regular_file(temp.Path() / "a" / "b" / "c.dat"));
}

TEST_F(FileHelpers, CreationFailsOnlyWhenTheFileCannotBeMade) {
    temp.WriteFile("blocker", "a file where a folder should be");
    std::unique_ptr<IFileStream> stream;
    EXPECT_TRUE(CreateFileAndFolders("blocker\\inner\\x.dat", &stream, UTF_8));
    EXPECT_EQ(stream, nullptr);
    EXPECT_TRUE(CreateFileAndFolders("folder\\", &stream, UTF_8));
    EXPECT_TRUE(CreateFileAndFolders("", &stream, UTF_8));
    EXPECT_NE(CreateFileAndFolders("plain", SHIFT_JIS), nullptr);
}

TEST_F(FileHelpers, ShiftJisFolderNamesKeepTheirBackslashByte) {
    // 表 (0x95 0x5C) and ソ (0x83 0x5C) end in the backslash byte: it must not split them.
    const std::string folder = "\x95\x5C";
    ASSERT_FALSE(Write(folder + "\\\x83\x5C\\01.dat", SHIFT_JIS, "sjis"));
    EXPECT_EQ(temp.ReadFile("\xE8\xA1\xA8/\xE3\x82\xBD/01.dat"), "sjis");
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        top.push_back(entry.path().filename().string());
    EXPECT_EQ(top, std::vector<std::string>{"\xE8\xA1\xA8"});
}

// The whole file or nothing: a write that cannot finish keeps the old file and leaves no
// temporary one behind.
TEST_F(FileHelpers, WriteFileReplacingSwapsInTheWholeFileOrNothing) {
    ASSERT_FALSE(WriteFileReplacing("shots\\a.png", "first", 5, UTF_8));
    EXPECT_EQ(temp.ReadFile("shots/a.png"), "first");
    ASSERT_FALSE(WriteFileReplacing("shots/a.png", "second", 6, UTF_8));
    EXPECT_EQ(temp.ReadFile("shots/a.png"), "second");
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.Path() / "shots"))
            names.insert(entry.path().filename().string());
        return names;
    };
    EXPECT_EQ(entries(), std::set<std::string>{"a.png"});

    // The rename cannot put a file where a folder is: the folder stays, no temporary is left.
    fs::create_directories(temp.Path() / "shots" / "b.png" / "inside");
    EXPECT_TRUE(WriteFileReplacing("shots\\b.png", "x", 1, UTF_8));
    EXPECT_TRUE(fs::is_directory(temp.Path() / "shots" / "b.png" / "inside"));
    EXPECT_EQ(entries(), (std::set<std::string>{"a.png", "b.png"}));
    // Nor can a file be made below a file.
    EXPECT_TRUE(WriteFileReplacing("shots\\a.png\\c.png", "x", 1, UTF_8));
    EXPECT_EQ(temp.ReadFile("shots/a.png"), "second");
}

TEST(TemporaryNames, AreNewAtEveryCallAndKnownByTheirFile) {
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        const std::string name = TemporaryNameFor("save\\saveg.dat");
        ASSERT_EQ(name.size(), std::string("save\\saveg.dat").size() + 29) << name;
        EXPECT_TRUE(IsTemporaryNameOf(name.substr(5), "saveg.dat")) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 200u);

    const struct {
        const char* entry;
        const char* name;
        bool temporary;
    } cases[] = {
        {"saveg.dat.orvante-0123456789abcdef.tmp", "saveg.dat", true},
        // What other programs (and older versions) name their temporary files.
        {"saveg.dat.tmp", "saveg.dat", false},
        {"saveg.dat.0123456789abcdef.tmp", "saveg.dat", false},
        {"saveg.dat.orvante-.tmp", "saveg.dat", false},
        {"saveg.dat.orvante-0123456789ABCDEF.tmp", "saveg.dat", false},
        {"saveg.dat.orvante-0123456789abcde.tmp", "saveg.dat", false},
        {"saveg.dat.orvante-0123456789abcdefa.tmp", "saveg.dat", false},
        {"saveg.dat.orvante-0123456789abcdeg.tmp", "saveg.dat", false},
        {"saveg.dat.orvante-0123456789abcdef.bad", "saveg.dat", false},
        {"saveg.dat.Orvante-0123456789abcdef.tmp", "saveg.dat", false},
        {"saveg.dat.bad", "saveg.dat", false},
        {"saveg.dat", "saveg.dat", false},
        {"system.dat.orvante-0123456789abcdef.tmp", "saveg.dat", false},
        {"xsaveg.dat.orvante-0123456789abcdef.tmp", "saveg.dat", false},
        {"saveg.dat.orvante-0123456789abcdef.tmp", "saveg", false},
        {".orvante-0123456789abcdef.tmp", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTemporaryNameOf(c.entry, c.name), c.temporary) << c.entry << " of " << c.name;
}

// The real border, recording how the helpers reach the disk.
class RecordingFileSystem : public CPosixFileSystem {
public:
    explicit RecordingFileSystem(std::string folder) : CPosixFileSystem(std::move(folder)) {}
    std::unique_ptr<IFileStream> CreateWrite(const std::string& path, CharsetKind kind) override {
        calls.push_back("write " + path);
        return CPosixFileSystem::CreateWrite(path, kind);
    }
    std::unique_ptr<IFileStream> CreateNew(const std::string& path, CharsetKind kind) override {
        calls.push_back("new " + path);
        return CPosixFileSystem::CreateNew(path, kind);
    }
    bool RenameFile(const std::string& from, const std::string& to, CharsetKind kind) override {
        calls.push_back("rename " + from + " " + to);
        return CPosixFileSystem::RenameFile(from, to, kind);
    }
    bool SyncFolder(const std::string& path, CharsetKind kind) override {
        calls.push_back("sync " + path);
        return CPosixFileSystem::SyncFolder(path, kind);
    }
    std::vector<std::string> calls;
};

// Each write makes a temporary file of its own, exclusively: never one that another writer
// may be writing, as the one fixed name of each file was.
TEST_F(FileHelpers, EachWriteHasATemporaryFileOfItsOwn) {
    auto recording = std::make_shared<RecordingFileSystem>(temp.Path().string());
    SetFileSystem(recording);
    std::vector<std::string> temporaries;
    for (const char* text : {"first", "second"}) {
        recording->calls.clear();
        ASSERT_FALSE(WriteFileReplacing("save/saveg.dat", text, std::strlen(text), UTF_8));
        ASSERT_EQ(recording->calls.size(), 3u);
        const std::string created = recording->calls[0];
        ASSERT_EQ(created.substr(0, 9), "new save\\");
        const std::string temporary = created.substr(4);
        EXPECT_TRUE(IsTemporaryNameOf(temporary.substr(5), "saveg.dat")) << temporary;
        EXPECT_EQ(recording->calls[1], "rename " + temporary + " save\\saveg.dat");
        EXPECT_EQ(recording->calls[2], "sync save") << "the rename is flushed with its folder";
        temporaries.push_back(temporary);
    }
    EXPECT_NE(temporaries[0], temporaries[1]);
    EXPECT_EQ(temp.ReadFile("save/saveg.dat"), "second");

    // Another writer's temporary file is its own while it writes: it is neither written into
    // nor taken away.
    const auto border = GetFileSystem();
    auto other = border->CreateNew("save\\saveg.dat.orvante-0123456789abcdef.tmp", UTF_8);
    ASSERT_TRUE(other);
    ASSERT_FALSE(WriteFileReplacing("save\\saveg.dat", "third", 5, UTF_8));
    EXPECT_EQ(temp.ReadFile("save/saveg.dat"), "third");
    EXPECT_TRUE(fs::exists(temp.Path() / "save/saveg.dat.orvante-0123456789abcdef.tmp"));
}

// A temporary file of the same file whose writer is gone (killed while it wrote) goes with
// the next write, however young; a live writer's stays, however old (a writer stopped in a
// debugger renames its file minutes later). The temporary files of other files are theirs, and
// files of other programs are never taken, whatever they are called.
TEST_F(FileHelpers, TemporaryFilesGoOnceTheirWritersAreGone) {
    // 表 (0x95 0x5C) ends in the backslash byte: the folder must be found by characters.
    const std::string sjisFolder = "\x95\x5C";
    const std::string folder = "\xE8\xA1\xA8/";
    const struct {
        const char* name;
        bool writerLives;
        int ageSeconds;
        bool removed;
    } cases[] = {
        {"a.dat.orvante-0123456789abcdef.tmp", false, 0, true},
        {"a.dat.orvante-00000000000000ff.tmp", false, 600, true},
        {"a.dat.orvante-fedcba9876543210.tmp", true, 600, false},
        {"a.dat.orvante-00000000ffffffff.tmp", true, 0, false},
        {"b.dat.orvante-0123456789abcdef.tmp", false, 120, false},
        {"a.dat.orvante-0123456789abcdeg.tmp", false, 120, false},
        {"a.dat.tmp", false, 600, false},
        {"a.dat.0123456789abcdef.tmp", false, 600, false},
        {"a.dat.bad", false, 120, false},
    };
    const auto border = GetFileSystem();
    std::vector<std::unique_ptr<IFileStream>> writers;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& c : cases) {
        if (c.writerLives) {
            writers.push_back(border->CreateNew(sjisFolder + "\\" + c.name, SHIFT_JIS));
            ASSERT_NE(writers.back(), nullptr) << c.name;
        } else {
            temp.WriteFile(folder + c.name, "half");
        }
        fs::last_write_time(temp.Path() / (folder + c.name), now - std::chrono::seconds(c.ageSeconds));
    }
    ASSERT_FALSE(WriteFileReplacing(sjisFolder + "\\a.dat", "whole", 5, SHIFT_JIS));
    EXPECT_EQ(temp.ReadFile(folder + "a.dat"), "whole");
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(temp.Path() / (folder + c.name)), !c.removed) << c.name;
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(temp.Path() / folder))
        entries += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 8u) << "a.dat and what was kept; no temporary file of this write";

    // The writers end without renaming (killed): the next write takes their files away.
    writers.clear();
    ASSERT_FALSE(WriteFileReplacing(sjisFolder + "\\a.dat", "again", 5, SHIFT_JIS));
    EXPECT_FALSE(fs::exists(temp.Path() / (folder + "a.dat.orvante-fedcba9876543210.tmp")));
    EXPECT_FALSE(fs::exists(temp.Path() / (folder + "a.dat.orvante-00000000ffffffff.tmp")));

    // A bare name: its folder is the border's current folder.
    temp.WriteFile("c.dat.orvante-0123456789abcdef.tmp", "half");
    ASSERT_FALSE(WriteFileReplacing("c.dat", "whole", 5, SHIFT_JIS));
    EXPECT_FALSE(fs::exists(temp.Path() / "c.dat.orvante-0123456789abcdef.tmp"));
}

// A save reached through a symbolic link is written beside the file the link leads to, in a
// folder that other programs may use too: of what lies there only the engine's own leftovers
// go, and every other file stays, whatever it is called.
TEST_F(FileHelpers, BesideALinksTargetOnlyTheEnginesLeftoversGo) {
    temp.WriteFile("elsewhere/slot.dat", "old");
    const std::string others[] = {"slot.dat.tmp", "slot.dat.0123456789abcdef.tmp",
                                  "slot.dat.orvante-0123456789abcdef.tmp.part"};
    for (const auto& other : others)
        temp.WriteFile("elsewhere/" + other, "another program's");
    temp.WriteFile("elsewhere/slot.dat.orvante-0123456789abcdef.tmp", "a killed write's");
    fs::create_directories(temp.Path() / "save");
    fs::create_symlink("../elsewhere/slot.dat", temp.Path() / "save/slot.dat");

    ASSERT_FALSE(WriteFileReplacing("save\\slot.dat", "new", 3, UTF_8));
    EXPECT_TRUE(fs::is_symlink(temp.Path() / "save/slot.dat"));
    EXPECT_EQ(temp.ReadFile("elsewhere/slot.dat"), "new");
    for (const auto& other : others)
        EXPECT_TRUE(fs::exists(temp.Path() / "elsewhere" / other)) << other;
    EXPECT_FALSE(fs::exists(temp.Path() / "elsewhere/slot.dat.orvante-0123456789abcdef.tmp"));
}

// The real border, counting the folder listings it is asked for.
class ListingCountingFileSystem final : public CPosixFileSystem {
public:
    explicit ListingCountingFileSystem(std::string folder) : CPosixFileSystem(std::move(folder)) {}
    bool ListFolder(const std::string& path, CharsetKind kind, std::vector<std::string>& names) override {
        ++listings;
        return CPosixFileSystem::ListFolder(path, kind, names);
    }
    std::atomic<int> listings{0};
};

// Listing a folder of many files (a game folder holds its pictures and voices) costs more
// than the write itself, so a border lists a folder for leftovers at its first write there,
// whatever the name, and again only once another hand has changed the folder.
TEST_F(FileHelpers, AFolderIsListedAtTheFirstWriteAndOnceAnotherHandChangesIt) {
    temp.WriteFile("slot.dat.orvante-0123456789abcdef.tmp", "a killed write's");
    auto counting = std::make_shared<ListingCountingFileSystem>(temp.Path().string());
    SetFileSystem(counting);
    for (int i = 0; i < 10; ++i) {
        ASSERT_FALSE(WriteFileReplacing("slot.dat", "slot", 4, UTF_8));
        ASSERT_FALSE(WriteFileReplacing("saveg.dat", "global", 6, UTF_8));
    }
    EXPECT_EQ(counting->listings, 1);
    EXPECT_FALSE(fs::exists(temp.Path() / "slot.dat.orvante-0123456789abcdef.tmp"))
        << "gone at the first write";

    // Another copy of the game killed while it wrote; its file moved the folder's time (a tick
    // of the folder's clock later than this border's last write: one in the same tick would
    // leave the time as it was).
    temp.WriteFile("slot.dat.orvante-fedcba9876543210.tmp", "another copy's");
    fs::last_write_time(temp.Path(), fs::last_write_time(temp.Path()) + std::chrono::seconds(1));
    ASSERT_FALSE(WriteFileReplacing("slot.dat", "slot", 4, UTF_8));
    EXPECT_EQ(counting->listings, 2);
    EXPECT_FALSE(fs::exists(temp.Path() / "slot.dat.orvante-fedcba9876543210.tmp"));
    ASSERT_FALSE(WriteFileReplacing("slot.dat", "slot", 4, UTF_8));
    EXPECT_EQ(counting->listings, 2);
}

// Any thread may write a file: threads that write through one border into one folder at once
// each leave their file whole, and no temporary file stays. Each also looks its file up in
// another letter case, in the listing that the others' writes change meanwhile.
TEST_F(FileHelpers, ThreadsWriteIntoOneFolderAtOnce) {
    constexpr int kThreads = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            const std::string bytes(1000 + t, char('a' + t));
            for (int i = 0; i < 10; ++i) {
                if (WriteFileReplacing("save\\" + std::to_string(t % 2) + ".dat", bytes.data(), bytes.size(),
                                       UTF_8))
                    ++failures;
                if (!GetFileSystem()->FileExists("SAVE\\" + std::to_string(t % 2) + ".DAT", UTF_8))
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.Path() / "save"))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"0.dat", "1.dat"}));
    for (const std::string name : {"0", "1"}) {
        const std::string bytes = temp.ReadFile("save/" + name + ".dat");
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(bytes, std::string(bytes.size(), bytes[0])) << name;
        EXPECT_EQ(bytes.size(), 1000 + size_t(bytes[0] - 'a')) << name;
    }
}

// The machine's files on a small disk: a new file gets the room that the files of its folder
// leave of `size` bytes.
class SmallDiskFileSystem final : public CPosixFileSystem {
public:
    SmallDiskFileSystem(std::string folder, size_t size) : CPosixFileSystem(std::move(folder)), size(size) {}
    std::unique_ptr<IFileStream> CreateNew(const std::string& path, CharsetKind kind) override {
        auto stream = CPosixFileSystem::CreateNew(path, kind);
        if (!stream) return stream;
        size_t used = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(ToNativePath(path, kind)).parent_path()))
            used += entry.is_regular_file() ? size_t(entry.file_size()) : 0;
        return std::make_unique<FullDiskStream>(std::move(stream), used < size ? size - used : 0);
    }

private:
    size_t size;
};

// On a full disk the leftovers of a killed writer hold the room a save needs: they go before
// the write, or every later write of the file would fail.
TEST_F(FileHelpers, LeftoversGoBeforeTheWriteThatNeedsTheirRoom) {
    SetFileSystem(std::make_shared<SmallDiskFileSystem>(temp.Path().string(), 150));
    temp.WriteFile("slot.dat.orvante-0123456789abcdef.tmp", std::string(100, 'x'));
    fs::last_write_time(temp.Path() / "slot.dat.orvante-0123456789abcdef.tmp",
                        fs::file_time_type::clock::now() - std::chrono::minutes(5));
    const std::string save(100, 's');
    ASSERT_FALSE(WriteFileReplacing("slot.dat", save.data(), save.size(), UTF_8));
    EXPECT_EQ(temp.ReadFile("slot.dat"), save);
    EXPECT_FALSE(fs::exists(temp.Path() / "slot.dat.orvante-0123456789abcdef.tmp"));
}

// Any name the file system takes can be saved: where the temporary file's ending would take
// the name past the file system's limit (255 bytes), it follows a copy of the name cut short
// on a character, and what a killed write left under such a name is still cleared. Only those:
// another program's file and the leftover of a shorter name stay.
TEST_F(FileHelpers, ANameTheFileSystemTakesCanBeWritten) {
    std::string utf8Name, sjisName, stem, shorterStem;
    for (int i = 0; i < 76; ++i) {
        utf8Name += "\xE3\x82\xBB"; // セ
        sjisName += "\x83\x5A";
    }
    utf8Name += ".dat";
    sjisName += ".dat";
    ASSERT_EQ(utf8Name.size(), 232u);
    const std::string leftover = utf8Name.substr(0, 75 * 3) + ".orvante-0123456789abcdef.tmp";
    const std::string others[] = {utf8Name.substr(0, 75 * 3) + ".tmp",
                                  utf8Name.substr(0, 74 * 3) + ".orvante-0123456789abcdef.tmp"};
    for (const auto& [folder, name, kind] :
         {std::tuple{"utf8", utf8Name, UTF_8}, std::tuple{"sjis", sjisName, SHIFT_JIS}}) {
        SCOPED_TRACE(folder);
        temp.WriteFile(std::string(folder) + "/" + leftover, "a killed write's");
        for (const auto& other : others)
            temp.WriteFile(std::string(folder) + "/" + other, "another's");
        std::string reason;
        ASSERT_FALSE(WriteFileReplacing(std::string(folder) + "\\" + name, "whole", 5, kind, &reason))
            << reason;
        EXPECT_EQ(temp.ReadFile(std::string(folder) + "/" + utf8Name), "whole");
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(temp.Path() / folder))
            entries.insert(entry.path().filename().string());
        EXPECT_EQ(entries, (std::set<std::string>{utf8Name, others[0], others[1]}));
    }
}

// A name longer than the file system takes is refused in words the player reads.
TEST_F(FileHelpers, ANameTooLongIsRefusedInTheEnginesWords) {
    std::string reason;
    EXPECT_TRUE(WriteFileReplacing(std::string(256, 's') + ".dat", "whole", 5, UTF_8, &reason));
    EXPECT_EQ(reason, "ファイル名が長すぎます");
    EXPECT_TRUE(fs::is_empty(temp.Path())) << "no temporary file stays";
}

TEST_F(FileHelpers, AFolderIsWritableWhenAFileCanBeMadeInIt) {
    temp.WriteFile("game/main.iet", "x");
    EXPECT_TRUE(IsFolderWritable("game", UTF_8));
    EXPECT_TRUE(IsFolderWritable(temp.Path().string(), UTF_8));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp.Path() / "game"))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"main.iet"}) << "the probe leaves nothing";
    EXPECT_FALSE(IsFolderWritable("missing", UTF_8));
    EXPECT_FALSE(IsFolderWritable("game\\main.iet", UTF_8)) << "a file is no folder";
    // No one may make files in /proc, root included.
    EXPECT_FALSE(IsFolderWritable("/proc", UTF_8));
    // A folder without write permission stops everyone but root, who writes anyway: that
    // part is skipped when the tests run as root (CI does).
    fs::permissions(temp.Path() / "game",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    if (geteuid() != 0) EXPECT_FALSE(IsFolderWritable("game", UTF_8));
    fs::permissions(temp.Path() / "game", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FileHelpers, RemoveFileDeletesThroughTheBorder) {
    temp.WriteFile("Gone.txt", "x");
    RemoveFile("gone.TXT", SHIFT_JIS);
    EXPECT_FALSE(fs::exists(temp.Path() / "Gone.txt"));
    RemoveFile("gone.TXT", SHIFT_JIS); // nothing left: no report, no harm
}

TEST_F(FileHelpers, SetCurrentFolderMovesTheBorderNotTheProcess) {
    const fs::path before = fs::current_path();
    temp.WriteFile("sub/inner.txt", "x");
    ASSERT_FALSE(SetCurrentFolder("sub", SHIFT_JIS));
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_TRUE(GetFileSystem()->FileExists("inner.txt", SHIFT_JIS));
}

// Sets the TZ variable for one scope.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneScope() {
        if (saved)
            setenv("TZ", saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> saved;
};

TEST_F(FileHelpers, ModifiedTimeIsTheRealMomentInSummerToo) {
    // Central European time: UTC+1, and UTC+2 in summer.
    TimeZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    struct Case {
        int64_t seconds;
        int hour, isDst;
    };
    // 2021-07-01 10:00:00 UTC and 2021-01-15 10:00:00 UTC.
    for (const Case c : {Case{1625133600, 12, 1}, Case{1610704800, 11, 0}}) {
        temp.WriteFile("save.dat", "x");
        const auto moment = std::chrono::sys_seconds(std::chrono::seconds(c.seconds));
        fs::last_write_time(temp.Path() / "save.dat", std::chrono::file_clock::from_sys(moment));

        std::tm local{};
        EXPECT_EQ(GetFileModifiedTime("SAVE.DAT", &local, SHIFT_JIS), c.seconds);
        EXPECT_EQ(local.tm_hour, c.hour);
        EXPECT_EQ(local.tm_isdst, c.isDst);
        EXPECT_EQ(local.tm_year, 121);
        EXPECT_EQ(GetFileModifiedTime("save.dat", nullptr, SHIFT_JIS), c.seconds);
    }
}

TEST_F(FileHelpers, ModifiedTimeOfWhatCannotBeOpenedIsZero) {
    temp.WriteFile("folder/file", "x");
    std::tm untouched{};
    untouched.tm_year = 77;
    EXPECT_EQ(GetFileModifiedTime("missing.dat", &untouched, SHIFT_JIS), 0);
    EXPECT_EQ(GetFileModifiedTime("folder", &untouched, SHIFT_JIS), 0);
    EXPECT_EQ(untouched.tm_year, 77);
}

TEST(FileHelpersMemory, WorkOverAnyBorder) {
    auto memory = std::make_shared<CMemoryFileSystem>();
    const auto saved = GetFileSystem();
    SetFileSystem(memory);
    EXPECT_FALSE(CreateFileAndFolders("\x95\x5C/slot\\01.dat", nullptr, SHIFT_JIS));
    EXPECT_TRUE(memory->GetFileBytes("\xE8\xA1\xA8/slot/01.dat").has_value());
    EXPECT_FALSE(memory->SetModifiedTime("\xE8\xA1\xA8/slot/01.dat", 1234567890));
    EXPECT_EQ(GetFileModifiedTime("\x95\x5C\\SLOT\\01.dat", nullptr, SHIFT_JIS), 1234567890);
    RemoveFile("\x95\x5C\\slot\\01.dat", SHIFT_JIS);
    EXPECT_FALSE(memory->GetFileBytes("\xE8\xA1\xA8/slot/01.dat").has_value());
    SetFileSystem(saved);
}

TEST(FindFirstOfBytes, FindsTheFirstByteOfTheSet) {
    const std::string text = "a,b;c";
    struct Case {
        size_t start;
        std::string set;
        int64_t expected;
    };
    for (const Case& c :
         {Case{0, ",;", 1}, Case{2, ",;", 3}, Case{4, ",;", -1}, Case{0, "c", 4}, Case{0, "", -1},
          Case{5, "c", -1}, Case{99, "a", -1}, Case{0, std::string("\0", 1), -1}}) {
        EXPECT_EQ(FindFirstOfBytes(text.data(), text.size(), c.start, c.set.data(), c.set.size()), c.expected)
            << "start " << c.start << " set '" << c.set << "'";
    }
    // A zero byte is a byte like any other, and the length bounds the search.
    const std::string withZero("ab\0cd", 5);
    EXPECT_EQ(FindFirstOfBytes(withZero.data(), withZero.size(), 0, "\0d", 2), 2);
    EXPECT_EQ(FindFirstOfBytes(withZero.data(), 2, 0, "c", 1), -1);
    EXPECT_EQ(FindFirstOfBytes(nullptr, 0, 0, "c", 1), -1);
}

} // namespace
