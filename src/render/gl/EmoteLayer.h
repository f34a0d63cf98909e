#pragma once

// The layer that shows an E-mote character: a GPU layer whose picture is an E-mote surface,
// drawn into afresh before every draw of the layer. It counts as changed in every frame, so
// the stage draws a frame for each step of the character's animation. Its picture changes only
// through SetEmoteSurface; a deep clone gets a surface of its own with a clone of the player.
//
// Main thread only.

#include <memory>

#include "render/gl/EmoteSurface.h"
#include "render/gl/GpuLayer.h"

class CEmoteLayer : public CGpuLayer {
public:
    explicit CEmoteLayer(std::shared_ptr<CGpuRenderer> renderer);
    CEmoteLayer(const CEmoteLayer& other);
    CEmoteLayer& operator=(const CEmoteLayer& other) = delete;
    ~CEmoteLayer() override = default;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    // Ignored: the picture is the E-mote surface.
    void SetSurface(const SurfacePtr& surface) override;
    uint32_t GetChangeFlags() const override;
    void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

    // The surface becomes the layer's picture and its E-mote surface.
    virtual void SetEmoteSurface(std::shared_ptr<CEmoteSurface> surface);
    const std::shared_ptr<CEmoteSurface>& GetEmoteSurface() const { return emoteSurface; }

private:
    std::shared_ptr<CGpuRenderer> renderer;
    std::shared_ptr<CEmoteSurface> emoteSurface;
};
