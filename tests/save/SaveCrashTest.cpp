// A process killed while it saves must leave on disk either the save it had before or the
// one it was writing, whole; so must two copies of a game saving the same file at once. What
// killed writers leave beside it are temporary files, which the next save removes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/TextEncoding.h"
#include "save/SaveData.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Text that deflate cannot shrink much, so each save takes real writing.
std::string Noise(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text)
        c = char(random());
    return text;
}

bool Save(CSaveData& data, const std::string& text, const std::string& name = "slot.dat") {
    CSerializer archive;
    archive.WriteString(text, 1);
    uint32_t hint = 1024;
    return data.WriteSaveFile(archive, 'S', hint, name);
}

// The entries of the folder other than `name` that are not temporary files of `name`, and the
// count of those that are.
std::set<std::string> OtherEntries(const fs::path& folder, const std::string& name, int& temporaries) {
    std::set<std::string> others;
    temporaries = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string entryName = entry.path().filename().string();
        if (IsTemporaryNameOf(entryName, name)) {
            ++temporaries;
        } else if (entryName != name) {
            others.insert(entryName);
        }
    }
    return others;
}

// Forks a process that saves `text` as `name` without end and writes a byte to the returned
// pipe as each save begins.
pid_t StartSaving(CSaveData& data, const std::string& text, const std::string& name, int& readEnd) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        for (;;) {
            if (write(pipeEnds[1], "s", 1) != 1) _exit(1);
            (void)Save(data, text, name);
        }
    }
    close(pipeEnds[1]);
    readEnd = pipeEnds[0];
    return child;
}

// How long one save of `text` takes here, in microseconds (the flush to the disk dominates).
int64_t MeasureSave(CSaveData& data, const std::string& text, const std::string& name) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        if (Save(data, text, name)) return -1;
    return std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                   .count() /
               4);
}

