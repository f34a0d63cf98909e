// What the log says of a file that a loader could not use: the input is the whole file, read
// for every use, so each recogniser (a JPEG's markers, a WAVE file's chunks, an Ogg file's
// first pages, ...) walks it from an in-memory file system.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/FileDiagnosis.h"
#include "core/Log.h"
#include "core/PackFile.h"
#include "platform/null/MemoryFileSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        SetLogSink([](LogLevel, const std::string&) {});
        return true;
    }();
    (void)initialised;

    auto fileSystem = std::make_shared<CMemoryFileSystem>();
    fileSystem->AddFile("/game/file.png", std::string(reinterpret_cast<const char*>(data), size));
    (void)fileSystem->SetCurrentFolder("/game", UTF_8);
    SetFileSystem(fileSystem);
    ClearPackCaches();
    for (FileUse use :
         {FileUse::PICTURE, FileUse::SOUND, FileUse::VIDEO, FileUse::MOVIE, FileUse::FONT, FileUse::SCRIPT}) {
        const FileDiagnosis diagnosis = DiagnoseFile(use, "file", nullptr, {"png", "ogg"});
        (void)DescribeFileProblem(use, diagnosis);
    }
    SetFileSystem(nullptr);
    return 0;
}
