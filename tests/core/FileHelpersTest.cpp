#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>

#include "core/FileHelpers.h"
#include "platform/null/MemoryFileSystem.h"
#include "platform/posix/PosixFileSystem.h"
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
    EXPECT_FALSE(fs::exists(temp.Path() / "shots" / "a.png.tmp"));

    // The rename cannot put a file where a folder is: the folder stays, no temporary is left.
    fs::create_directories(temp.Path() / "shots" / "b.png" / "inside");
    EXPECT_TRUE(WriteFileReplacing("shots\\b.png", "x", 1, UTF_8));
    EXPECT_TRUE(fs::is_directory(temp.Path() / "shots" / "b.png" / "inside"));
    EXPECT_FALSE(fs::exists(temp.Path() / "shots" / "b.png.tmp"));
    // Nor can a file be made below a file.
    EXPECT_TRUE(WriteFileReplacing("shots\\a.png\\c.png", "x", 1, UTF_8));
    EXPECT_EQ(temp.ReadFile("shots/a.png"), "second");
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
