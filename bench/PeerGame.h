#pragma once

// What the measurements against the peer engine, ONScripter (Debian's "onscripter"), share: a
// game folder in a fresh temporary folder that both programs play, the peer's program, and the
// file that the preloaded present counter (preload/PresentCounter.cpp) shares with us.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PresentLog.h"
#include "VirtualDisplay.h"
#include "media/Png.h"
#include "media/Surface.h"

// An opaque gradient whose red grows to the right and green downwards, up to `top`.
inline SurfacePtr GradientBackground(int width, int height, uint32_t top) {
    auto s = std::make_shared<CSurface>();
    if (s->Create(width, height, SURFACE_RGB32, 0)) return nullptr;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->GetRow(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xFF000000u | uint32_t(x) * top / uint32_t(width) << 16 |
                     uint32_t(y) * top / uint32_t(height) << 8 | 0x40u;
    }
    return s;
}

inline std::string FindPeerProgram() {
    for (const char* path : {"/usr/games/onscripter", "/usr/bin/onscripter"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// True on failure.
inline bool WritePng(const SurfacePtr& surface, const std::filesystem::path& path) {
    CPng png;
    PngWriteBuffer buffer;
    if (png.Save(surface, buffer, 6)) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(buffer.data.get()), buffer.size);
    return !out;
}

inline std::string FirstLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A fresh temporary folder, removed with everything in it at the end.
class TemporaryFolder;
// The peer's program, with `background` written into `folder` as "bg.png" for both games; empty,
// with the benchmark skipped and the reason given, when either cannot be had.
inline std::string PreparePeerGame(benchmark::State& state, const TemporaryFolder& folder,
                                   const SurfacePtr& background);

class TemporaryFolder {
public:
    explicit TemporaryFolder(const char* prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~TemporaryFolder() {
        std::error_code error;
        if (!root.empty()) std::filesystem::remove_all(root, error);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool IsReady() const { return !root.empty(); }
    std::string Path(const std::string& name = "") const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

// The present counter's file. With `log`, it also holds the records of the first presents.
class PresentCount {
public:
    explicit PresentCount(const std::string& file, bool log = false) : path(file) {
        size = log ? sizeof(PresentLog) : sizeof(uint64_t);
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return;
        if (ftruncate(fd, off_t(size)) == 0) {
            void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (map != MAP_FAILED) count = static_cast<std::atomic<uint64_t>*>(map);
        }
        close(fd);
    }
    ~PresentCount() {
        if (count != nullptr) munmap(count, size);
    }
    PresentCount(const PresentCount&) = delete;
    PresentCount& operator=(const PresentCount&) = delete;

    bool IsReady() const { return count != nullptr; }
    const std::string& File() const { return path; }
    void Reset() {
        if (size == sizeof(PresentLog)) {
            Log().records[0] = {};
            Log().glSwaps.store(0);
            Log().glRenderer[0] = '\0';
        }
        count->store(0);
    }
    uint64_t Read() const { return count->load(); }
    // Only for a counter made with `log`.
    const PresentLog& Log() const { return *reinterpret_cast<const PresentLog*>(count); }
    PresentLog& Log() { return *reinterpret_cast<PresentLog*>(count); }

private:
    std::string path;
    size_t size = 0;
    std::atomic<uint64_t>* count = nullptr;
};

// The X server and the present counter of measured runs, with the environment that points a
// program at both. Not ready, with the bench skipped and the reason given, when either cannot
// be had.
class MeasuredX11 {
public:
    MeasuredX11(benchmark::State& state, const std::string& countFile, bool log = false)
        : presents(countFile, log) {
        if (display.Name().empty()) {
            state.SkipWithError("Xvfb cannot be started (Debian package xvfb)");
            return;
        }
        if (!presents.IsReady()) {
            state.SkipWithError("the present counter's file cannot be mapped");
            return;
        }
        environment = {"DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                       "LD_PRELOAD=" PRESENT_COUNTER_LIBRARY, "PRESENT_COUNTER_FILE=" + presents.File()};
    }
    bool IsReady() const { return !environment.empty(); }

    const VirtualDisplay display;
    PresentCount presents;
    std::vector<std::string> environment;
};

inline std::string PreparePeerGame(benchmark::State& state, const TemporaryFolder& folder,
                                   const SurfacePtr& background) {
    const std::string peer = FindPeerProgram();
    if (peer.empty()) {
        state.SkipWithError("ONScripter is not installed (Debian package onscripter)");
        return "";
    }
    if (!folder.IsReady() || !background || WritePng(background, folder.Path("bg.png"))) {
        state.SkipWithError("the game folder cannot be written");
        return "";
    }
    return peer;
}
