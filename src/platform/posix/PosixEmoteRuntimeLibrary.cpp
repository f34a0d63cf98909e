#include "platform/posix/PosixEmoteRuntimeLibrary.h"

#include <dlfcn.h>

#include "core/Log.h"
#include "core/StartingProgram.h"
#include "media/EmoteRuntimeBorder.h"
#include "platform/posix/PosixNativeLibraries.h"

namespace {

// The file name the log gives: the ".so" that a ".dll" name stands for, as the game maker
// finds it in the folder.
std::string SharedObjectName(const std::string& library) {
    const size_t slash = library.find_last_of("/\\");
    std::string name = slash == std::string::npos ? library : library.substr(slash + 1);
    if (name.size() >= 4) {
        std::string suffix = name.substr(name.size() - 4);
        for (char& c : suffix)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (suffix == ".dll") name.replace(name.size() - 4, 4, ".so");
    }
    return name;
}

// A warning, not an error: the library is the game folder's, not anything the script did, and
// the script learns of it by the character it does not get.
void LogRefusal(const std::string& name, const std::string& why) {
    LogMessage(LOG_WARNING,
               "E-mote ランタイムライブラリ " + name + " " + why + "。E-mote キャラクターは表示されません");
}

} // namespace

CPosixEmoteRuntimeLibrary::CPosixEmoteRuntimeLibrary(std::string gameFolder, std::string library)
    : gameFolder(std::move(gameFolder)), library(std::move(library)) {}

CPosixEmoteRuntimeLibrary::~CPosixEmoteRuntimeLibrary() {
    // The library itself stays loaded until the process ends: a thread of the runtime's may
    // still run its code, and would crash the game's end with the code gone from under it.
    delete runtime;
}

IEmoteRuntime* CPosixEmoteRuntimeLibrary::Load() {
    if (tried) return runtime;
    tried = true;
    const std::string name = SharedObjectName(library);
    const std::string path = ResolveGameLibrary(gameFolder, library);
    if (path.empty()) {
        // Most games have no characters; for those that do, the debug log says why none shows.
        LogMessage(LOG_WARNING, "ゲームフォルダに E-mote ランタイムライブラリ " + name +
                                    " がないため、E-mote キャラクターは表示されません");
        return nullptr;
    }
    // With nothing blocked, as a game's native library's call runs: a thread the runtime starts
    // here takes that along, and so does a program it starts (platform/posix/PosixStopSignals.h).
    // Its constructors run in the dlopen, so the loading is part of the runtime's code too.
    const CStartingProgram asStarted;
    void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        LogRefusal(name, std::string("を読み込めません (") + (error ? error : "原因は不明です") + ")");
        return nullptr;
    }
    const auto entry = reinterpret_cast<EmoteRuntimeEntry>(dlsym(handle, kEmoteRuntimeEntryName));
    if (entry == nullptr) {
        LogRefusal(name, std::string("には関数 ") + kEmoteRuntimeEntryName + " がありません");
    } else if (IEmoteRuntime* const made = entry(kEmoteInterfaceVersion)) {
        // Every later call into the runtime, its deletion among them, runs as the loading does.
        runtime = new CEmoteRuntimeBorder(made);
    } else {
        LogRefusal(name, "はインターフェース版 " + std::to_string(kEmoteInterfaceVersion) +
                             " のランタイムを作りません (別の版のために作られたか、ここでは動きません)");
    }
    // A refused library stays loaded as well: its constructors may have started threads.
    if (runtime == nullptr) return nullptr;
    LogMessage(LOG_INFO, "E-mote ランタイムライブラリ " + name + " を読み込みました (インターフェース版 " +
                             std::to_string(kEmoteInterfaceVersion) + ")");
    return runtime;
}
