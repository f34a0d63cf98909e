#pragma once

#include <string>
#include <vector>

#include "media/ImageLoader.h"

// Photoshop document decoder: the merged image of an 8-bit RGB document with 3 or 4 channels,
// raw or PackBits-compressed. Colours stored matted against white are un-matted.
class CPsdLoader : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    bool Load(const SurfacePtr& surface, const FilePtr& file) override;
};
