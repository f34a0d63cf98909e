#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/File.h"
#include "media/sound/Sound.h"

// Turns an opened file into a sound source.
class ISoundLoader {
public:
    virtual ~ISoundLoader() = default;
    // Clears the vector, then appends the extensions this loader is chosen by.
    virtual void GetExtensions(std::vector<std::string>& extensions) = 0;
    // True on failure; `out` is then empty.
    [[nodiscard]] virtual bool Load(SoundPtr& out, std::shared_ptr<CFile> file) = 0;
};

using SoundLoaderPtr = std::shared_ptr<ISoundLoader>;
