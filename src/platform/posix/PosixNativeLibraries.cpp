#include "platform/posix/PosixNativeLibraries.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/StartingProgram.h"
#include "core/SystemPath.h"

namespace {

using NativeFunction = const char* (*)(const char*);
using DeleteFunction = void (*)(const char*);

std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool EndsWithIgnoringCase(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           EqualsIgnoringAsciiCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

bool IsInside(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

CPosixNativeLibraries::CPosixNativeLibraries(std::string gameFolder) : gameFolder(std::move(gameFolder)) {}

CPosixNativeLibraries::~CPosixNativeLibraries() { FreeAll(); }

std::string ResolveGameLibrary(const std::string& gameFolder, const std::string& library) {
    std::string name = library;
    if (EndsWithIgnoringCase(name, ".dll")) name.replace(name.size() - 4, 4, ".so");

    // By text first, so that ".." cannot climb out before any file is looked at.
    const std::string folder = JoinSystemPath(SplitSystemPath("/", gameFolder).components);
    std::string path = JoinSystemPath(SplitSystemPath(folder, name).components);
    if (!IsInside(path, folder)) return {};
    // Game data were named on a case-insensitive file system.
    if (const auto fileSystem = GetFileSystem()) {
        const std::string matched = fileSystem->ToNativePath(path, UTF_8);
        if (!matched.empty()) path = matched;
    }

    // Then by the real paths, so that no link inside the folder leads out of it.
    const std::string realFolder = RealPath(folder);
    const std::string realPath = RealPath(path);
    struct stat info {};
    if (realFolder.empty() || realPath.empty() || !IsInside(realPath, realFolder) ||
        stat(realPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    return realPath;
}

std::string CPosixNativeLibraries::ResolveLibrary(const std::string& library) const {
    return ResolveGameLibrary(gameFolder, library);
}

std::string CPosixNativeLibraries::Call(const std::string& library, const std::string& function,
                                        const std::string& parameter) {
    // The library's code, its loading among it (constructors run then), runs with nothing
    // blocked: a thread it starts takes this thread's mask along, and so does every program
    // that either starts, however it starts it, and the end of a session must end those
    // programs (platform/posix/PosixStopSignals.h).
    const CStartingProgram asStarted;
    void* handle = nullptr;
    if (const auto found = cache.find(library); found != cache.end()) {
        handle = found->second;
    } else {
        const std::string path = ResolveLibrary(library);
        if (path.empty()) {
            LogMessage(LOG_WARNING,
                       "ネイティブライブラリ " + library + " はゲームフォルダの中のファイルではありません");
            return {};
        }
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* error = dlerror();
            LogMessage(LOG_WARNING, "ネイティブライブラリ " + path +
                                        " を読み込めません: " + (error ? error : "原因は不明です"));
            return {};
        }
        cache.emplace(library, handle);
    }

    auto call = reinterpret_cast<NativeFunction>(dlsym(handle, function.c_str()));
    if (call == nullptr) return {};
    const char* result = call(parameter.c_str());
    if (result == nullptr) return {};
    // Without "Delete" the result cannot be given back, so it is not used at all.
    auto release = reinterpret_cast<DeleteFunction>(dlsym(handle, "Delete"));
    if (release == nullptr) return {};
    std::string copy(result);
    release(result);
    return copy;
}

void CPosixNativeLibraries::FreeAll() {
    // Forgotten, never unloaded: a thread that a library started may still run its code, and
    // would crash the game's end with the code gone from under it. The system releases them as
    // the process ends, after their destructors have run at exit.
    cache.clear();
}