TEST(SaveCrashTest, AKilledSaveLeavesTheOldOrTheNewSaveWhole) {
    TempDir folder;
    SetCharsetKind(UTF_8);
    CDynamicVariables::GetInstance().SetString("SaveDataPath", folder.Path().string());
    CSaveData data;
    const std::string first = Noise(1, 300000);
    const std::string second = Noise(2, 200000);
    // Kills land anywhere inside a save: how long one takes here (the flush to the disk
    // dominates) is measured first.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        ASSERT_FALSE(Save(data, i % 2 == 0 ? second : first));
    const auto saveMicroseconds = std::max<int64_t>(
        1, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                   .count() /
               4);

    std::mt19937 random(20261215);
    std::set<std::string> seen;
    int temporaryLeft = 0;
    for (int round = 0; round < 50; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Saves the other text, then the first, and so on, telling the parent as each save
            // begins.
            close(pipeEnds[0]);
            for (bool other = true;; other = !other) {
                if (write(pipeEnds[1], "s", 1) != 1) _exit(1);
                (void)Save(data, other ? second : first);
            }
        }
        close(pipeEnds[1]);
        // Killed in the first or second save it begins, at a random moment of it. The window is
        // two saves long: a child slowed down by a busy machine must still be caught after a
        // rename now and then, not only before.
        const int begun = 1 + int(random() % 2);
        for (int i = 0; i < begun; ++i) {
            char byte;
            ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
        }
        usleep(useconds_t(random() % uint64_t(2 * saveMicroseconds)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself in round " << round;
        close(pipeEnds[0]);

        char kind = 0;
        std::shared_ptr<CSerializer> archive;
        ASSERT_FALSE(data.ReadSaveFile("slot.dat", kind, archive)) << "round " << round;
        std::string text;
        archive->ReadString(text, 1);
        ASSERT_TRUE(text == first || text == second) << "round " << round << ": " << text.size() << " bytes";
        seen.insert(text);

        // Beside the save at most the temporary file of the save that was killed: the first
        // save of each child took away those of the children before.
        ASSERT_EQ(OtherEntries(folder.Path(), "slot.dat", temporaryLeft), std::set<std::string>{})
            << "round " << round;
        ASSERT_TRUE(fs::exists(folder.Path() / "slot.dat"));
        ASSERT_LE(temporaryLeft, 1) << "round " << round;
    }
    EXPECT_EQ(seen.size(), 2u) << "the child's saves did reach the disk";
    RecordProperty("temporary_files_left", temporaryLeft);
    ASSERT_FALSE(Save(data, first));
    EXPECT_EQ(OtherEntries(folder.Path(), "slot.dat", temporaryLeft), std::set<std::string>{});
    EXPECT_EQ(temporaryLeft, 0);
    CDynamicVariables::GetInstance().Erase("SaveDataPath");
    SetCharsetKind(SHIFT_JIS);
}

// Two copies of one game on one save folder write the same file over and over; both are
// killed at random moments. Each copy writes its own temporary file, so the file on disk is
// always one of the two saves, whole, never the half-written temporary file of the other copy.
TEST(SaveCrashTest, TwoCopiesKilledWhileSavingOneFileLeaveItWhole) {
    TempDir folder;
    SetCharsetKind(UTF_8);
    CDynamicVariables::GetInstance().SetString("SaveDataPath", folder.Path().string());
    CSaveData data;
    const std::string texts[2] = {Noise(3, 250000), Noise(4, 150000)};
    const int64_t saveMicroseconds = MeasureSave(data, texts[0], "saveg.dat");
    ASSERT_GT(saveMicroseconds, 0);

    std::mt19937 random(20260301);
    std::set<std::string> seen;
    int temporaryLeft = 0;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        pid_t children[2];
        int pipes[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = StartSaving(data, texts[i], "saveg.dat", pipes[i]);
            ASSERT_GT(children[i], 0);
        }
        // Both have begun a save, and one a second one at times; then each is killed at a
        // moment of its own.
        for (int i = 0; i < 2; ++i) {
            const int begun = 1 + int(random() % 2);
            for (int k = 0; k < begun; ++k) {
                char byte;
                ASSERT_EQ(read(pipes[i], &byte, 1), 1);
            }
        }
        const int firstKilled = int(random() % 2);
        for (int k = 0; k < 2; ++k) {
            usleep(useconds_t(random() % uint64_t(saveMicroseconds)));
            kill(children[(firstKilled + k) % 2], SIGKILL);
        }
        for (int i = 0; i < 2; ++i) {
            int status = 0;
            ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
            ASSERT_TRUE(WIFSIGNALED(status)) << "a copy stopped by itself in round " << round;
            close(pipes[i]);
        }

        char kind = 0;
        std::shared_ptr<CSerializer> archive;
        ASSERT_FALSE(data.ReadSaveFile("saveg.dat", kind, archive))
            << "round " << round << ": " << fs::file_size(folder.Path() / "saveg.dat") << " bytes on disk";
        std::string text;
        archive->ReadString(text, 1);
        ASSERT_TRUE(text == texts[0] || text == texts[1])
            << "round " << round << ": " << text.size() << " bytes";
        seen.insert(text);
        ASSERT_EQ(OtherEntries(folder.Path(), "saveg.dat", temporaryLeft), std::set<std::string>{})
            << "round " << round;
        ASSERT_LE(temporaryLeft, 2) << "round " << round << ": at most one of each copy just killed";
    }
    EXPECT_EQ(seen.size(), 2u) << "the saves of both copies reached the disk";
    RecordProperty("temporary_files_left", temporaryLeft);
    ASSERT_FALSE(Save(data, texts[1], "saveg.dat"));
    EXPECT_EQ(OtherEntries(folder.Path(), "saveg.dat", temporaryLeft), std::set<std::string>{});
    EXPECT_EQ(temporaryLeft, 0) << "the leftovers of killed copies do not pile up";
    CDynamicVariables::GetInstance().Erase("SaveDataPath");
    SetCharsetKind(SHIFT_JIS);
}

} // namespace
