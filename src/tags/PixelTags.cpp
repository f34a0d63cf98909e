#include "tags/PixelTags.h"

#include <memory>
#include <string>

#include "core/FileHelpers.h"
#include "media/Png.h"
#include "save/SaveData.h"
#include "save/SaveFolder.h"
#include "tags/LayerPixels.h"
#include "tags/LayerTarget.h"
#include "tags/TagMessages.h"
#include "tags/UnusableFiles.h"

namespace {

using tag_messages::kLayerNotFound;
using tag_messages::kNoSurface;
constexpr TTagEntry<CPixelTags> kPixelTagsTable[] = {
    {"lyedit", &CPixelTags::TagLyedit},
    {"lysave", &CPixelTags::TagLysave},
};

} // namespace

void CPixelTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kPixelTagsTable); }

void CPixelTags::TagLyedit(CScriptBlock& block, bool restore) {
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), block.GetParam("id"));
    if (!node) {
        engine.ReportError(block, kLayerNotFound);
        return;
    }
    const std::string error = EditPixels(*node, block.params);
    // The names the edit reads (PixelOperation): the colour of "add" and "multiply", the
    // picture and its place of "blend".
    const std::string& mode = block.GetParam("mode");
    if (mode == "add" || mode == "multiply") block.MarkRead("color");
    if (mode == "blend") {
        for (const char* key : {"file", "left", "top"})
            block.MarkRead(key);
    }
    if (!error.empty()) {
        engine.ReportError(block, error.c_str());
        if (error == tag_messages::kFileUnusable) ReportUnusablePicture(engine, block.GetParam("file"));
        // While the debugger runs to a block the layers have no pictures yet: the edit must
        // still be recorded, so that the replay makes it on the real picture.
        if (engine.RunToIndex() == 0) return;
    }
    if (!restore) engine.SaveData().AppendToHistory(block);
}

void CPixelTags::TagLysave(CScriptBlock& block, bool) {
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), block.GetParam("id"));
    if (!node) {
        engine.ReportError(block, kLayerNotFound);
        return;
    }
    const SurfacePtr surface = node->GetSurface();
    if (!surface) {
        engine.ReportError(block, kNoSurface);
        return;
    }
    const CharsetKind kind = engine.Charset();
    const std::string name = WithPictureExtension(block.GetParam("file"), kind);
    PngWriteBuffer buffer;
    CPng png;
    // A picture that cannot be encoded (an empty one) leaves no file, as one that cannot be
    // written.
    if (png.Save(surface, buffer, -1)) return;
    // A file that cannot be written is not reported; none is left half written.
    (void)WriteFileReplacing(InSaveFolder(name), buffer.data.get(), static_cast<size_t>(buffer.size), kind);
}
