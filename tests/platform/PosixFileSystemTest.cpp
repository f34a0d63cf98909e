#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/posix/PosixFileSystem.h"
#include "support/StreamBytes.h"
#include "support/TempDir.h"
#include "support/WaitingFifo.h"

namespace fs = std::filesystem;

namespace {

// "表" and "ソ" in Shift_JIS (second byte 0x5C, the backslash) and in UTF-8.
const std::string kSjisHyou = "\x95\x5C";
const std::string kSjisSo = "\x83\x5C";
const std::string kUtf8Hyou = "\xE8\xA1\xA8";
const std::string kUtf8So = "\xE3\x82\xBD";

// The bytes of an engine path read through border, or "(none)".
std::string ReadThrough(IFileSystem& border, const std::string& name) {
    auto stream = border.OpenRead(name, SHIFT_JIS);
    return stream ? ReadAll(*stream) : std::string("(none)");
}

bool WriteThrough(IFileSystem& border, const std::string& name, const std::string& bytes) {
    auto stream = border.CreateWrite(name, SHIFT_JIS);
    return stream == nullptr || stream->Write(bytes.data(), bytes.size()) != bytes.size();
}

class PosixFileSystem : public ::testing::Test {
protected:
    PosixFileSystem() : border(temp.Path().string()) {}

    TempDir temp;
    CPosixFileSystem border;
};

TEST_F(PosixFileSystem, BackslashesSeparateFolders) {
    temp.WriteFile("data/image/bg.png", "png");
    auto stream = border.OpenRead("data\\image\\bg.png", SHIFT_JIS);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "png");
    EXPECT_TRUE(border.FileExists("data\\image/bg.png", SHIFT_JIS));
    EXPECT_TRUE(border.FolderExists("data\\image\\", SHIFT_JIS));
    EXPECT_EQ(border.ToNativePath(".\\data\\..\\data\\image\\bg.png", SHIFT_JIS), temp / "data/image/bg.png");
    // An absolute engine path works too.
    EXPECT_TRUE(border.FileExists(temp / "data\\image\\bg.png", SHIFT_JIS));
}

TEST_F(PosixFileSystem, FindsFilesAndFoldersWhateverTheirLetterCase) {
    temp.WriteFile("Data/Image/BG.png", "png");
    const std::string asked = "DATA\\image\\bg.PNG";
    auto stream = border.OpenRead(asked, SHIFT_JIS);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "png");
    EXPECT_TRUE(border.FileExists(asked, SHIFT_JIS));
    EXPECT_FALSE(border.FolderExists(asked, SHIFT_JIS));
    EXPECT_TRUE(border.FolderExists("data\\IMAGE", SHIFT_JIS));
    EXPECT_FALSE(border.FileExists("data\\IMAGE", SHIFT_JIS));
    EXPECT_EQ(border.ToNativePath(asked, SHIFT_JIS), temp / "Data/Image/BG.png");
    int64_t seconds = 0;
    EXPECT_FALSE(border.GetModifiedTime(asked, SHIFT_JIS, seconds));
    EXPECT_GT(seconds, 0);
    std::vector<std::string> names;
    EXPECT_FALSE(border.ListFolder("DATA\\IMAGE", SHIFT_JIS, names));
    EXPECT_EQ(names, std::vector<std::string>{"BG.png"});

    // Writing goes into the existing folders, and onto the existing file, as on the game's
    // own file system; no second "DATA" folder appears.
    auto out = border.CreateWrite("data\\image\\BG.PNG", SHIFT_JIS);
    ASSERT_NE(out, nullptr);
    out.reset();
    EXPECT_FALSE(border.CreateFolder("DATA\\new", SHIFT_JIS));
    EXPECT_TRUE(fs::is_directory(temp.Path() / "Data/new"));
    EXPECT_TRUE(border.CreateFolder("data", SHIFT_JIS)); // exists already
    std::vector<std::string> top;
    EXPECT_FALSE(border.ListFolder(temp.Path().string(), UTF_8, top));
    EXPECT_EQ(top, std::vector<std::string>{"Data"});
    EXPECT_EQ(temp.ReadFile("Data/Image/BG.png"), "");

    EXPECT_FALSE(border.RemoveFile(asked, SHIFT_JIS));
    EXPECT_FALSE(fs::exists(temp.Path() / "Data/Image/BG.png"));
    EXPECT_TRUE(border.RemoveFile(asked, SHIFT_JIS));
}

TEST_F(PosixFileSystem, ExactNameWinsAndOtherwiseTheFirstInByteOrder) {
    temp.WriteFile("x.txt", "lower");
    temp.WriteFile("X.txt", "upper");
    temp.WriteFile("x.TXT", "mixed");
    auto read = [&](const std::string& name) {
        auto stream = border.OpenRead(name, UTF_8);
        return stream ? ReadAll(*stream) : std::string("(none)");
    };
    EXPECT_EQ(read("x.txt"), "lower");
    EXPECT_EQ(read("x.TXT"), "mixed");
    EXPECT_EQ(read("X.TXT"), "upper"); // "X.txt" sorts before "x.TXT" and "x.txt"
    EXPECT_EQ(read("y.txt"), "(none)");
}

