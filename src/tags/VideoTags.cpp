/*
 * Plays video for the "video" tag. With an "id" the video becomes a layer of the stage; without
 * one it plays in the stage's window video player. The two finish tags attach or clear an event
 * that runs when a layer's video ends. Layer playback tries the decoder factories in order,
 * replaces any layer with that id, and starts a save history entry unless restoring. Window
 * playback switches the engine to the video status. CheckWindowVideo reports when playback has
 * ended or been skipped, and CloseWindowVideo stops it; both restore the previous status.
 */
#include "tags/VideoTags.h"

#include <string>
#include <utility>
#include <vector>

#include "context/Caret.h"
#include "context/OrvanteInput.h"
#include "core/File.h"
#include "core/FileSystem.h"
#include "core/TextHelpers.h"
#include "media/WindowVideo.h"
#include "save/SaveData.h"
#include "script/OrvanteVariables.h"
#include "shell/KeyConfig.h"
#include "stage/Stage.h"
#include "tags/EventTags.h"
#include "tags/LayerTarget.h"
#include "tags/ModeTags.h"

namespace {

// These messages go to ReportError for a missing file, a file no decoder accepts, and a window
// player that fails to open.
constexpr const char* kVideoNotFound = "指定されたファイルは見つかりません。";
constexpr const char* kVideoUnsupported = "指定されたファイルは非対応形式です。";
constexpr const char* kVideoFailed = "再生に失敗しました。";
// What a name without its own extension is tried with, after the bare name.
const std::vector<std::string> kVideoExtensions = {"mja", "ogv"};

constexpr TTagEntry<CVideoTags> kVideoTagsTable[] = {
    {"video", &CVideoTags::TagVideo},
    {"setonvideofinish", &CVideoTags::TagSetonVideoFinish},
    {"delonvideofinish", &CVideoTags::TagDelonVideoFinish},
};

} // namespace

CVideoTags::CVideoTags(IEngineContext& engine, CModeTags& modes, std::vector<DecoderFactory> decoders)
    : engine(engine), modes(modes), decoders(std::move(decoders)) {}

void CVideoTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kVideoTagsTable); }

void CVideoTags::TagVideo(CScriptBlock& block, bool restore) {
    if (block.HasParam("id")) {
        PlayInLayer(block, restore);
    } else {
        PlayInWindow(block);
    }
}

void CVideoTags::PlayInLayer(const CScriptBlock& block, bool restore) {
    CStage* stage = engine.Stage();
    if (!stage) {
        engine.ReportError(block, kVideoNotFound);
        return;
    }
    const std::string& name = block.GetParam("file");
    FilePtr file = stage->Files()->Create();
    // Open returns nonzero on failure, so the file counts as missing only when the bare name and
    // both extensions fail. Example: "op" tries "op", then "op.mja", then "op.ogv".
    if (file->Open(name) && file->Open(name + ".mja") && file->Open(name + ".ogv")) {
        engine.ReportError(block, kVideoNotFound);
        engine.ReportUnusableFile(FileUse::VIDEO, name, stage->Files().get(), kVideoExtensions);
        return;
    }
    const SurfacePtr surface = stage->Renderer()->CreateSurface();
    // Any loop value other than "0", including an empty one, turns looping on.
    const bool loop = block.HasParam("loop") && block.GetParam("loop") != "0";
    VideoLayerPtr video;
    // The first candidate that the factory returns, that rewinds, and whose Open returns 0 is
    // kept. Later factories are never called.
    for (const DecoderFactory& make : decoders) {
        VideoLayerPtr candidate = make();
        // Each decoder reads the file from its start, whatever the one before it read.
        if (candidate && file->Seek(0, 0) == 0 && !candidate->Open(surface, file, loop)) {
            video = std::move(candidate);
            break;
        }
    }
    if (!video) {
        engine.ReportError(block, kVideoUnsupported);
        engine.ReportUnusableFile(FileUse::VIDEO, name, stage->Files().get(), kVideoExtensions);
        return;
    }
    // Without "delaymargin" the decoder keeps its own skip threshold.
    if (block.HasParam("delaymargin"))
        video->SetSkipThreshold(static_cast<int>(ParseDecimalInt(block.GetParam("delaymargin"))));
    LayerPtr layer = stage->Renderer()->CreateLayer();
    layer->SetSurface(surface);
    // The layer is anchored at its centre, using the size read after the surface is attached.
    layer->SetAnchorX(layer->GetWidth() * 0.5f);
    layer->SetAnchorY(layer->GetHeight() * 0.5f);
    const std::string& id = block.GetParam("id");
    // Any layer already under this id is deleted before the new one is set, with restore passed
    // along.
    DeleteLayerWithHistory(stage, engine.SaveData(), id, restore);
    stage->RootLayer()->SetLayer(
        id, std::make_shared<COrvanteLayer>(stage->Renderer(), stage->Surfaces(), layer, video));
    // A restore sets up the layer without starting a new history entry.
    if (!restore) engine.SaveData().StartHistory(block);
}

