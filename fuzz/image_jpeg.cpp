// JPEG decoder: the input is a whole file. When a second image start (FF D8 FF) follows the
// first, the input is split there into a colour image and its alpha image, decoded by one
// long-lived decoder so that its scratch buffer is reused between inputs.

#include <cstring>

#include "FuzzImage.h"
#include "media/Jpg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CJpg jpg;
    FilePtr file = OpenInput(data, size);
    if (!file) return 0;
    auto surface = std::make_shared<CCappedSurface>();
    // Most inputs are no JPEG: the decoder must refuse them without harm, whatever it answers.
    (void)jpg.Load(surface, file);

    for (size_t split = 2; split + 3 <= size; ++split) {
        if (std::memcmp(data + split, "\xFF\xD8\xFF", 3) != 0) continue;
        (void)jpg.LoadFromMemory(surface, data, int(split), data + split, int(size - split));
        break;
    }
    SetFileSystem(nullptr);
    return 0;
}
