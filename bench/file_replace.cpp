// The time of one WriteFileReplacing, as a save is written (32 KiB), in a folder that holds 0,
// 1,000, 10,000 and 100,000 other files: the game folder is the save folder by default, and a
// game keeps its pictures and voices there as loose files. The reference, BM_PlainReplace,
// writes the same bytes in the same folder with system calls alone: a new file, written,
// flushed (fsync), renamed over the old one, and the folder flushed. A ratio that stays the
// same as the folder grows shows a write whose cost does not grow with the folder: the engine
// lists a folder for abandoned temporary files at its first write there (made before the
// timing starts) and again only once another hand has changed it, and makes its own temporary
// file without reading the folder.
//
// BM_WriteThenLookUpMissing adds what a game that saves and then asks for a file that is not
// there ([var system=file_exists]) does: after each write, one look for a missing name, which
// the border answers from its remembered listing of the folder (the letter-case-blind lookup).
// Its ratio of 100,000 other files to none shows whether the border's own writes cost a new
// reading of the folder: 0.86-0.94 (0.82 ms a pair) with the listing kept current with the
// border's own changes, 117 (80 ms) when each write made the next look read the folder again.
// Kept current by the kernel's reports of every change in the folder (the border's own among
// them), it is 0.98-1.02 (0.73 ms a pair; 5 repetitions, interleaved).
//
// The folders go to the system's temporary folder (TMPDIR chooses the disk).
//
// Figures on a shared 8-core virtual machine (AMD EPYC at 2.1 GHz, ext4 on a virtual disk),
// with 5 repetitions in random order: 0.6-1.2 ms a write, ratios 1.33, 1.00, 1.13 and 1.19 for
// 0, 1,000, 10,000 and 100,000 other files, the CPU time 0.2-0.6 ms at every size. A write that
// listed the folder every time took 175 ms beside 100,000 files (ratio 29) and 24 ms beside
// 10,000 (ratio 4).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchCheck.h"
#include "BenchRatio.h"
#include "core/FileHelpers.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/TempDir.h"

namespace {

constexpr size_t kSaveBytes = 32 * 1024;
constexpr const char* kSave = "slot.dat";

// A folder with `count` empty files beside the save, made once for every benchmark that uses it.
const TempDir& FolderWith(int count) {
    static std::map<int, std::unique_ptr<TempDir>> folders;
    auto& folder = folders[count];
    if (folder) return *folder;
    folder = std::make_unique<TempDir>();
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/voice%06d.ogg", i);
        const int fd =
            open((folder->Path().string() + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        RequireStep(fd < 0, "an other file of the folder");
        close(fd);
    }
    return *folder;
}

std::string SaveBytes() {
    std::string bytes(kSaveBytes, '\0');
    uint32_t noise = 2463534242u;
    for (char& c : bytes) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        c = char(noise);
    }
    return bytes;
}

void BM_WriteFileReplacing(benchmark::State& state) {
    const TempDir& folder = FolderWith(int(state.range(0)));
    const std::string bytes = SaveBytes();
    // A border of its own, as a game starts with: its first write in the folder is the one
    // that looks for what killed writers left there.
    SetFileSystem(std::make_shared<CPosixFileSystem>(folder.Path().string()));
    RequireStep(WriteFileReplacing(kSave, bytes.data(), bytes.size(), UTF_8), "the first write");
    for (auto _ : state)
        if (WriteFileReplacing(kSave, bytes.data(), bytes.size(), UTF_8)) state.SkipWithError("write failed");
    SetFileSystem(nullptr);
}

void BM_WriteThenLookUpMissing(benchmark::State& state) {
    const TempDir& folder = FolderWith(int(state.range(0)));
    const std::string bytes = SaveBytes();
    SetFileSystem(std::make_shared<CPosixFileSystem>(folder.Path().string()));
    const auto border = GetFileSystem();
    RequireStep(WriteFileReplacing(kSave, bytes.data(), bytes.size(), UTF_8), "the first write");
    RequireStep(border->FileExists("missing.dat", UTF_8), "the first look for a missing name");
    for (auto _ : state) {
        if (WriteFileReplacing(kSave, bytes.data(), bytes.size(), UTF_8)) state.SkipWithError("write failed");
        if (border->FileExists("missing.dat", UTF_8)) state.SkipWithError("a missing name was found");
    }
    SetFileSystem(nullptr);
}

void BM_PlainReplace(benchmark::State& state) {
    const TempDir& folder = FolderWith(int(state.range(0)));
    const std::string bytes = SaveBytes();
    const std::string target = folder / kSave;
    const std::string temporary = target + ".plain";
    for (auto _ : state) {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        bool failed =
            fd < 0 || write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || fsync(fd) != 0;
        if (fd >= 0) close(fd);
        failed = failed || std::rename(temporary.c_str(), target.c_str()) != 0;
        const int folderFd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        failed = failed || folderFd < 0 || fsync(folderFd) != 0;
        if (folderFd >= 0) close(folderFd);
        if (failed) state.SkipWithError("plain write failed");
    }
}

BENCHMARK(BM_WriteFileReplacing)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteThenLookUpMissing)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReplace)->Arg(0)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<BenchRatio> ratios;
    for (const char* count : {"0", "1000", "10000", "100000"})
        ratios.push_back({std::string("write replacing / plain, ") + count + " other files",
                          std::string("BM_WriteFileReplacing/") + count,
                          std::string("BM_PlainReplace/") + count});
    ratios.push_back({"write + missing-name look, 100000 / 0 files", "BM_WriteThenLookUpMissing/100000",
                      "BM_WriteThenLookUpMissing/0"});
    return RunBenchmarksWithRatios(argc, argv, ratios);
}
