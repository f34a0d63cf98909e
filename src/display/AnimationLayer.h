#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "display/Layer.h"

// A frame animation: a timeline of frame layers keyed by their start in milliseconds, played on
// the engine clock (GetTimeMs), with an optional loop point. It has no picture of its own; every
// pass advances the timeline and hands the pass to the frame shown now, so the frames are
// placed, scaled and faded by this layer's transform and opacity.
class CAnimationLayer : public CLayer {
public:
    // Start time (ms into the cycle) -> frame; an entry without a layer is the loop point.
    using Timeline = std::map<uint32_t, LayerPtr>;

    CAnimationLayer();
    CAnimationLayer(const CAnimationLayer&) = default;
    CAnimationLayer& operator=(const CAnimationLayer&) = default;
    ~CAnimationLayer() override = default;

    // Empties the timeline, makes `layer` the frame at 0, and restarts: the clock starts again at
    // the next pass and the loop count is endless (-1).
    virtual void ResetFrames(const LayerPtr& layer);
    // Sets (or replaces) the frame starting at `time`; no layer makes it the loop point. Time 0
    // is ignored: the first frame is set only by ResetFrames.
    virtual void AddFrame(const LayerPtr& layer, uint32_t time);
    // Whether a frame (not the loop point) follows the one shown now.
    virtual bool HasNextFrame() const;
    // Loops still allowed at the loop point; negative is endless.
    virtual void SetLoopCount(int count) { loopCount = count; }
    virtual Timeline& GetFrames() { return frames; }
    // Chooses the frame for the clock: the last one whose start is not after the time elapsed in
    // the current cycle. At the loop point a new cycle starts where the last one ended, so a
    // late pass keeps the timing; without loops left (or without a loop point) the animation
    // rests on the frame before.
    virtual void Advance();

    // The frame shown now (null before the first frame or on an empty entry).
    LayerPtr GetCurrentFrame() const;
    int GetLoopCount() const { return loopCount; }

    // IDisplayObject
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    // The first frame's size and edges, whichever frame is shown.
    float GetWidth() const override;
    float GetHeight() const override;
    float GetRight() const override;
    float GetBottom() const override;
    // Advances first (unless a shape change is already pending), so a change check by the stage
    // moves the animation on and sees a new frame as CHANGE_SHAPE. Alpha 0 hides nothing.
    uint32_t GetChangeFlags() const override;

    // CDisplayObject
    void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
    void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

private:
    Timeline frames;
    uint64_t startTime = 0;   // clock at the start of the current cycle; 0: not started
    uint32_t currentTime = 0; // key of the frame shown now
    int loopCount = -1;
};