TEST_F(PosixFileSystem, ShiftJisNamesAreUtf8OnDisk) {
    ASSERT_FALSE(border.CreateFolder(kSjisHyou, SHIFT_JIS));
    auto out = border.CreateWrite(kSjisHyou + "\\" + kSjisSo + ".txt", SHIFT_JIS);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Write("sjis", 4), 4u);
    out.reset();
    EXPECT_EQ(temp.ReadFile(kUtf8Hyou + "/" + kUtf8So + ".txt"), "sjis");

    std::vector<std::string> names;
    EXPECT_FALSE(border.ListFolder(kSjisHyou, SHIFT_JIS, names));
    EXPECT_EQ(names, std::vector<std::string>{kSjisSo + ".txt"});
    EXPECT_FALSE(border.ListFolder(kUtf8Hyou, UTF_8, names));
    EXPECT_EQ(names, std::vector<std::string>{kUtf8So + ".txt"});
    EXPECT_TRUE(border.FileExists(kUtf8Hyou + "/" + kUtf8So + ".txt", UTF_8));
    EXPECT_FALSE(border.FileExists(kUtf8Hyou + "/" + kUtf8So + ".txt", SHIFT_JIS));
    EXPECT_EQ(border.ToNativePath(kSjisHyou + "\\" + kSjisSo + ".txt", SHIFT_JIS),
              temp / (kUtf8Hyou + "/" + kUtf8So + ".txt"));
}

TEST_F(PosixFileSystem, CurrentFolderMovesWithoutChangingTheProcess) {
    const fs::path processFolder = fs::current_path();
    temp.WriteFile("game/save/slot.dat", "slot");
    temp.WriteFile("game/top.dat", "top");

    EXPECT_FALSE(border.SetCurrentFolder("GAME\\save", SHIFT_JIS));
    EXPECT_EQ(fs::current_path(), processFolder);
    EXPECT_EQ(border.GetCurrentFolder(UTF_8), temp / "game/save");
    EXPECT_TRUE(border.FileExists("slot.dat", SHIFT_JIS));
    EXPECT_TRUE(border.FileExists("..\\top.dat", SHIFT_JIS));

    // A missing folder or a file leaves the current folder where it was.
    EXPECT_TRUE(border.SetCurrentFolder("nowhere", SHIFT_JIS));
    EXPECT_TRUE(border.SetCurrentFolder("slot.dat", SHIFT_JIS));
    EXPECT_TRUE(border.SetCurrentFolder("", SHIFT_JIS));
    EXPECT_EQ(border.GetCurrentFolder(UTF_8), temp / "game/save");

    // Relative paths made while other threads read resolve against one folder or the other.
    std::thread mover([&] {
        for (int i = 0; i < 200; ++i)
            EXPECT_FALSE(border.SetCurrentFolder(temp / (i % 2 ? "game" : "game/save"), UTF_8));
    });
    for (int i = 0; i < 200; ++i) {
        const std::string folder = border.GetCurrentFolder(UTF_8);
        EXPECT_TRUE(folder == temp / "game" || folder == temp / "game/save") << folder;
    }
    mover.join();

    CPosixFileSystem processBorder;
    EXPECT_EQ(processBorder.GetCurrentFolder(UTF_8), processFolder.string());
}

TEST_F(PosixFileSystem, StreamsReadWriteAndSeek) {
    auto out = border.CreateWrite("bytes.bin", UTF_8);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Write("0123456789", 10), 10u);
    EXPECT_FALSE(out->Seek(2, 0));
    EXPECT_EQ(out->Write("ab", 2), 2u);
    EXPECT_EQ(out->Tell(), 4);
    EXPECT_FALSE(out->Flush());
    EXPECT_EQ(out->Read(nullptr, 0), 0u);
    out.reset();

    auto in = border.OpenRead("bytes.bin", UTF_8);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->Write("x", 1), 0u);
    EXPECT_FALSE(in->Seek(-3, 2));
    EXPECT_EQ(in->Tell(), 7);
    EXPECT_EQ(ReadAll(*in), "789");
    EXPECT_FALSE(in->Seek(-2, 1));
    EXPECT_EQ(ReadAll(*in), "89");
    EXPECT_TRUE(in->Seek(-1, 0));
    EXPECT_TRUE(in->Seek(0, 7));
    EXPECT_FALSE(in->Seek(0, 0));
    EXPECT_EQ(ReadAll(*in), "01ab456789");
}

// Every file the engine reads comes through OpenRead: a FIFO (whose open would wait for a
// writer), a link to one and a device are refused at once, as a missing file is, found in any
// letter case; a regular file behind a link still reads.
TEST_F(PosixFileSystem, OpenReadTakesRegularFilesAloneAndNeverWaits) {
    temp.WriteFile("real.txt", "bytes");
    fs::create_symlink("real.txt", temp.Path() / "link.txt");
    const CWaitingFifo fifo(temp.Path() / "fifo.txt");
    ASSERT_TRUE(fifo.Made());
    fs::create_symlink("fifo.txt", temp.Path() / "to-fifo.txt");
    const auto start = std::chrono::steady_clock::now();
    for (const char* name : {"fifo.txt", "FIFO.TXT", "to-fifo.txt", "/dev/null"}) {
        auto stream = border.OpenRead(name, UTF_8);
        EXPECT_EQ(stream, nullptr) << name << " opened, and read \"" << (stream ? ReadAll(*stream) : "")
                                   << "\"";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    auto stream = border.OpenRead("link.txt", UTF_8);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadAll(*stream), "bytes");
}

