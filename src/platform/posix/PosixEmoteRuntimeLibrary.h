#pragma once

// The E-mote runtime library of a game folder (media/EmoteRuntime.h says what it must export),
// loaded with dlopen on a handle of its own. Like the native calls' libraries it is never
// unloaded: a thread of the runtime's may run its code until the process ends. The file is
// found as native calls find theirs (ResolveGameLibrary): only inside the game folder. Its code
// runs with nothing blocked, as theirs does, whenever the engine calls it: the loading and the
// entry point inside a CStartingProgram (core/StartingProgram.h), and every later call through
// the wrapper that Load gives (media/EmoteRuntimeBorder.h), so that a program the runtime starts,
// from whatever thread of its own, ends with the session's SIGTERM.
//
// Main thread only, as the runtime it loads.

#include <string>

#include "media/EmoteRuntime.h"

class CPosixEmoteRuntimeLibrary {
public:
    // `gameFolder`: the game's folder as a system path; `library`: the name relative to it.
    explicit CPosixEmoteRuntimeLibrary(std::string gameFolder, std::string library = kEmoteRuntimeLibrary);
    // Deletes the runtime (with nothing blocked, as every call into it); the library stays loaded.
    ~CPosixEmoteRuntimeLibrary();
    CPosixEmoteRuntimeLibrary(const CPosixEmoteRuntimeLibrary&) = delete;
    CPosixEmoteRuntimeLibrary& operator=(const CPosixEmoteRuntimeLibrary&) = delete;

    // Loads the library and makes its runtime of kEmoteInterfaceVersion, at the first call;
    // later calls give what the first gave; a loaded library is a line of information. Null,
    // with a warning that says why, when the folder has no such library or when it is refused:
    // it cannot be loaded, exports no entry point, or its entry point makes no runtime of this
    // version. A refused library stays loaded too. The runtime given is the library's, wrapped.
    IEmoteRuntime* Load();

private:
    std::string gameFolder;
    std::string library;
    IEmoteRuntime* runtime = nullptr;
    bool tried = false;
};
