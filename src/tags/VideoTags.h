#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "context/EngineContext.h"
#include "media/VideoLayer.h"
#include "tags/TagFamily.h"

class CModeTags;
class IWindowVideo;

// Movies from scripts. "video" with an "id" puts a video layer into the layer tree: the
// movie decodes into the layer's surface while the script goes on, and the layer is recorded
// like any other so that a loaded game plays it again. Without an "id" it plays the file over
// the whole window through the stage's window video, and the script waits in STATUS_VIDEO
// until the movie ends or the player skips it ("skip": 1 a click or skipping, 2 the
// right-click role, anything else nothing). "setonvideofinish"/"delonvideofinish" give a
// video layer's end a place to jump to or call.
//
// The decoders are tried in turn on each file, so the format is told by content, not by the
// file's extension.
class CVideoTags {
public:
    using DecoderFactory = std::function<VideoLayerPtr()>;

    // `decoders` in the order they are tried.
    CVideoTags(IEngineContext& engine, CModeTags& modes, std::vector<DecoderFactory> decoders);

    void AddTags(TagMap& map);

    void TagVideo(CScriptBlock& block, bool restore);
    void TagSetonVideoFinish(CScriptBlock& block, bool restore);
    void TagDelonVideoFinish(CScriptBlock& block, bool restore);

    // STATUS_VIDEO's step of the frame update: the movie ended, or the player skipped it (it
    // is then closed). True when the status went back to what it was.
    [[nodiscard]] bool CheckWindowVideo();
    // A window button pressed during the movie: it closes, and the status goes back.
    void CloseWindowVideo();

private:
    void PlayInLayer(const CScriptBlock& block, bool restore);
    void PlayInWindow(const CScriptBlock& block);
    IWindowVideo* WindowVideo();

    IEngineContext& engine;
    CModeTags& modes;
    std::vector<DecoderFactory> decoders;
    // The skip rule of the movie playing over the window.
    int32_t videoSkip = 1;
};
