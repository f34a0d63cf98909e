// A process killed while it saves must leave on disk either the save it had before or the
// one it was writing, whole, and at most one temporary file beside it.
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

bool Save(CSaveData& data, const std::string& text) {
    CSerializer archive;
    archive.WriteString(text, 1);
    uint32_t hint = 1024;
    return data.WriteSaveFile(archive, 'S', hint, "slot.dat");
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
        // Killed in the first or second save it begins, at a random moment of it.
        const int begun = 1 + int(random() % 2);
        for (int i = 0; i < begun; ++i) {
            char byte;
            ASSERT_EQ(read(pipeEnds[0], &byte, 1), 1);
        }
        usleep(useconds_t(random() % uint64_t(saveMicroseconds)));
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

        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.Path()))
            names.insert(entry.path().filename().string());
        temporaryLeft += int(names.count("slot.dat.tmp"));
        // The temporary file has one fixed name beside the save: a leftover is reused by the
        // next save of that name, so they never pile up.
        names.erase("slot.dat.tmp");
        ASSERT_EQ(names, std::set<std::string>{"slot.dat"}) << "round " << round;
    }
    EXPECT_EQ(seen.size(), 2u) << "the child's saves did reach the disk";
    RecordProperty("rounds_with_a_temporary_file_left", temporaryLeft);
    CDynamicVariables::GetInstance().Erase("SaveDataPath");
    SetCharsetKind(SHIFT_JIS);
}

} // namespace
