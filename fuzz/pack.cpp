// Pack index reader of every version: the input is a whole ".pfs" file (its third byte picks
// the version), loaded from an in-memory file system; every entry found is then opened and
// read through the pack.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DynamicVariables.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "platform/null/MemoryFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        SetLogSink([](LogLevel, const std::string&) {});
        CDynamicVariables::GetInstance().SetString("PackIndexKey",
                                                   "1337a55a01fe224488107f80c33c99660ff04224");
        return true;
    }();
    (void)initialised;

    auto fileSystem = std::make_shared<CMemoryFileSystem>();
    fileSystem->AddFile("/game/root.pfs", std::string(reinterpret_cast<const char*>(data), size));
    // The pack is found by its name in the current folder: without it no input is read.
    if (fileSystem->SetCurrentFolder("/game", UTF_8)) __builtin_trap();
    SetFileSystem(fileSystem);
    ClearPackCaches();
    SetRootPackName("root.pfs");

    std::vector<std::string> names;
    CPackFile lister;
    if (!lister.ListFiles("root.pfs", names)) {
        char buffer[256];
        for (size_t i = 0; i < names.size() && i < 64; ++i) {
            COrvantePackFile file;
            if (file.Open(names[i])) continue;
            file.Seek(3, 0);
            while (file.Read(buffer, sizeof buffer) != 0) {
            }
            file.Seek(-1, 2);
            file.Read(buffer, 4);
        }
    }
    SetFileSystem(nullptr);
    return 0;
}
