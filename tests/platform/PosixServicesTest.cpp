/*
 * Tests the POSIX services the program runs on: the per-name instance lock, the coarse millisecond
 * clock, the executable path, kernel version and XDG folder lookups, and the program launcher. The
 * launcher tests run the ARGV_DUMP helper, which writes its arguments and then "cwd=" plus its
 * working folder to the file named by ORVANTE_ARGV_DUMP, separated by NUL bytes. Every environment
 * change goes through ScopedEnvironment, so later tests see the old values again. In these
 * interfaces a false return means success and true means refusal or failure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/Clock.h"
#include "platform/posix/PosixClock.h"
#include "platform/posix/PosixInstanceLock.h"
#include "platform/posix/PosixProgramLauncher.h"
#include "platform/posix/PosixSystemInfo.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Sets environment variables for one test and puts the old values back.
class ScopedEnvironment {
public:
    // Restores each saved variable, and unsets those that had no value before the first Set.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::optional<std::string>& value) {
        // Only the first Set of a name records the old value, so a second Set still restores the
        // value from before the test.
        if (saved.count(name) == 0) {
            const char* old = std::getenv(name.c_str());
            saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved;
};

TEST(PosixInstanceLockTest, SecondHolderIsRefusedUntilTheFirstGoes) {
    TempDir dir;
    // The first lock is held by pointer so that reset() can release it partway through the test.
    auto first = std::make_unique<CPosixInstanceLock>(dir.Path().string(), "orvante-");
    CPosixInstanceLock second(dir.Path().string(), "orvante-");
    // Acquire returns false when the lock is taken and true when another holder refuses it.
    EXPECT_FALSE(first->Acquire("Demo Game"));
    EXPECT_TRUE(second.Acquire("Demo Game"));
    // Locks are kept per name, and a refused Acquire does not give the holder the lock for another
    // name.
    EXPECT_FALSE(second.Acquire("Other Game"));
    first.reset();
    // Once the first holder is destroyed, its lock is free again.
    EXPECT_FALSE(second.Acquire("Demo Game"));
}

TEST(PosixInstanceLockTest, NamesStayInsideTheFolderAndApart) {
    TempDir dir;
    const CPosixInstanceLock lock(dir.Path().string(), "p-");
    const std::string long1(1000, 'x');
    const std::string long2 = long1 + "y";
    // The names cover path escapes, separators, dot names, an empty name, an encoded space, raw
    // high bytes, and two 1000+ character names that differ only at the end.
    const std::string names[] = {"../../etc/passwd", "a/b", "..", ".", "", "a b", "a%20b",
                                 "\x95\x5c",         long1, long2};
    std::set<std::string> files;
    for (const auto& name : names) {
        const fs::path path = lock.LockFilePath(name);
        EXPECT_EQ(path.parent_path(), dir.Path()) << name;
        // 255 is the usual filename length limit, so long names must be shortened without two of
        // them colliding.
        EXPECT_LE(path.filename().string().size(), 255u) << name;
        files.insert(path.string());
    }
    // A set has as many entries as there are names only if no two names shared a lock file.
    EXPECT_EQ(files.size(), std::size(names));
}

TEST(PosixInstanceLockTest, LinkAtTheLockPathIsNotFollowed) {
    TempDir dir;
    CPosixInstanceLock lock(dir.Path().string(), "p-");
    const std::string target = dir / "elsewhere";
    fs::create_symlink(target, lock.LockFilePath("Demo"));
    // A symlink planted at the lock path must neither be followed nor block the start.
    EXPECT_FALSE(lock.Acquire("Demo")); // the game still starts
    EXPECT_FALSE(fs::exists(target));
}

TEST(PosixClockTest, TheCoarseClockKeepsTheWallsTimeInMilliseconds) {
    // What the main window's look at its close every 100 ms rests on: the same time as the
    // steady clock, to within the kernel's tick, in the same unit.
    SetCoarseClock(PosixCoarseTimeMs);
    const uint64_t coarseStart = GetCoarseTimeMs();
    const auto steadyStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t coarse = GetCoarseTimeMs() - coarseStart;
    const auto steady =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - steadyStart)
            .count();
    SetCoarseClock(nullptr);
    // After 200 ms of sleep, the coarse clock must show at least 180 ms and be no more than 20 ms
    // ahead of the steady clock.
    EXPECT_GE(coarse, 200u - 20u);
    EXPECT_LE(int64_t(coarse), steady + 20);
}

TEST(PosixSystemInfoTest, ExecutablePathAndVersion) {
    CPosixSystemInfo info;
    EXPECT_EQ(info.GetModuleFilePath(), fs::canonical("/proc/self/exe").string());
    EXPECT_EQ(fs::path(info.GetModuleFilePath()).filename().string(), ORVANTE_TEST_PROGRAM);
    int major = -1;
    int minor = -1;
    // GetVersion returns false on success; the running kernel is expected to be at least 2.0.
    ASSERT_FALSE(info.GetVersion(major, minor));
    EXPECT_GE(major, 2);
    EXPECT_GE(minor, 0);
}

TEST(PosixSystemInfoTest, ReleaseTexts) {
    const struct {
        const char* release;
        bool failed;
        int major;
        int minor;
    } cases[] = {
        {"6.1.0-13-amd64", false, 6, 1},
        {"5.15.90.1-microsoft", false, 5, 15},
        {"4", false, 4, 0},
        {"10.", false, 10, 0},
        {"abc", true, 0, 0},
        {"", true, 0, 0},
    };
    for (const auto& c : cases) {
        int major = 0;
        int minor = 0;
        // On failure the parser must leave major and minor at zero. A missing minor part ("4",
        // "10.") counts as 0 rather than as a failure.
        EXPECT_EQ(ParseReleaseVersion(c.release, major, minor), c.failed) << c.release;
        EXPECT_EQ(major, c.major) << c.release;
        EXPECT_EQ(minor, c.minor) << c.release;
    }
}

TEST(PosixSystemInfoTest, SpecialFoldersFollowTheUsersXdgFiles) {
    TempDir dir;
    ScopedEnvironment environment;
    environment.Set("HOME", dir / "home");
    environment.Set("XDG_CONFIG_HOME", dir / "config");
    environment.Set("XDG_DATA_HOME", std::nullopt);
    dir.WriteFile("config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    CPosixSystemInfo info;
    // Folder 5 comes from user-dirs.dirs with $HOME expanded, so it depends on XDG_CONFIG_HOME
    // pointing at the written file.
    EXPECT_EQ(info.GetSpecialFolderPath(5), dir / "home/Dokumente");
    // With XDG_DATA_HOME unset, folder 26 falls back to HOME/.local/share.
    EXPECT_EQ(info.GetSpecialFolderPath(26), dir / "home/.local/share");
    EXPECT_EQ(info.GetSpecialFolderPath(37), "");
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the helper at this test's dump file and clears any exit code left from an earlier
        // test.
        environment.Set("ORVANTE_ARGV_DUMP", dump);
        environment.Set("ORVANTE_EXIT_CODE", std::nullopt);
        fs::create_directories(dir / "game");
    }
    // The arguments the child received and its working folder.
    std::vector<std::string> Received() {
        const std::string bytes = dir.ReadFile("argv");
        std::vector<std::string> parts;
        size_t start = 0;
        // Splits on NUL bytes, and the text after the last NUL becomes the final part. For
        // example, "a\0\0cwd=/g" gives "a", "", "cwd=/g", so empty arguments survive.
        for (size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1)
            parts.push_back(bytes.substr(start, zero - start));
        parts.push_back(bytes.substr(start));
        return parts;
    }

    TempDir dir;
    // dump is built from dir, so dir must stay declared above it.
    std::string dump = dir / "argv";
    ScopedEnvironment environment;
    // ARGV_DUMP is both a program to run and the opener used for OPEN targets and for documents.
    CPosixProgramLauncher launcher{dir / "game", ARGV_DUMP};
};

TEST_F(LauncherTest, ArgumentsArriveVerbatimWithoutAShell) {
    const std::vector<std::string> arguments = {
        "a b", "$(touch " + (dir / "x") + ")", "; touch " + (dir / "y"), "'\"`*` \\ |&<>", "", "-n"};
    int code = -1;
    ASSERT_FALSE(launcher.Launch(IProgramLauncher::Target::PATH, ARGV_DUMP, arguments, true, &code));
    EXPECT_EQ(code, 0);
    std::vector<std::string> expected = arguments;
    expected.push_back("cwd=" + (dir / "game"));
    EXPECT_EQ(Received(), expected);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "y"));
}

TEST_F(LauncherTest, ExitCodeOnlyWhenWaiting) {
    environment.Set("ORVANTE_EXIT_CODE", "7");
    int code = -1;
    ASSERT_FALSE(launcher.Launch(IProgramLauncher::Target::PATH, ARGV_DUMP, {}, true, &code));
    EXPECT_EQ(code, 7);
    code = -1;
    // Without waiting, the exit code is not written, so the -1 stays.
    ASSERT_FALSE(launcher.Launch(IProgramLauncher::Target::PATH, ARGV_DUMP, {}, false, &code));
    EXPECT_EQ(code, -1);
}

TEST_F(LauncherTest, UrlsAndDocumentsGoToTheOpenerAlone) {
    CPosixProgramLauncher opener(dir / "game", ARGV_DUMP);
    const std::string url = "https://example.org/?a=1&b=$(id)";
    // OPEN hands the URL to the opener as its only argument and drops the extra arguments.
    ASSERT_FALSE(opener.Launch(IProgramLauncher::Target::OPEN, url, {"dropped"}, true, nullptr));
    EXPECT_EQ(Received(), (std::vector<std::string>{url, "cwd=" + (dir / "game")}));

    dir.WriteFile("game/readme.txt", "a document, not a program");
    ASSERT_FALSE(
        opener.Launch(IProgramLauncher::Target::PATH, dir / "game/readme.txt", {"x"}, true, nullptr));
    // A file that is not executable is passed to the opener instead of being run.
    EXPECT_EQ(Received()[0], dir / "game/readme.txt");
}

TEST_F(LauncherTest, BareNamesComeFromTheProgramPath) {
    fs::create_directories(dir / "bin");
    fs::create_symlink(ARGV_DUMP, dir / "bin/orvante-test-helper");
    environment.Set("PATH", dir / "bin");
    ASSERT_FALSE(
        launcher.Launch(IProgramLauncher::Target::NAME, "orvante-test-helper", {"1"}, true, nullptr));
    EXPECT_EQ(Received()[0], "1");
    // A NAME target is looked up only on PATH. An unknown name fails, and so does a name
    // containing a slash.
    EXPECT_TRUE(launcher.Launch(IProgramLauncher::Target::NAME, "no-such-program-here", {}, true, nullptr));
    EXPECT_TRUE(
        launcher.Launch(IProgramLauncher::Target::NAME, "bin/orvante-test-helper", {}, true, nullptr));
}

TEST_F(LauncherTest, NothingStartsForMissingFiles) {
    EXPECT_TRUE(launcher.Launch(IProgramLauncher::Target::PATH, dir / "game/missing", {}, true, nullptr));
    EXPECT_TRUE(launcher.Launch(IProgramLauncher::Target::PATH, "", {}, true, nullptr));
    CPosixProgramLauncher noOpener(dir / "game", dir / "no-opener");
    // Opening fails when the opener program does not exist, even without waiting.
    EXPECT_TRUE(noOpener.Launch(IProgramLauncher::Target::OPEN, "https://example.org/", {}, false, nullptr));
}

} // namespace
