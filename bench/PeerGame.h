#pragma once

// What the measurements against the peer engine, ONScripter (Debian's "onscripter"), share: a
// game folder in a fresh temporary folder that both programs play, the command lines of ours
// (in a chosen renderer) and of the peer, the file that the preloaded present counter
// (preload/PresentCounter.cpp) shares with us, and the environment that puts a program on an
// X server without a screen with that counter.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ChildProcess.h"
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

// The peer's font for every measurement: the Japanese face ours draws by default.
constexpr const char* kPeerFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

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

// The game folder that both programs play: pictures written as PNG files and text files
// (name, contents), in a fresh temporary folder removed at the end.
class GameFolder {
public:
    GameFolder(const std::vector<std::pair<std::string, SurfacePtr>>& pictures,
               const std::vector<std::pair<std::string, std::string>>& files) {
        if (!folder.IsReady()) return;
        for (const auto& [name, picture] : pictures)
            if (!picture || WritePng(picture, folder.Path(name))) return;
        for (const auto& [name, contents] : files)
            if (!(std::ofstream(folder.Path(name), std::ios::binary) << contents)) return;
        ready = true;
    }

    bool IsReady() const { return ready; }
    std::string Path(const std::string& name = "") const { return folder.Path(name); }

private:
    TemporaryFolder folder{"orvante-peer-game"};
    bool ready = false;
};

// Our settings for every measured game: the screen of the peer's scripts, the scripts in
// UTF-8, script errors printed (our programs print nothing else, so any output is a fault).
// The renderer is left to the command line.
constexpr const char* kPeerGameSystemIni = "[WINDOWS]\n"
                                           "WIDTH=1280\n"
                                           "HEIGHT=720\n"
                                           "CHARSET=UTF-8\n"
                                           "BOOT=main.iet\n"
                                           "DEBUG_MODE=1\n"
                                           "DEBUG_LEVEL=1\n";

// Who plays a measured game: ours as it starts by default, ours on the software renderer
// ("-fsr"), ours with OpenGL forced, or the peer.
enum class Engine { Ours, OursSoftware, OursOpenGl, Peer };

// The switch that forces our OpenGL renderer, when the program has one ("-fgr", listed by
// --help); empty when it has none, and then OpenGL is what it starts with by default.
inline std::string OpenGlSwitch() {
    static const std::string found = [] {
        const TemporaryFolder folder("orvante-help");
        ChildProcess help;
        if (!folder.IsReady() || help.Start({ORVANTE_EXECUTABLE, "--help"}, {}, folder.Path("help")))
            return std::string();
        help.Wait(10);
        std::ifstream in(folder.Path("help"));
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("-fgr") != std::string::npos ? std::string("-fgr") : std::string();
    }();
    return found;
}

// The command line that plays the game in `folder`; `peer` is the peer's program.
inline std::vector<std::string> EngineArguments(Engine engine, const std::string& folder,
                                                const std::string& peer) {
    switch (engine) {
    case Engine::Peer: return {peer, "--window", "-r", folder, "-f", kPeerFont};
    case Engine::OursSoftware: return {ORVANTE_EXECUTABLE, "-gamedir", folder, "-fsr"};
    case Engine::OursOpenGl:
        if (!OpenGlSwitch().empty()) return {ORVANTE_EXECUTABLE, "-gamedir", folder, OpenGlSwitch()};
        return {ORVANTE_EXECUTABLE, "-gamedir", folder};
    case Engine::Ours: break;
    }
    return {ORVANTE_EXECUTABLE, "-gamedir", folder};
}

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
    bool HasLog() const { return size == sizeof(PresentLog); }
    const std::string& File() const { return path; }
    void Reset() {
        if (HasLog()) {
            for (PresentRecord& record : Log().records)
                record = {};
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

// What points a program at the X server `display` (SDL's x11 video driver, its dummy audio
// driver) and at the present counter.
inline std::vector<std::string> X11Environment(const VirtualDisplay& display, const PresentCount& presents) {
    return {"DISPLAY=" + display.Name(), "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
            "LD_PRELOAD=" PRESENT_COUNTER_LIBRARY, "PRESENT_COUNTER_FILE=" + presents.File()};
}
