#pragma once

#include <string>
#include <vector>

#include "display/Layer.h"
#include "media/PsdLoader.h"

// One layer of a document: its stored name and the display layer made from it.
struct PsdLayer {
    std::string name;
    LayerPtr layer;
};

// The Photoshop decoder with the document's layers as display layers. It lives with the layers
// because the media library, which reads the records and pixels, knows no layer type; as a
// CPsdLoader it decodes merged images too and can be registered in its place.
class CPsdLayerLoader : public CPsdLoader {
public:
    // Clears the list, then appends every layer in the document's order, made by the renderer:
    // its surface holds the layer's pixels, its left and top are the layer's, "scrn" and
    // "mul " select BLEND_SCREEN and BLEND_MULTIPLY (any other key BLEND_NORMAL), and its alpha
    // is the opacity / 255. Width and height receive the document's size. True on failure,
    // with the list empty.
    [[nodiscard]] bool Decode(std::vector<PsdLayer>& layers, int& width, int& height, const FilePtr& file,
                              const RendererPtr& renderer);
};
