#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/File.h"
#include "core/Memory.h"
#include "core/PackFile.h"
#include "core/TextHelpers.h"
#include "display/LayerAttributes.h"
#include "save/SaveData.h"
#include "stage/Stage.h"
#include "tags/LayerTags.h"
#include "tags/LayerTarget.h"
#include "tags/TagMessages.h"
#include "tags/UnusableFiles.h"

using namespace tag_messages;

namespace {

// The masks a node hands back when it dies: its pages' (once each) or its group mask.
std::vector<SurfacePtr> HeldMasks(const COrvanteLayer& node) {
    std::vector<SurfacePtr> masks;
    if (!node.IsLeaf()) {
        if (node.GetGroupMask()) masks.push_back(node.GetGroupMask());
        return masks;
    }
    for (const LayerPtr& page : {node.GetForePage(), node.GetBackPage()}) {
        const SurfacePtr mask = page->GetMaskSurface();
        if (mask && std::find(masks.begin(), masks.end(), mask) == masks.end()) masks.push_back(mask);
    }
    return masks;
}

// Sets the node's mask to an image just borrowed (or none) and keeps the borrowing even: the
// node holds one reference for each mask it shows, so the masks it no longer shows, and a new
// one it refused or already held, are handed back.
void ReplaceNodeMask(CStage& stage, COrvanteLayer& node, const SurfacePtr& mask) {
    const std::vector<SurfacePtr> before = HeldMasks(node);
    node.SetMaskSurface(mask);
    const std::vector<SurfacePtr> after = HeldMasks(node);
    auto holds = [](const std::vector<SurfacePtr>& list, const SurfacePtr& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    for (const SurfacePtr& old : before)
        if (!holds(after, old)) stage.Surfaces()->ReleaseSurface(old);
    if (mask && (!holds(after, mask) || holds(before, mask))) stage.Surfaces()->ReleaseSurface(mask);
}

} // namespace

void CLayerTags::TagLyprop(CScriptBlock& block, bool restore) {
    CStage* stage = engine.Stage();
    const LayerTarget target = ResolveLayerTarget(stage, block.GetParam("id"));
    if (!target.IsFound()) {
        engine.ReportError(block, kLayerNotFound);
        return;
    }
    if (target.node) {
        target.node->ApplyAttributes(block.params, block.ReadNote());
        ApplyNodeProperties(*stage, *target.node, block);
    } else {
        // A message layer takes only the common attributes.
        ApplyLayerAttributes(target.AsLayer(), block.params, block.ReadNote());
    }
    if (!restore) {
        NoteGpuOnlyAttributes(block);
        engine.SaveData().RecordTagById(block);
    }
}

void CLayerTags::NoteGpuOnlyAttributes(const CScriptBlock& block) {
    // As the OpenGL renderer tells them: a flag is on unless "0", white multiplies nothing,
    // and no name is no shader.
    const auto given = [&block](const char* name) -> const std::string* {
        const auto found = block.params.find(name);
        return found == block.params.end() ? nullptr : &found->second;
    };
    if (const std::string* v = given("negative"); v && ParseFlag(*v))
        engine.NoteGpuOnlyAsk(GpuOnlyAsk::NEGATIVE, &block);
    if (const std::string* v = given("grayscale"); v && ParseFlag(*v))
        engine.NoteGpuOnlyAsk(GpuOnlyAsk::GRAYSCALE, &block);
    if (const std::string* v = given("colormultiply"); v && static_cast<int>(ParseHexNumber(*v)) != 0xFFFFFF)
        engine.NoteGpuOnlyAsk(GpuOnlyAsk::COLOR_MULTIPLY, &block);
    if (const std::string* v = given("shader"); v && !v->empty())
        engine.NoteGpuOnlyAsk(GpuOnlyAsk::SHADER, &block);
}

void CLayerTags::ApplyNodeProperties(CStage& stage, COrvanteLayer& node, const CScriptBlock& block) {
    const CharsetKind charset = engine.Charset();
    if (block.HasParam("shadertexture")) {
        std::vector<ShaderTexture> textures;
        for (const std::string& name : SplitString(block.GetParam("shadertexture"), ",", charset)) {
            if (!block.HasParam(name)) continue;
            const OrvanteLayerPtr source = FindTreeLayer(&stage, block.GetParam(name));
            if (!source) continue;
            if (SurfacePtr surface = source->GetSurface()) textures.push_back({name, std::move(surface)});
        }
        node.SetShaderTextures(textures);
    }
    if (block.HasParam("clickablethreshold"))
        node.SetClickableThreshold(ParseDecimalInt(block.GetParam("clickablethreshold")));
    if (block.HasParam("draggable")) node.SetDraggable(ParseFlag(block.GetParam("draggable")));
    if (block.HasParam("dragarea")) {
        const std::vector<std::string> parts =
            SplitStringEscaped(block.GetParam("dragarea"), ",", "\\", charset);
        if (parts.size() == 4) {
            const auto left = static_cast<float>(ParseDecimalNumber(parts[0]));
            const auto top = static_cast<float>(ParseDecimalNumber(parts[1]));
            const auto right = static_cast<float>(ParseDecimalNumber(parts[2]));
            const auto bottom = static_cast<float>(ParseDecimalNumber(parts[3]));
            node.SetDragArea(TRect<float>(left, top, right - left + 1, bottom - top + 1));
        }
    }
    if (block.HasParam("intermediate_render")) {
        const std::string& mode = block.GetParam("intermediate_render");
        node.SetIntermediateRender(ParseFlag(mode));
        if (mode == "1") node.SetIntermediateRenderMode(SURFACE_ARGB32);
        if (mode == "2") node.SetIntermediateRenderMode(SURFACE_RGB32);
    }
    // No picture is loaded while the debugger runs to a block; the replay after the run sets it.
    if (block.HasParam("intermediate_render_mask") && engine.RunToIndex() == 0) {
        const std::string& name = block.GetParam("intermediate_render_mask");
        const SurfacePtr mask = stage.Surfaces()->GetSurface(name);
        // An empty name takes the mask away; any other that fails leaves none, silently.
        if (!mask && !name.empty()) ReportUnusablePicture(engine, name);
        ReplaceNodeMask(stage, node, mask);
    }
    if (block.HasParam("alpha"))
        node.SetShowAlpha(static_cast<float>(ParseDecimalNumber(block.GetParam("alpha"))) / 255.0f);
}

void CLayerTags::TagLyshader(CScriptBlock& block, bool) {
    CStage* stage = engine.Stage();
    const FilePtr file = stage ? stage->Files()->Create() : std::make_shared<COrvantePackFile>();
    const MemoryPtr bytes =
        file->Open(block.GetParam("file")) ? nullptr : ReadWholeFile(*file, kMaxTextFileSize);
    if (!bytes) {
        engine.ReportError(block, kFileNotFound);
        // Why not (missing, no regular file, too large), at level 2.
        engine.ReportUnusableFile(FileUse::SHADER, block.GetParam("file"),
                                  stage ? stage->Files().get() : nullptr);
        return;
    }
    // The source is the text up to the first zero byte, as a C string of the file would be.
    const char* text = reinterpret_cast<const char*>(bytes->GetData());
    const std::string source(text, strnlen(text, bytes->GetSize()));
    if (!stage || !stage->Renderer()) return;
    const std::string error = stage->Renderer()->CompileShader(block.GetParam("id"), source);
    if (!error.empty()) {
        engine.ScriptError(1, block, "シェーダーのコンパイルに失敗しました。\n%s", error.c_str());
        return;
    }
    engine.NoteGpuOnlyAsk(GpuOnlyAsk::SHADER, &block);
}
