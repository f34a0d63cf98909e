#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/File.h"
#include "media/Surface.h"

// The largest width and height any decoder accepts: larger images are refused before
// anything is allocated, which also keeps every byte count of a surface inside an int.
constexpr int kMaxImageSide = 16384;

// A decoder of one image format.
class IImageLoader {
public:
    virtual ~IImageLoader() = default;
    // Clears the list, then appends the decoder's file extensions (without the dot).
    virtual void GetExtensions(std::vector<std::string>& extensions) = 0;
    // Decodes the file (from its start) into the surface, which is created, filled and has
    // its edges extended. True on failure.
    [[nodiscard]] virtual bool Load(const SurfacePtr& surface, const FilePtr& file) = 0;
};

using ImageLoaderPtr = std::shared_ptr<IImageLoader>;

// Reads count bytes unless the file ends first (files may return fewer bytes per call);
// returns the number read.
size_t ReadImageBytes(CFile& file, void* out, size_t count);
