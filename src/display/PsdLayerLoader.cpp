/*
 * Turns the Photoshop loader's layer records into renderer layers with each record's surface,
 * position, blend mode and opacity.
 */
#include "display/PsdLayerLoader.h"

namespace {

// Keys compare whole, so "mul" without its trailing space maps to BLEND_NORMAL.
int BlendModeOf(const std::string& key) {
    if (key == "scrn") return BLEND_SCREEN;
    if (key == "mul ") return BLEND_MULTIPLY;
    return BLEND_NORMAL;
}

} // namespace

bool CPsdLayerLoader::Decode(std::vector<PsdLayer>& layers, int& width, int& height, const FilePtr& file,
                             const RendererPtr& renderer) {
    layers.clear();
    std::vector<PsdLayerRecord> records;
    // A null renderer fails too; ReadLayers returns true on failure.
    if (!renderer || ReadLayers(records, width, height, file, *renderer)) return true;
    std::vector<PsdLayer> made;
    made.reserve(records.size());
    for (PsdLayerRecord& record : records) {
        LayerPtr layer = renderer->CreateLayer();
        if (!layer) return true;
        layer->SetSurface(record.surface);
        layer->SetLeft(float(record.left));
        layer->SetTop(float(record.top));
        layer->SetBlendMode(BlendModeOf(record.blendKey));
        layer->SetAlpha(float(record.opacity) / 255.0f);
        made.push_back({std::move(record.name), layer});
    }
    // Moved in only after every layer is made, so a failed CreateLayer leaves the list empty.
    layers = std::move(made);
    return false;
}
