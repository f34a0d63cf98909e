#pragma once

#include <functional>
#include <memory>

#include "core/File.h"
#include "media/Surface.h"

// A video that plays inside the layer tree: it decodes into a surface that a layer shows.
// The Ogg Theora and the motion-JPEG decoders implement it; the "video" tag tries them in
// turn on the same file, so Open must not assume the file is at its start.
//
// Threading: every operation is called on the main thread. A decoder may keep threads of its
// own, but the target surface is written only from Update, and the finish function runs only
// from Update, so it may change the layer tree or the script's state.
class IVideoLayer {
public:
    using FinishCallback = std::function<void()>;

    virtual ~IVideoLayer() = default;
    // Starts playing `file` (opened by the caller) into `target`, looping with `loop`. True on
    // failure: the file is not of this decoder's kind or cannot be decoded; nothing then runs.
    [[nodiscard]] virtual bool Open(const SurfacePtr& target, const FilePtr& file, bool loop) = 0;
    // Once per drawn frame: puts the frame due now into the target. At the end of a video that
    // does not loop it stops and calls the finish function once.
    virtual void Update() = 0;
    virtual bool IsPlaying() = 0;
    // The lag in milliseconds beyond which frames are dropped to catch up; negative: never
    // (the default). A decoder that never drops frames ignores it.
    virtual void SetSkipThreshold(int milliseconds) = 0;
    // Replaces the finish function; an empty one removes it.
    virtual void SetFinishCallback(FinishCallback callback) = 0;
};

using VideoLayerPtr = std::shared_ptr<IVideoLayer>;