TEST_F(PosixFileSystem, RejectsWhatIsNoFile) {
    temp.WriteFile("folder/file.txt", "x");
    EXPECT_EQ(border.OpenRead("folder", UTF_8), nullptr);
    EXPECT_EQ(border.OpenRead("folder\\file.txt\\", UTF_8), nullptr);
    EXPECT_EQ(border.OpenRead("", UTF_8), nullptr);
    EXPECT_EQ(border.OpenRead(std::string("folder\\file.txt\0.png", 20), UTF_8), nullptr);
    EXPECT_EQ(border.CreateWrite("folder", UTF_8), nullptr);
    EXPECT_EQ(border.CreateWrite("missing\\file.txt", UTF_8), nullptr);
    EXPECT_EQ(border.CreateWrite("newfolder\\", UTF_8), nullptr);
    EXPECT_TRUE(border.CreateFolder("missing\\inner", UTF_8));
    EXPECT_TRUE(border.RemoveFile("folder", UTF_8));
    int64_t seconds = 0;
    EXPECT_TRUE(border.GetModifiedTime("folder", UTF_8, seconds));
    std::vector<std::string> names{"kept"};
    EXPECT_TRUE(border.ListFolder("folder\\file.txt", UTF_8, names));
    EXPECT_TRUE(border.ListFolder("nowhere", UTF_8, names));
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    EXPECT_TRUE(fs::is_directory(temp.Path() / "folder"));
}

TEST_F(PosixFileSystem, RenameReplacesTheTarget) {
    temp.WriteFile("save/Slot.tmp", "new");
    temp.WriteFile("save/Slot.dat", "old");
    EXPECT_FALSE(border.RenameFile("SAVE\\slot.tmp", "save\\SLOT.DAT", SHIFT_JIS));
    EXPECT_EQ(temp.ReadFile("save/Slot.dat"), "new");
    EXPECT_FALSE(fs::exists(temp.Path() / "save/Slot.tmp"));
    EXPECT_TRUE(border.RenameFile("save\\slot.tmp", "save\\other.dat", SHIFT_JIS));
    EXPECT_TRUE(border.RenameFile("save", "moved", SHIFT_JIS));
}

// Of two writers asking for one new name exactly one gets it, whatever the letter case of its
// folders. The name itself is taken as written: finding it in another letter case would read
// the whole folder at every write.
TEST_F(PosixFileSystem, CreateNewNeverOpensWhatIsThere) {
    temp.WriteFile("save/Slot.tmp", "another writer's");
    for (const char* taken : {"save\\Slot.tmp", "SAVE\\Slot.tmp", "save"})
        EXPECT_EQ(border.CreateNew(taken, SHIFT_JIS), nullptr) << taken;
    EXPECT_EQ(temp.ReadFile("save/Slot.tmp"), "another writer's");
    auto other = border.CreateNew("SAVE\\slot.TMP", SHIFT_JIS);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Write("other", 5), 5u);
    EXPECT_FALSE(other->Flush());
    EXPECT_EQ(temp.ReadFile("save/slot.TMP"), "other");
    EXPECT_EQ(temp.ReadFile("save/Slot.tmp"), "another writer's");
    auto stream = border.CreateNew("save\\" + kSjisHyou + ".tmp", SHIFT_JIS);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Write("mine", 4), 4u);
    EXPECT_FALSE(stream->Flush());
    EXPECT_EQ(temp.ReadFile("save/" + kUtf8Hyou + ".tmp"), "mine");
    EXPECT_EQ(border.CreateNew("save\\" + kSjisHyou + ".tmp", SHIFT_JIS), nullptr);
    EXPECT_EQ(border.CreateNew("missing\\x.tmp", SHIFT_JIS), nullptr) << "the folder must exist";
}

// A file that a killed writer left is removed by the name CreateNew gave it: looking for it in
// another letter case would read the whole folder.
TEST_F(PosixFileSystem, RemoveAbandonedTakesTheNameAsWritten) {
    temp.WriteFile("Save/slot.tmp", "left by a killed writer");
    EXPECT_TRUE(border.RemoveAbandoned("Save\\SLOT.TMP", SHIFT_JIS)) << "another spelling names nothing";
    EXPECT_TRUE(fs::exists(temp.Path() / "Save/slot.tmp"));
    EXPECT_FALSE(border.RemoveAbandoned("SAVE\\slot.tmp", SHIFT_JIS));
    EXPECT_FALSE(fs::exists(temp.Path() / "Save/slot.tmp"));
}

TEST_F(PosixFileSystem, RenameNoReplaceKeepsAnExistingTarget) {
    temp.WriteFile("save/saveg.dat", "damaged");
    temp.WriteFile("save/saveg.dat.bad", "damaged earlier");
    EXPECT_TRUE(border.RenameFileNoReplace("save\\saveg.dat", "save\\SAVEG.DAT.BAD", SHIFT_JIS));
    EXPECT_EQ(temp.ReadFile("save/saveg.dat.bad"), "damaged earlier");
    EXPECT_EQ(temp.ReadFile("save/saveg.dat"), "damaged");
    EXPECT_FALSE(border.RenameFileNoReplace("save\\saveg.dat", "save\\saveg.dat.bad.1", SHIFT_JIS));
    EXPECT_EQ(temp.ReadFile("save/saveg.dat.bad.1"), "damaged");
    EXPECT_FALSE(fs::exists(temp.Path() / "save/saveg.dat"));
    EXPECT_TRUE(border.RenameFileNoReplace("save\\saveg.dat", "save\\saveg.dat.bad.2", SHIFT_JIS));
    EXPECT_TRUE(border.RenameFileNoReplace("save", "moved", SHIFT_JIS)) << "folders are not files";
}

