#pragma once

#include <map>
#include <string>

#include "shell/SystemServices.h"

// The real path of the library file that `library` names inside `gameFolder` (a system path); ""
// when there is no such file inside the folder. A ".dll" name stands for the ".so" of the same
// stem; names climbing out by "..", absolute names elsewhere and links leading out are refused,
// and letter case is matched as game data made on Windows need.
std::string ResolveGameLibrary(const std::string& gameFolder, const std::string& library);

// Native calls on Linux: shared libraries of the game, loaded with dlopen. A script names the
// library, so the name is outside input: only a file inside the game folder is ever loaded
// (after following links), and a ".dll" name stands for the ".so" of the same stem. Loaded
// libraries stay loaded until the process ends: FreeAll only forgets them, since a thread that
// one started may still run its code.
class CPosixNativeLibraries : public INativeLibraries {
public:
    // `gameFolder`: the game's folder as a system path.
    explicit CPosixNativeLibraries(std::string gameFolder);
    ~CPosixNativeLibraries() override;
    CPosixNativeLibraries(const CPosixNativeLibraries&) = delete;
    CPosixNativeLibraries& operator=(const CPosixNativeLibraries&) = delete;

    std::string Call(const std::string& library, const std::string& function,
                     const std::string& parameter) override;
    void FreeAll() override;

    // The real path of the library a name stands for; "" when there is no such file inside
    // the game folder.
    std::string ResolveLibrary(const std::string& library) const;
    // The number of libraries loaded now.
    size_t LoadedCount() const { return cache.size(); }

private:
    std::string gameFolder;
    std::map<std::string, void*> cache;
};
