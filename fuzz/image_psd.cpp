// Photoshop document decoder (the merged image): the input is a whole file.

#include "FuzzImage.h"
#include "media/PsdLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FilePtr file = OpenInput(data, size);
    if (!file) return 0;
    auto surface = std::make_shared<CCappedSurface>();
    CPsdLoader().Load(surface, file);
    SetFileSystem(nullptr);
    return 0;
}
