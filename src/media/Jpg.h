#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/ImageLoader.h"

// JPEG decoder (libjpeg-turbo) from memory. Colour images become 32-bit surfaces straight from
// the decoder (blue, green, red, 255), grayscale images 8-bit ones.
class CJpg : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    [[nodiscard]] bool Load(const SurfacePtr& surface, const FilePtr& file) override;

    // Decodes data; with alphaData (a grayscale JPEG of the same size) the surface gets alpha
    // from it. The alpha image is decoded into a scratch buffer that this object keeps, so
    // only that form must not run on one object from two threads. True on failure.
    [[nodiscard]] virtual bool LoadFromMemory(const SurfacePtr& surface, const uint8_t* data, int size,
                                              const uint8_t* alphaData, int alphaSize);
    // The bytes of alpha scratch memory this object keeps between calls: the size of the
    // largest alpha image it decoded.
    size_t GetScratchBytes() const { return scratch.size(); }

private:
    std::vector<uint8_t> scratch;
};
