#pragma once

// Shared by the image decoder targets: the input as a file of an in-memory file system, and a
// surface that refuses images above a few megapixels, so that one input cannot take the run's
// memory (the decoders' own limit is far higher and is tested by the unit tests).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/File.h"
#include "media/Surface.h"
#include "platform/null/MemoryFileSystem.h"

class CCappedSurface : public CSurface {
public:
    bool Create(int width, int height, int format, int flags) override {
        if (int64_t(width) * int64_t(height) > (int64_t(1) << 22)) return true;
        return CSurface::Create(width, height, format, flags);
    }
};

// Installs a file system holding only the input and opens it; null when that fails.
inline FilePtr OpenInput(const uint8_t* data, size_t size) {
    auto fileSystem = std::make_shared<CMemoryFileSystem>();
    fileSystem->AddFile("/input", std::string(reinterpret_cast<const char*>(data), size));
    SetFileSystem(fileSystem);
    auto file = std::make_shared<CFile>();
    if (file->Open("/input")) return nullptr;
    return file;
}