// A write that the system refuses says why in the words of the engine's other reasons, which a
// player reads in the log and in the line of a save lost at exit.
TEST_F(PosixFileSystem, AWriteTheSystemRefusesSaysWhyInThePlayersWords) {
    fs::create_directory_symlink("loop", temp.Path() / "loop");
    const std::string tooLong = std::string(256, 's') + ".dat";
    std::string target;
    const struct {
        const char* what;
        std::function<bool()> fails;
        const char* reason;
    } cases[] = {
        {"a new file", [&] { return border.CreateNew(tooLong, UTF_8) == nullptr; }, "ファイル名が長すぎます"},
        {"where a write goes", [&] { return border.ReplacementTarget(tooLong, UTF_8, target); },
         "ファイル名が長すぎます"},
        {"where a write goes, past a loop of links",
         [&] { return border.ReplacementTarget("loop\\slot.dat", UTF_8, target); },
         "リンクが循環しているか、たどる数が多すぎます"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.fails()) << c.what;
        EXPECT_EQ(border.LastWriteFailure(), c.reason) << c.what;
    }
}

// What a name holds, told without waiting on it: a FIFO is never opened (its open would wait for
// a writer), and a file that this user may not read says so. Root reads any file, so a child
// process looks at that one as nobody.
TEST_F(PosixFileSystem, ExamineFileTellsWhatANameHoldsWithoutWaiting) {
    using Kind = FileTrouble::Kind;
    temp.WriteFile("Pack.pfs", "pf6");
    fs::create_directory(temp.Path() / "folder.pfs");
    fs::create_symlink("lost.pfs", temp.Path() / "dangling.pfs");
    fs::create_symlink("loop.pfs", temp.Path() / "loop.pfs");
    fs::create_symlink("Pack.pfs", temp.Path() / "link.pfs");
    ASSERT_EQ(mkfifo((temp / "fifo.pfs").c_str(), 0644), 0) << std::strerror(errno);
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"pack.pfs", Kind::NONE},
        {"link.pfs", Kind::NONE},
        {"missing.pfs", Kind::MISSING},
        {"folder.pfs", Kind::FOLDER},
        {"dangling.pfs", Kind::BROKEN_LINK},
        {"loop.pfs", Kind::BROKEN_LINK},
        {"fifo.pfs", Kind::SPECIAL},
        {"folder.pfs\\", Kind::FOLDER},
    };
    for (const auto& c : cases)
        EXPECT_EQ(border.ExamineFile(c.name, UTF_8).kind, c.kind) << c.name;

    temp.WriteFile("secret.pfs", "pf6");
    ASSERT_EQ(chmod((temp / "secret.pfs").c_str(), 0), 0);
    fs::permissions(temp.Path(), fs::perms::others_exec, fs::perm_options::add);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        _exit(border.ExamineFile("secret.pfs", UTF_8).kind == Kind::NO_PERMISSION ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a file nobody may read, status " << status;
}

// The reason a failed open gives, in the player's words where the player can act on it.
TEST(PosixFileTrouble, AFailedOpenSaysWhyInThePlayersWords) {
    using Kind = FileTrouble::Kind;
    const struct {
        int error;
        Kind kind;
        std::string reason;
        std::string reasonInEnglish;
    } cases[] = {
        {EACCES, Kind::NO_PERMISSION, "", ""},
        {EPERM, Kind::NO_PERMISSION, "", ""},
        {EIO, Kind::UNREADABLE, "ディスクから読み込めません", "the disk could not be read"},
        {EMFILE, Kind::UNREADABLE, "開いているファイルが多すぎます", "too many files are open"},
        {ENXIO, Kind::UNREADABLE, std::strerror(ENXIO), std::strerror(ENXIO)},
    };
    for (const auto& c : cases) {
        const FileTrouble trouble = TroubleOfOpenError(c.error);
        EXPECT_EQ(trouble.kind, c.kind) << c.error;
        EXPECT_EQ(trouble.reason, c.reason) << c.error;
        EXPECT_EQ(trouble.reasonInEnglish, c.reasonInEnglish) << c.error;
    }
}

TEST_F(PosixFileSystem, SyncFolderNeedsAFolderThatIsThere) {
    temp.WriteFile("Save/a.dat", "x");
    EXPECT_FALSE(border.SyncFolder("save", SHIFT_JIS));
    EXPECT_FALSE(border.SyncFolder(".", SHIFT_JIS));
    EXPECT_TRUE(border.SyncFolder("missing", SHIFT_JIS));
}

