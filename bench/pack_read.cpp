// Opening and reading 10,000 small entries from one pack against the same bytes as 10,000
// plain files, and the lookup of a name among them.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "platform/posix/PosixFileSystem.h"
#include "support/PackBuilder.h"
#include "support/TempDir.h"

namespace {

// Count of entries written both into the pack and as plain files; the per-second counter uses it
// too.
constexpr int kEntries = 10000;

// Holds one pack and one plain-file tree with identical names and bytes, so each pair of
// benchmarks reads the same data from both stores.
struct Fixture {
    TempDir packDir;
    TempDir plainDir;
    std::vector<std::string> names;
    size_t totalBytes = 0;

    Fixture() {
        SetFileSystem(std::make_shared<CPosixFileSystem>());
        PackEntries entries;
        for (int i = 0; i < kEntries; ++i) {
            // For example, i = 1234 gives "data\f12\e1234.bin", so each folder holds 100 entries.
            std::string name = "data\\f" + std::to_string(i / 100) + "\\e" + std::to_string(i) + ".bin";
            // Sizes run from 200 to 1999 bytes; i = 1234 gives 200 + 45658 % 1800 = 858 bytes of
            // 'm'.
            std::string bytes(200 + (i * 37) % 1800, char('a' + i % 26));
            totalBytes += bytes.size();
            // Pack names keep backslashes, and only the on-disk copy uses slashes as folder
            // separators.
            std::string diskName = name;
            for (char& c : diskName)
                if (c == '\\') c = '/';
            plainDir.WriteFile(diskName, bytes);
            entries.emplace_back(name, std::move(bytes));
            names.push_back(std::move(name));
        }
        PackBuildOptions options;
        options.version = 6;
        packDir.WriteFile("root.pfs", BuildPack(entries, options));
    }
    void Use(const TempDir& dir) {
        // A nonzero result is taken as failure, because every later relative path depends on this
        // folder.
        if (::SetCurrentFolder(dir.Path().string(), UTF_8)) std::abort();
        ClearPackCaches();
        SetRootPackName("root.pfs");
    }
};

// Built once, on first use, and shared by all four benchmarks, so setup time stays out of the
// timings.
Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void OpenAndReadAll(benchmark::State& state, const TempDir& dir) {
    auto& data = Data();
    data.Use(dir);
    // Larger than the 1999-byte maximum entry, so one Read returns a whole entry and the sum can
    // match totalBytes.
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        size_t total = 0;
        for (const auto& name : data.names) {
            COrvantePackFile file;
            if (file.Open(name)) state.SkipWithError(("cannot open " + name).c_str());
            total += file.Read(buffer.data(), buffer.size());
        }
        if (total != data.totalBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(total);
    }
    // Iteration-invariant rate: 10,000 times the iteration count, divided by elapsed time.
    state.counters["files/s"] =
        benchmark::Counter(double(kEntries), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PackOpenRead(benchmark::State& state) { OpenAndReadAll(state, Data().packDir); }
void BM_PlainOpenRead(benchmark::State& state) { OpenAndReadAll(state, Data().plainDir); }

// Finding a name: a hash lookup in the loaded pack against asking the file system.
void BM_PackLookup(benchmark::State& state) {
    auto& data = Data();
    data.Use(data.packDir);
    CPackFile loader;
    CPackFile::PackPtr pack;
    {
        std::lock_guard lock(PackMutex());
        pack = loader.GetPack("root.pfs");
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pack->entries.find(data.names[i]));
        // Wraps around so every iteration looks up a different existing name in turn.
        i = (i + 1) % data.names.size();
    }
}

void BM_PlainLookup(benchmark::State& state) {
    auto& data = Data();
    data.Use(data.plainDir);
    auto fileSystem = GetFileSystem();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fileSystem->FileExists(data.names[i], UTF_8));
        i = (i + 1) % data.names.size();
    }
}

BENCHMARK(BM_PackOpenRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainOpenRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackLookup);
BENCHMARK(BM_PlainLookup);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithRatios(
        argc, argv,
        {{"open+read 10,000 entries: pack / plain files", "BM_PackOpenRead", "BM_PlainOpenRead"},
         {"name lookup: pack / plain files", "BM_PackLookup", "BM_PlainLookup"}});
}
