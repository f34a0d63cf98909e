#include <cstdint>
#include <memory>
#include <string>

#include "core/TextHelpers.h"
#include "display/AnimationLayer.h"
#include "display/LayerAttributes.h"
#include "save/SaveData.h"
#include "stage/Stage.h"
#include "tags/LayerTags.h"
#include "tags/LayerTarget.h"
#include "tags/TagMessages.h"
#include "tags/UnusableFiles.h"

using namespace tag_messages;

namespace {

// Whether the page is an animation with this frame in its timeline.
bool HoldsFrame(const LayerPtr& page, const LayerPtr& frame) {
    const auto animation = std::dynamic_pointer_cast<CAnimationLayer>(page);
    if (!animation) return false;
    for (const auto& [time, held] : animation->GetFrames())
        if (held == frame) return true;
    return false;
}

} // namespace

LayerPtr CLayerTags::BuildFrame(CStage& stage, const CScriptBlock& block) {
    const SurfacePtr surface = stage.Surfaces()->GetSurface(block.GetParam("file"));
    if (!surface) {
        engine.ReportError(block, kFileUnusable);
        ReportUnusablePicture(engine, block.GetParam("file"));
        return nullptr;
    }
    SurfacePtr mask;
    if (block.HasParam("mask")) {
        mask = stage.Surfaces()->GetSurface(block.GetParam("mask"));
        if (!mask) {
            engine.ReportError(block, kFileUnusable);
            ReportUnusablePicture(engine, block.GetParam("mask"));
            stage.Surfaces()->ReleaseSurface(surface);
            return nullptr;
        }
    }
    LayerPtr frame = stage.Renderer()->CreateLayer();
    frame->SetSurface(surface);
    // The format is not checked here, but a mask the frame refuses is handed back all the same.
    if (mask) GiveMask(stage, *frame, mask);
    frame->SetAnchorX(frame->GetWidth() * 0.5f);
    frame->SetAnchorY(frame->GetHeight() * 0.5f);
    ApplyLayerAttributes(frame, block.params, block.ReadNote());
    return frame;
}

void CLayerTags::TagAnime(CScriptBlock& block, bool restore) {
    CStage* stage = engine.Stage();
    const std::string& mode = block.GetParam("mode");
    const std::string& id = block.GetParam("id");
    CSaveData& saveData = engine.SaveData();

    if (engine.RunToIndex() != 0) {
        // No picture now: an empty layer holds the place and every mode is recorded, so the
        // replay after the run builds the animation.
        if (mode == "init") {
            TagLydel(block, restore);
            if (stage) {
                stage->RootLayer()->SetLayer(id, stage->NewNode(stage->Renderer()->CreateLayer()));
            }
        }
        if (restore) return;
        if (mode == "init") {
            saveData.StartHistory(block);
        } else {
            saveData.AppendToHistory(block);
        }
        return;
    }

    const bool init = mode == "init";
    const bool add = mode == "add";
    if (!init && !add && mode != "end") {
        engine.ReportError(block, kBadMode);
        return;
    }
    if (!stage) {
        engine.ReportError(block, mode == "end" ? kAnimationNotFound : kFileUnusable);
        return;
    }
    LayerPtr frame;
    if (init || add) {
        frame = BuildFrame(*stage, block);
        if (!frame) return;
        if (!restore) NoteGpuOnlyAttributes(block);
    }

    if (init) {
        auto animation = std::make_shared<CAnimationLayer>();
        animation->ResetFrames(frame);
        if (block.HasParam("loop")) animation->SetLoopCount(ParseDecimalInt(block.GetParam("loop")));
        TagLydel(block, restore);
        stage->RootLayer()->SetLayer(id, stage->NewNode(LayerPtr(std::move(animation))));
        if (!restore) saveData.StartHistory(block);
        return;
    }

    const OrvanteLayerPtr node = FindTreeLayer(stage, id);
    const auto animation = node ? std::dynamic_pointer_cast<CAnimationLayer>(node->GetBackPage()) : nullptr;
    if (!animation) {
        engine.ReportError(block, kAnimationNotFound);
        // The frame was built for an animation that is not there: its images go back.
        if (frame) HandBackImages(*stage, *frame);
        return;
    }
    const auto time = static_cast<uint32_t>(ParseDecimalInt(block.GetParam("time")));
    CAnimationLayer::Timeline& frames = animation->GetFrames();
    const auto existing = frames.find(time);
    const LayerPtr replaced = existing != frames.end() ? existing->second : nullptr;
    animation->AddFrame(frame, time);
    // A frame the animation did not take (time 0 belongs to "init") hands its images back, and
    // so does a frame that a new one replaced, once no page of the node holds it any more.
    if (frame && !HoldsFrame(animation, frame)) HandBackImages(*stage, *frame);
    if (replaced && !HoldsFrame(node->GetBackPage(), replaced) && !HoldsFrame(node->GetForePage(), replaced))
        HandBackImages(*stage, *replaced);
    if (!restore) saveData.AppendToHistory(block);
}