void CVideoTags::PlayInWindow(const CScriptBlock& block) {
    // While RunToIndex is nonzero nothing happens, not even an error.
    if (engine.RunToIndex() != 0) return;
    IWindowVideo* video = WindowVideo();
    const int volume = static_cast<int>(engine.Variables().GetInt("s.videovol"));
    const int kind = static_cast<int>(ParseDecimalInt(block.GetParam("mode")));
    // The media framework opens plain files of the game folder by their system name.
    const std::string path = GetFileSystem()->ToNativePath(block.GetParam("file"), engine.Charset());
    // A missing player, an empty native path and a failed Open all report the same error and leave
    // the status unchanged.
    if (!video || path.empty() || video->Open(path, volume, kind)) {
        engine.ReportError(block, kVideoFailed);
        // The media framework sees plain files only, never the entries of a pack.
        CFileFactory plainFiles;
        engine.ReportUnusableFile(FileUse::MOVIE, block.GetParam("file"), &plainFiles);
        return;
    }
    // Skip 1, the default, ends playback on a click or while skipping. Skip 2 ends it only on the
    // right-click/enter role. Any other value lets no input end it.
    videoSkip = block.HasParam("skip") ? static_cast<int32_t>(ParseDecimalInt(block.GetParam("skip"))) : 1;
    engine.SetStatus(IEngineContext::STATUS_VIDEO);
}

// Returns true once the player is gone, has closed, or was skipped, and restores the status each
// time. A skip also closes the player and sets s.clickskip to 1.
bool CVideoTags::CheckWindowVideo() {
    IWindowVideo* video = WindowVideo();
    if (!video || !video->IsOpen()) {
        engine.RestoreStatus();
        return true;
    }
    COrvanteKeyConfig& keys = engine.KeyConfig();
    const bool skipped = (videoSkip == 1 && (keys.IsRoleTriggered(ROLE_CLICK) || engine.IsSkipping())) ||
                         (videoSkip == 2 && keys.IsRoleTriggered(ROLE_RCLICK_ENTER));
    if (!skipped) return false;
    video->Close();
    engine.RestoreStatus();
    engine.Variables().SetInt("s.clickskip", 1);
    return true;
}

void CVideoTags::CloseWindowVideo() {
    if (IWindowVideo* video = WindowVideo()) video->Close();
    engine.RestoreStatus();
}

IWindowVideo* CVideoTags::WindowVideo() {
    CStage* stage = engine.Stage();
    return stage ? stage->GetWindowVideo().get() : nullptr;
}

void CVideoTags::TagSetonVideoFinish(CScriptBlock& block, bool) {
    GiveEventBlockItsFile(engine, block);
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), block.GetParam("id"));
    const VideoLayerPtr video = node ? node->GetVideo() : nullptr;
    if (!video) return;
    // The end is seen while the layer tree is drawn; the event, which may change the tree,
    // waits for the next frame's update.
    video->SetFinishCallback(
        [&engine = engine, event = modes.BindFinishEvent(block)] { engine.Defer(event); });
}

// An empty function clears the callback. An id with no video is ignored.
void CVideoTags::TagDelonVideoFinish(CScriptBlock& block, bool) {
    const OrvanteLayerPtr node = FindTreeLayer(engine.Stage(), block.GetParam("id"));
    if (const VideoLayerPtr video = node ? node->GetVideo() : nullptr) video->SetFinishCallback({});
}