// Listings are kept until forgotten here, so a change the border fails to forget shows as a
// stale answer every time rather than only within one tick of the folder's clock.
TEST(PosixFileSystemListings, TheBordersOwnChangesAreSeenInRememberedFolders) {
    using Change = std::function<bool(IFileSystem&)>;
    struct Case {
        const char* what;
        Change change;
        std::vector<std::pair<std::string, std::string>> reads; // name, bytes or "(none)"
    } cases[] = {
        {"a new file",
         [](IFileSystem& b) { return WriteThrough(b, "save\\New.dat", "new"); },
         {{"SAVE\\NEW.DAT", "new"}}},
        {"a removed file",
         [](IFileSystem& b) { return b.RemoveFile("Save\\Slot.dat", SHIFT_JIS); },
         {{"SAVE\\SLOT.DAT", "second"}, {"save\\other.dat", "other"}}},
        {"a removed file without a twin",
         [](IFileSystem& b) { return b.RemoveFile("save\\OTHER.DAT", SHIFT_JIS); },
         {{"SAVE\\other.DAT", "(none)"}, {"save\\slot.dat", "first"}}},
        {"a renamed file",
         [](IFileSystem& b) { return b.RenameFile("Save\\Slot.dat", "save\\Moved.dat", SHIFT_JIS); },
         {{"SAVE\\SLOT.DAT", "second"}, {"save\\MOVED.DAT", "first"}}},
        {"a file renamed into another folder",
         [](IFileSystem& b) { return b.RenameFile("save\\OTHER.DAT", "BACKUP\\Other.dat", SHIFT_JIS); },
         {{"save\\other.dat", "(none)"}, {"backup\\OTHER.DAT", "other"}}},
        {"a new folder",
         [](IFileSystem& b) {
             return b.CreateFolder("save\\Sub", SHIFT_JIS) || WriteThrough(b, "SAVE\\SUB\\In.txt", "in");
         },
         {{"save\\sub\\IN.TXT", "in"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        temp.WriteFile("Save/Slot.dat", "first");
        temp.WriteFile("Save/slot.DAT", "second");
        temp.WriteFile("Save/Other.dat", "other");
        temp.WriteFile("Backup/Keep.dat", "keep");
        CPosixFileSystem border(temp.Path().string(), CPosixFileSystem::ListingPolicy::KeepUntilForgotten);
        // Misses as written read and remember the listings of the top folder and both others.
        ASSERT_EQ(ReadThrough(border, "SAVE\\SLOT.DAT"), "first");
        ASSERT_EQ(ReadThrough(border, "backup\\new.dat"), "(none)");
        ASSERT_EQ(ReadThrough(border, "save\\new.dat"), "(none)");
        ASSERT_FALSE(c.change(border));
        for (const auto& [name, bytes] : c.reads)
            EXPECT_EQ(ReadThrough(border, name), bytes) << name;
    }
}

TEST(PosixFileSystemListings, OtherProgramsChangesAreSeenAfterDropCaches) {
    TempDir temp;
    temp.WriteFile("Data/Old.txt", "old");
    CPosixFileSystem border(temp.Path().string(), CPosixFileSystem::ListingPolicy::KeepUntilForgotten);
    EXPECT_EQ(ReadThrough(border, "data\\old.txt"), "old");
    temp.WriteFile("Data/Late.txt", "late");
    EXPECT_EQ(ReadThrough(border, "data\\late.txt"), "(none)") << "the remembered listing stands";
    EXPECT_EQ(ReadThrough(border, "Data\\Late.txt"), "late") << "a name as written is always looked up";
    border.DropCaches();
    EXPECT_EQ(ReadThrough(border, "data\\late.txt"), "late");
}

// The default border trusts a remembered listing only while its folder is unchanged.
TEST(PosixFileSystemListings, OtherProgramsChangesAreSeenWhenTheFolderIsChecked) {
    TempDir temp;
    temp.WriteFile("Data/Old.txt", "old");
    temp.WriteFile("Data/Gone.txt", "gone");
    CPosixFileSystem border(temp.Path().string());
    // Past the settling time, a listing is reused for as long as the folder stays as it was.
    std::this_thread::sleep_for(std::chrono::nanoseconds(2 * CFolderListings::kSettleNanoseconds));
    EXPECT_EQ(ReadThrough(border, "data\\old.txt"), "old");
    EXPECT_EQ(ReadThrough(border, "data\\late.txt"), "(none)");
    temp.WriteFile("Data/Late.txt", "late");
    fs::remove(temp.Path() / "Data/Gone.txt");
    temp.WriteFile("Data/gone.TXT", "again");
    EXPECT_EQ(ReadThrough(border, "DATA\\LATE.TXT"), "late");
    EXPECT_EQ(ReadThrough(border, "data\\GONE.txt"), "again");
}

// Whether the kernel reports every change of the folder, so that its listings are watched.
bool Watchable(const fs::path& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool watchable = fd >= 0 && CFolderWatches::SeesEveryChange(fd);
    if (fd >= 0) close(fd);
    return watchable;
}
constexpr const char* kNotWatchable =
    "the temporary folder's file system (TMPDIR chooses) may change from elsewhere: its listings "
    "are checked by the folder's times instead";

// Makes an empty file as another program would: one call, with no look at the folder.
void MakeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

// The real border, counting the folders it reads for the letter-case-blind lookup.
class FolderReadCountingFileSystem final : public CPosixFileSystem {
public:
    explicit FolderReadCountingFileSystem(std::string folder) : CPosixFileSystem(std::move(folder)) {}
    bool ReadFolder(int folder, std::vector<std::string>& names) override {
        ++reads;
        return CPosixFileSystem::ReadFolder(folder, names);
    }
    std::atomic<int> reads{0};
};

// Reading a folder of many files (the save folder is the game folder by default) costs more
// than a save, so the border keeps a remembered listing current with its own changes: a game
// that saves and then asks for a name that is not there reads the folder once, not after
// every save. Another hand's change is still seen, as the kernel reports it.
TEST(PosixFileSystemListings, TheBordersOwnChangesCostNoReadingOfTheFolder) {
    TempDir temp;
    if (!Watchable(temp.Path())) GTEST_SKIP() << kNotWatchable;
    temp.WriteFile("Slot.dat", "first");
    temp.WriteFile("slot.DAT", "second");
    temp.WriteFile("Other.dat", "other");
    temp.WriteFile("Left.tmp", "left");
    temp.WriteFile("left.TMP", "a twin");
    fs::create_symlink("Target.dat", temp.Path() / "Link.dat");
    auto border = std::make_shared<FolderReadCountingFileSystem>(temp.Path().string());
    ASSERT_EQ(ReadThrough(*border, "missing.dat"), "(none)");
    ASSERT_EQ(border->reads, 1);

    using Change = std::function<bool(IFileSystem&)>;
    const struct {
        const char* what;
        Change change;
        std::vector<std::pair<std::string, std::string>> reads; // name, bytes or "(none)"
    } changes[] = {
        {"a file made",
         [](IFileSystem& b) { return WriteThrough(b, "New.dat", "new"); },
         {{"NEW.DAT", "new"}}},
        {"a file made new",
         [](IFileSystem& b) { return b.CreateNew("Fresh.dat", SHIFT_JIS) == nullptr; },
         {{"fresh.DAT", ""}}},
        {"a file removed",
         [](IFileSystem& b) { return b.RemoveFile("Slot.dat", SHIFT_JIS); },
         {{"SLOT.DAT", "second"}}},
        {"a file renamed",
         [](IFileSystem& b) { return b.RenameFile("other.DAT", "Moved.dat", SHIFT_JIS); },
         {{"OTHER.DAT", "(none)"}, {"moved.DAT", "other"}}},
        {"a file renamed where none is",
         [](IFileSystem& b) { return b.RenameFileNoReplace("moved.dat", "Kept.dat", SHIFT_JIS); },
         {{"MOVED.DAT", "(none)"}, {"kept.DAT", "other"}}},
        {"an abandoned file removed",
         [](IFileSystem& b) { return b.RemoveAbandoned("Left.tmp", SHIFT_JIS); },
         {{"LEFT.TMP", "a twin"}}},
        {"a folder made",
         [](IFileSystem& b) {
             return b.CreateFolder("Sub", SHIFT_JIS) || WriteThrough(b, "SUB\\In.txt", "in");
         },
         {{"sub\\IN.TXT", "in"}}},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.change(*border));
        for (const auto& [name, bytes] : c.reads)
            EXPECT_EQ(ReadThrough(*border, name), bytes) << name;
        EXPECT_EQ(ReadThrough(*border, "missing.dat"), "(none)");
    }
    // The top folder is not read again; the new one is read once, at its first lookup: another
    // program may have put a file in it between its making and the border's look.
    EXPECT_EQ(border->reads, 2);

    // A file made through a link may have any name: the folder is read again to find it.
    ASSERT_FALSE(WriteThrough(*border, "Link.dat", "linked"));
    EXPECT_EQ(ReadThrough(*border, "TARGET.DAT"), "linked");
    EXPECT_EQ(border->reads, 3);

    // Another program's file, in the same tick of the folder's clock as the border's last
    // change or not: the kernel's report of it is taken in, with no reading.
    temp.WriteFile("Late.dat", "late");
    EXPECT_EQ(ReadThrough(*border, "LATE.DAT"), "late");
    EXPECT_EQ(border->reads, 3);
}

// Another program may change the folder while the border changes it, a moment before the
// border's own change or after it, and the border's looks before and after its change then
// show the two as one: the folder's times tick a few milliseconds at a time. The kernel
// reports each change apart, so the next lookup sees the other program's at once.
TEST(PosixFileSystemListings, AnotherProgramsChangeAmidTheBordersOwnIsSeenAtOnce) {
    using Change = std::function<void(const std::string& folder)>;
    const struct {
        const char* what;
        Change change;
        std::vector<std::pair<std::string, std::string>> finds; // wanted, found or "(none)"
    } changes[] = {
        {"a file made", [](const std::string& f) { MakeFile(f + "/flag.txt"); }, {{"FLAG.TXT", "flag.txt"}}},
        {"a file removed",
         [](const std::string& f) { ASSERT_EQ(unlink((f + "/Gone.txt").c_str()), 0); },
         {{"gone.txt", "(none)"}}},
        {"a file renamed",
         [](const std::string& f) {
             ASSERT_EQ(rename((f + "/Old.txt").c_str(), (f + "/moved.txt").c_str()), 0);
         },
         {{"OLD.TXT", "(none)"}, {"MOVED.TXT", "moved.txt"}}},
        // Reported as each name renamed away and then to: both names stay.
        {"two files exchanged",
         [](const std::string& f) {
             ASSERT_EQ(renameat2(AT_FDCWD, (f + "/Old.txt").c_str(), AT_FDCWD, (f + "/Keep.txt").c_str(),
                                 RENAME_EXCHANGE),
                       0);
         },
         {{"OLD.TXT", "Old.txt"}, {"KEEP.TXT", "Keep.txt"}}},
    };
    struct Case {
        std::string what;
        const Change* change;
        const std::vector<std::pair<std::string, std::string>>* finds;
        bool beforeTheBorders;
        std::unique_ptr<TempDir> temp;
    };
    std::vector<Case> cases;
    for (const bool beforeTheBorders : {true, false})
        for (const auto& c : changes) {
            auto temp = std::make_unique<TempDir>();
            for (const char* name : {"Gone.txt", "Old.txt", "Keep.txt"})
                temp->WriteFile(name, name);
            cases.push_back({std::string(c.what) + (beforeTheBorders ? ", before" : ", after") +
                                 " the border's own change",
                             &c.change, &c.finds, beforeTheBorders, std::move(temp)});
        }
    if (!Watchable(cases.front().temp->Path())) GTEST_SKIP() << kNotWatchable;
    // Read well after the folders' last changes, so that their times alone would be trusted.
    std::this_thread::sleep_for(std::chrono::nanoseconds(2 * CFolderListings::kSettleNanoseconds));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.temp->Path().string();
        CFolderListings listings;
        ASSERT_NE(listings.Get(folder), nullptr);
        const auto before = listings.Look(folder);
        if (c.beforeTheBorders) (*c.change)(folder);
        MakeFile(folder + "/own.dat");
        if (!c.beforeTheBorders) (*c.change)(folder);
        listings.Changed(folder, before, {{"own.dat", true}});

        const auto listing = listings.Get(folder);
        ASSERT_NE(listing, nullptr);
        EXPECT_EQ(listing->Find("OWN.DAT").value_or("(none)"), "own.dat");
        for (const auto& [wanted, found] : *c.finds)
            EXPECT_EQ(listing->Find(wanted).value_or("(none)"), found) << wanted;
    }
}

// Where the kernel cannot report every change, the folder's times tell, and another program's
// change in the same tick as the border's own (or between its looks before and after) leaves
// them as the border's alone. Such a listing is read again once that tick is well past, even
// while the border keeps changing the folder, as a game that saves every few milliseconds does.
TEST(PosixFileSystemListings, AListingTheBordersOwnChangesLeftIsConfirmedOnceTheirTickIsPast) {
    TempDir temp;
    temp.WriteFile("Old.txt", "old");
    const std::string folder = temp.Path().string();
    CFolderListings listings(CFolderListings::Policy::CheckFolderTimes);
    std::this_thread::sleep_for(std::chrono::nanoseconds(2 * CFolderListings::kSettleNanoseconds));
    ASSERT_NE(listings.Get(folder), nullptr);
    const auto before = listings.Look(folder);
    MakeFile(folder + "/flag.txt"); // another program's
    MakeFile(folder + "/own.dat");
    listings.Changed(folder, before, {{"own.dat", true}});
    const auto hidden = std::chrono::steady_clock::now();
    for (bool present = false; std::chrono::steady_clock::now() - hidden <
                               std::chrono::nanoseconds(2 * CFolderListings::kSettleNanoseconds);
         present = !present) {
        const auto look = listings.Look(folder);
        if (present)
            MakeFile(folder + "/own.dat");
        else
            ASSERT_EQ(unlink((folder + "/own.dat").c_str()), 0);
        listings.Changed(folder, look, {{"own.dat", present}});
        ASSERT_NE(listings.Get(folder), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto listing = listings.Get(folder);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->Find("FLAG.TXT").value_or("(none)"), "flag.txt");
}

// Another program may remove a folder and make it again while the border changes it. The
// border's look after its change then finds another folder whose times tell nothing of the
// remembered listing, so that listing is dropped, not edited, and the folder made again is
// read at the next lookup, whether the border's file went into the old folder or the new.
TEST(PosixFileSystemListings, AFolderMadeAgainWhileTheBorderChangesItIsReadAgain) {
    const struct {
        const char* what;
        bool writtenBeforeRemoval;
        const char* written; // what a lookup of the border's file finds then
        bool heldOpen;       // so that the folder made again gets another inode number
    } cases[] = {
        {"the border's file in the folder made again", false, "new.dat", true},
        {"the border's file removed with the old folder", true, "(none)", true},
        // ext4 gives the folder made again the inode number of the one just removed.
        {"the folder made again under the same inode number", false, "new.dat", false},
    };
    bool numberGivenBack = true;
    for (const auto policy :
         {CFolderListings::Policy::CheckFolder, CFolderListings::Policy::CheckFolderTimes})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) +
                         (policy == CFolderListings::Policy::CheckFolder ? "" : ", checked by times"));
            TempDir temp;
            const std::string folder = temp / "Save";
            ASSERT_TRUE(fs::create_directory(folder));
            int reads = 0;
            CFolderListings listings(policy, [&reads](int opened, std::vector<std::string>& names) {
                ++reads;
                return ReadFolderNames(opened, names);
            });
            listings.Made(folder);

            const auto before = listings.Look(folder);
            ASSERT_TRUE(before);
            // Held open, the removed folder keeps its inode, so the one made again has another.
            const int removed = c.heldOpen ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -2;
            ASSERT_NE(removed, -1);
            // The folder made again is made in a later tick of the file system's clock.
            if (!c.heldOpen) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (c.writtenBeforeRemoval) temp.WriteFile("Save/new.dat", "new");
            fs::remove_all(folder);
            temp.WriteFile("Save/SAVE.DAT", "theirs");
            if (!c.writtenBeforeRemoval) temp.WriteFile("Save/new.dat", "new");
            listings.Changed(folder, before, {{"new.dat", true}});
            // The border's next save, into the folder as it now is.
            const auto next = listings.Look(folder);
            ASSERT_TRUE(next);
            if (!c.heldOpen && next->inode != before->inode) numberGivenBack = false;
            temp.WriteFile("Save/next.dat", "next");
            listings.Changed(folder, next, {{"next.dat", true}});

            const auto listing = listings.Get(folder);
            if (removed >= 0) close(removed);
            ASSERT_NE(listing, nullptr);
            EXPECT_EQ(listing->Find("save.dat").value_or("(none)"), "SAVE.DAT");
            EXPECT_EQ(listing->Find("NEW.DAT").value_or("(none)"), c.written);
            EXPECT_EQ(listing->Find("Next.dat").value_or("(none)"), "next.dat");
            EXPECT_EQ(reads, 1);
        }
    if (!numberGivenBack)
        GTEST_SKIP() << "the temporary folder's file system (TMPDIR chooses) did not give the folder made "
                        "again the removed one's inode number (tmpfs never does), so that case did not "
                        "happen; the other cases ran";
}

