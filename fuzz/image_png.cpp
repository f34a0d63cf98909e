// PNG decoder and comment reader: the input is a whole file. A decoded image is encoded again
// and must decode to the same pixels.

#include <cstring>

#include "FuzzImage.h"
#include "media/Png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FilePtr file = OpenInput(data, size);
    if (!file) return 0;
    CPng png;
    // The header probe and the comment reader must survive any input; whether it is a PNG
    // matters only to the decode below.
    (void)png.Load(nullptr, file);
    PngComments comments;
    (void)png.ReadComments(file, comments);

    auto surface = std::make_shared<CCappedSurface>();
    if (!png.Load(surface, file) && surface->GetWidth() * surface->GetHeight() <= 65536) {
        PngWriteBuffer buffer(4096);
        if (png.SaveWithComments(surface, buffer, 1, {{"k", "v"}})) __builtin_trap();
        auto again = std::make_shared<CSurface>();
        std::string bytes(reinterpret_cast<const char*>(buffer.data.get()), size_t(buffer.size));
        file = OpenInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (!file || png.Load(again, file) || again->GetFormat() != surface->GetFormat() ||
            again->GetWidth() != surface->GetWidth() || again->GetHeight() != surface->GetHeight())
            __builtin_trap();
        for (int y = 0; y < surface->GetHeight(); ++y)
            if (std::memcmp(again->GetRow(y), surface->GetRow(y), size_t(surface->GetPitch())) != 0)
                __builtin_trap();
    }
    SetFileSystem(nullptr);
    return 0;
}
