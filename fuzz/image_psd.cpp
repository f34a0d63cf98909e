// Photoshop document decoder, the merged image and the layers: the input is a whole file.

#include <vector>

#include "FuzzImage.h"
#include "display/PsdLayerLoader.h"
#include "render/software/GdiRenderer.h"

// The software renderer, whose surfaces are capped like the merged image's.
class CCappedRenderer : public CGdiRenderer {
public:
    SurfacePtr CreateSurface() override { return std::make_shared<CCappedSurface>(); }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FilePtr file = OpenInput(data, size);
    if (!file) return 0;
    CPsdLayerLoader loader;
    // Most inputs are no document: both readers must refuse them without harm, whatever they
    // answer.
    (void)loader.Load(std::make_shared<CCappedSurface>(), file);
    std::vector<PsdLayer> layers;
    int width = 0, height = 0;
    (void)loader.Decode(layers, width, height, file, std::make_shared<CCappedRenderer>());
    SetFileSystem(nullptr);
    return 0;
}
