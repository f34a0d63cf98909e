#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/ImageLoader.h"

// The growable output of the PNG encoder. A buffer without bytes (capacity 0) only counts the
// encoded size. Callers start at kInitialCapacity, which the images the system saves stay
// far below.
struct PngWriteBuffer {
    static constexpr int kInitialCapacity = 102400;

    explicit PngWriteBuffer(int initialCapacity = kInitialCapacity)
        : data(initialCapacity > 0 ? new uint8_t[initialCapacity] : nullptr),
          capacity(initialCapacity > 0 ? initialCapacity : 0) {}

    std::unique_ptr<uint8_t[]> data;
    int capacity = 0;
    int size = 0;
};

// PNG "tEXt" comments: keyword -> text, both as stored in the file.
using PngComments = std::map<std::string, std::string>;

// PNG decoder (libpng) and encoder into memory.
class CPng : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    // A null surface only probes the header (success means a PNG this decoder reads).
    [[nodiscard]] bool Load(const SurfacePtr& surface, const FilePtr& file) override;

    // Collects the text of every "tEXt" chunk up to "IEND". True when the file is not a PNG
    // or ends early (the comments read so far stay in out).
    [[nodiscard]] virtual bool ReadComments(const FilePtr& file, PngComments& out);
    // Encodes the surface with filter None at the zlib level (-1: zlib's default), one
    // uncompressed "tEXt" chunk per comment. True on failure.
    [[nodiscard]] virtual bool SaveWithComments(const SurfacePtr& surface, PngWriteBuffer& buffer, int level,
                                                const PngComments& comments);
    [[nodiscard]] virtual bool Save(const SurfacePtr& surface, PngWriteBuffer& buffer, int level);
};
