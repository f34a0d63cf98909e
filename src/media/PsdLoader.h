#pragma once

#include <string>
#include <vector>

#include "media/GraphicsRenderer.h"
#include "media/ImageLoader.h"

// One layer of a document as stored: its picture and the plain values of its record. The
// display library turns these into display layers (CPsdLayerLoader), so that this library
// needs no layer type.
struct PsdLayerRecord {
    // The bytes of the record's name, in the document's character set.
    std::string name;
    int left = 0;
    int top = 0;
    // The four-character blend key, e.g. "norm", "scrn" or "mul ".
    std::string blendKey;
    // 0 (transparent) to 255.
    int opacity = 255;
    // Always made by the renderer; left uncreated (no pixels) for a layer whose size is empty
    // or beyond the decoders' limit.
    SurfacePtr surface;
};

// Photoshop document decoder for 8-bit RGB documents, raw or PackBits-compressed: the merged
// image (3 or 4 channels, colours stored matted against white are un-matted), and the layers.
class CPsdLoader : public IImageLoader {
public:
    void GetExtensions(std::vector<std::string>& extensions) override;
    [[nodiscard]] bool Load(const SurfacePtr& surface, const FilePtr& file) override;

    // Reads every layer record and its channel images into surfaces made by the renderer, and
    // the document's size. Layer pixels keep their stored (straight) colours; a layer without
    // a transparency channel is opaque. True on failure (a layer mask, a compression other than
    // raw or PackBits, data that the file does not hold), with the list empty.
    [[nodiscard]] bool ReadLayers(std::vector<PsdLayerRecord>& layers, int& width, int& height,
                                  const FilePtr& file, IGraphicsRenderer& renderer);
};
