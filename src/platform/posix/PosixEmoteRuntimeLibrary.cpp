#include "platform/posix/PosixEmoteRuntimeLibrary.h"

#include <dlfcn.h>

#include "core/Log.h"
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

void LogRefusal(const std::string& name, const std::string& why) {
    LogMessage(LOG_ERROR,
               "E-mote runtime library " + name + " " + why + ": the game plays without E-mote characters");
}

} // namespace

CPosixEmoteRuntimeLibrary::CPosixEmoteRuntimeLibrary(std::string gameFolder, std::string library)
    : gameFolder(std::move(gameFolder)), library(std::move(library)) {}

CPosixEmoteRuntimeLibrary::~CPosixEmoteRuntimeLibrary() {
    // The runtime's code lives in the library: it goes first.
    delete runtime;
    if (handle) dlclose(handle);
}

IEmoteRuntime* CPosixEmoteRuntimeLibrary::Load() {
    if (tried) return runtime;
    tried = true;
    const std::string name = SharedObjectName(library);
    const std::string path = ResolveGameLibrary(gameFolder, library);
    if (path.empty()) {
        // Most games have no characters; for those that do, the debug log says why none shows.
        LogMessage(LOG_INFO, "no E-mote runtime library " + name +
                                 " in the game folder: E-mote characters are not drawn");
        return nullptr;
    }
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        LogRefusal(name, std::string("cannot be loaded (") + (error ? error : "unknown error") + ")");
        return nullptr;
    }
    const auto entry = reinterpret_cast<EmoteRuntimeEntry>(dlsym(handle, kEmoteRuntimeEntryName));
    if (entry == nullptr) {
        LogRefusal(name, std::string("exports no ") + kEmoteRuntimeEntryName);
    } else {
        runtime = entry(kEmoteInterfaceVersion);
        if (runtime == nullptr)
            LogRefusal(name, "makes no runtime of interface version " +
                                 std::to_string(kEmoteInterfaceVersion) +
                                 " (it was built for another version, or cannot run here)");
    }
    if (runtime == nullptr) {
        dlclose(handle);
        handle = nullptr;
        return nullptr;
    }
    LogMessage(LOG_INFO, "E-mote runtime library " + name + " loaded (interface version " +
                             std::to_string(kEmoteInterfaceVersion) + ")");
    return runtime;
}
