#include "tags/LayerTags.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/MoveMapEntries.h"
#include "core/TextHelpers.h"
#include "display/LayerAttributes.h"
#include "media/ImageLoader.h"
#include "save/SaveData.h"
#include "stage/Stage.h"
#include "tags/LayerTarget.h"
#include "tags/TagMessages.h"
#include "tags/UnusableFiles.h"

using namespace tag_messages;

namespace {

constexpr TTagEntry<CLayerTags> kLayerTagsTable[] = {
    {"lyc", &CLayerTags::TagLyc},        {"lydel", &CLayerTags::TagLydel},
    {"animedel", &CLayerTags::TagLydel}, {"lyrename", &CLayerTags::TagLyrename},
    {"lyprop", &CLayerTags::TagLyprop},  {"lyshader", &CLayerTags::TagLyshader},
    {"anime", &CLayerTags::TagAnime},
};

} // namespace

void CLayerTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kLayerTagsTable); }

void GiveMask(CStage& stage, ILayer& layer, const SurfacePtr& mask) {
    layer.SetMaskSurface(mask);
    if (mask && layer.GetMaskSurface() != mask) stage.Surfaces()->ReleaseSurface(mask);
}

void HandBackImages(CStage& stage, const ILayer& layer) {
    // A plain-colour picture was never the manager's: it ignores it.
    for (const SurfacePtr& surface : {layer.GetSurface(), layer.GetMaskSurface()})
        if (surface) stage.Surfaces()->ReleaseSurface(surface);
}

SolidColour ParseSolidColour(const std::string& text) {
    const bool prefixed = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const bool opaque = (prefixed && text.size() == 8) || text.size() == 6;
    const uint32_t value = ParseHexNumber(text);
    if (opaque) return {SURFACE_RGB32, value | 0xFF000000u};
    return {SURFACE_ARGB32, value};
}

LayerPtr CLayerTags::BuildPicture(CStage& stage, const CScriptBlock& block) {
    // The plain colour stands in for a picture that does not load; whether it loads is the
    // game folder's state, so the colour's parameters count as read either way.
    for (const char* key : {"width", "height", "color"})
        block.MarkRead(key);
    SurfacePtr surface = stage.Surfaces()->GetSurface(block.GetParam("file"));
    if (!surface) {
        if (!block.HasParam("width") || !block.HasParam("height") || !block.HasParam("color")) {
            engine.ReportError(block, kFileUnusable);
            ReportUnusablePicture(engine, block.GetParam("file"));
            return nullptr;
        }
        // A named picture that fails falls back to the plain colour without an error; the
        // debug line still says why the picture was not shown.
        if (!block.GetParam("file").empty()) ReportUnusablePicture(engine, block.GetParam("file"));
        const int width = ParseDecimalInt(block.GetParam("width"));
        const int height = ParseDecimalInt(block.GetParam("height"));
        // A picture larger than any image the decoders accept is refused like one of them,
        // rather than taking gigabytes (or the process) for one script typo.
        if (width > kMaxImageSide || height > kMaxImageSide) {
            engine.ReportError(block, kFileUnusable);
            return nullptr;
        }
        const SolidColour colour = ParseSolidColour(block.GetParam("color"));
        surface = stage.Renderer()->CreateSurface();
        // A zero or negative size gives an empty picture: nothing to see, nothing to report.
        (void)surface->Create(width, height, colour.format, 0);
        surface->Lock();
        surface->Fill(static_cast<int>(colour.value));
        surface->ExtendEdges();
    }
    SurfacePtr mask;
    if (block.HasParam("mask")) {
        mask = stage.Surfaces()->GetSurface(block.GetParam("mask"));
        if (!mask || mask->GetFormat() != SURFACE_A8) {
            engine.ReportError(block, kFileUnusable);
            if (!mask) ReportUnusablePicture(engine, block.GetParam("mask"));
            stage.Surfaces()->ReleaseSurface(surface);
            if (mask) stage.Surfaces()->ReleaseSurface(mask);
            return nullptr;
        }
    }
    LayerPtr layer = stage.Renderer()->CreateLayer();
    layer->SetSurface(surface);
    if (mask) GiveMask(stage, *layer, mask);
    layer->SetAnchorX(layer->GetWidth() * 0.5f);
    layer->SetAnchorY(layer->GetHeight() * 0.5f);
    return layer;
}

void CLayerTags::TagLyc(CScriptBlock& block, bool restore) {
    CStage* stage = engine.Stage();
    if (!stage) {
        engine.ReportError(block, kFileUnusable);
        return;
    }
    LayerPtr layer;
    if (engine.RunToIndex() != 0) {
        layer = stage->Renderer()->CreateLayer();
    } else {
        layer = BuildPicture(*stage, block);
        if (!layer) return;
    }
    TagLydel(block, restore);
    const std::string& id = block.GetParam("id");
    stage->RootLayer()->SetLayer(id, stage->NewNode(layer));
    if (!restore) engine.SaveData().StartHistory(block);
}

void CLayerTags::TagLydel(CScriptBlock& block, bool restore) {
    DeleteLayerWithHistory(engine.Stage(), engine.SaveData(), block.GetParam("id"), restore);
}

void CLayerTags::TagLyrename(CScriptBlock& block, bool restore) {
    CStage* stage = engine.Stage();
    const std::string& from = block.GetParam("id");
    const OrvanteLayerPtr node = FindTreeLayer(stage, from);
    if (!node) {
        engine.ReportError(block, kLayerNotFound);
        return;
    }
    std::vector<std::string> moved;
    stage->DeleteLayer(from, &moved);
    const std::string& to = block.GetParam("to");
    // Whatever the layer lands on leaves the tree: its histories must go with it, or a loaded
    // game would bring the replaced layers back.
    std::vector<std::string> replaced;
    stage->DeleteLayer(to, &replaced);
    stage->RootLayer()->SetLayer(to, node);
    if (!restore) MoveHistories(*stage, from, to, moved, replaced);
}

void CLayerTags::MoveHistories(CStage& stage, const std::string& from, const std::string& to,
                               const std::vector<std::string>& movedPaths,
                               const std::vector<std::string>& replacedPaths) {
    CSaveData& saveData = engine.SaveData();
    std::vector<std::pair<std::string, std::string>> histories;
    std::vector<std::pair<std::string, std::string>> messageLayers;
    for (const std::string& path : movedPaths) {
        if (saveData.recordedTags.count(path) == 0) continue;
        const std::string newPath = to + path.substr(from.size());
        histories.emplace_back(path, newPath);
        if (stage.FindMessageLayer(path)) messageLayers.emplace_back(path, newPath);
    }
    saveData.DropHistories(replacedPaths);
    MoveMapEntries(saveData.recordedTags, histories);
    for (const auto& [path, newPath] : histories) {
        for (CScriptBlock& recorded : saveData.recordedTags[newPath])
            recorded.params["id"] = newPath;
    }
    // Other per-message-layer state of the engine (font stacks, scene tweens, glyphs, the
    // current id) keeps the old id.
    stage.RenameMessageLayers(messageLayers);
    MoveMapEntries(saveData.messageBlocks, messageLayers);
    MoveMapEntries(saveData.messageLayerFonts, messageLayers);
    MoveMapEntries(saveData.prohibitBlocks, messageLayers);
    MoveMapEntries(saveData.pendingProhibitBlocks, messageLayers);
    MoveMapEntries(saveData.layoutBlocks, messageLayers);
    MoveMapEntries(saveData.pendingLayoutBlocks, messageLayers);
}