// A watch reports the folder it was put on, wherever that goes, and the path the listing is
// remembered under may come to lead to another folder: a save folder renamed away (kept as a
// backup) and a new one made in its place, or a link to it turned to another folder. The old
// folder's watch says nothing of the new one, so its listing must not answer for it.
TEST(PosixFileSystemListings, AFolderPutInPlaceOfAWatchedOneIsReadAgain) {
    const struct {
        const char* what;
        bool linked; // "Save" is a link to "First"
        std::function<void(const TempDir&)> replace;
    } cases[] = {
        {"the folder renamed away and another made at its path", false,
         [](const TempDir& t) {
             ASSERT_EQ(rename((t / "Save").c_str(), (t / "Save.old").c_str()), 0);
             ASSERT_TRUE(fs::create_directory(t / "Save"));
         }},
        {"a link to it turned to another folder", true,
         [](const TempDir& t) {
             ASSERT_TRUE(fs::create_directory(t / "Second"));
             fs::create_directory_symlink("Second", t / "Save.new");
             ASSERT_EQ(rename((t / "Save.new").c_str(), (t / "Save").c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir temp;
        if (!Watchable(temp.Path())) GTEST_SKIP() << kNotWatchable;
        if (c.linked) fs::create_directory_symlink("First", temp.Path() / "Save");
        temp.WriteFile(c.linked ? "First/Old.txt" : "Save/Old.txt", "old");
        CPosixFileSystem border(temp.Path().string());
        ASSERT_EQ(ReadThrough(border, "SAVE\\OLD.TXT"), "old"); // the folder is read and watched
        c.replace(temp);
        temp.WriteFile("Save/flag.txt", "flag");
        EXPECT_EQ(ReadThrough(border, "SAVE\\FLAG.TXT"), "flag");
    }
}

// A kernel queue of reports of the test's own, on a folder, for what the listings' watches are
// told. Made just after the border took in every report, it then holds what the border's queue
// holds, and fills at the same count: every queue has the same limit (max_queued_events).
class ReportQueue {
public:
    explicit ReportQueue(const std::string& folder) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd >= 0 &&
            inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
            close(fd);
            fd = -1;
        }
    }
    ~ReportQueue() {
        if (fd >= 0) close(fd);
    }
    ReportQueue(const ReportQueue&) = delete;
    ReportQueue& operator=(const ReportQueue&) = delete;

    bool Watching() const { return fd >= 0; }
    // The bytes queued, which stop growing once the queue is full; -1 when they cannot be had.
    int Bytes() const {
        int bytes = 0;
        return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    // Takes every report; whether the last says that reports were lost.
    bool Overflowed() {
        uint32_t last = 0;
        alignas(inotify_event) char buffer[16384];
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < got;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                last = event.mask;
                at += ssize_t(sizeof event + event.len);
            }
        return (last & IN_Q_OVERFLOW) != 0;
    }

private:
    int fd;
};

// The kernel queues a bounded number of reports for each watching program (16,384 by default)
// and drops those past it, leaving one report that some were lost. A folder where thousands of
// files are made and removed between two lookups (a game's scratch files, another program
// unpacking into the save folder) fills it, and the file made after that is reported to no one:
// only a reading of the folder finds it.
TEST(PosixFileSystemListings, AFileMadeAfterTheKernelsQueueOfReportsOverflowedIsFound) {
    TempDir temp;
    if (!Watchable(temp.Path())) GTEST_SKIP() << kNotWatchable;
    const std::string folder = temp.Path().string();
    CPosixFileSystem border(folder);
    ASSERT_EQ(ReadThrough(border, "FLAG.TXT"), "(none)"); // the folder is read and watched
    ReportQueue queue(folder);
    ASSERT_TRUE(queue.Watching()) << std::strerror(errno);

    // An entry made and removed: two reports, which the kernel cannot merge into one.
    const std::string churn = folder + "/churn.tmp";
    constexpr int kBatch = 512;
    constexpr int kMostReports = 1 << 18;
    int bytes = -1;
    for (int reports = 0;; reports += 2 * kBatch) {
        if (reports >= kMostReports)
            GTEST_SKIP() << "the kernel's queue of reports holds more than " << kMostReports
                         << " here (max_queued_events), too many to fill quickly";
        for (int i = 0; i < kBatch; ++i) {
            ASSERT_EQ(symlink("churn", churn.c_str()), 0) << std::strerror(errno);
            ASSERT_EQ(unlink(churn.c_str()), 0) << std::strerror(errno);
        }
        const int now = queue.Bytes();
        ASSERT_GE(now, 0) << std::strerror(errno);
        if (now == bytes) break; // full: reports are being dropped
        bytes = now;
    }
    ASSERT_TRUE(queue.Overflowed());

    temp.WriteFile("flag.txt", "flag");
    EXPECT_EQ(ReadThrough(border, "FLAG.TXT"), "flag");
}

} // namespace
