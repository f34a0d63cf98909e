#pragma once

// The image layer of the GPU renderer: the basic layer with its picture drawn as one quad
// through the built-in effect (or the layer's script shader) into the renderer's current
// target. It places the quad as the software layer places its resampled picture (the mapped
// centre of the first picture pixel on a pixel centre, only target pixels inside the bounds
// of the mapped pixel centres), so both renderers draw the same picture. The colour key is
// applied while sampling; the picture, which other layers may share, is never changed. An
// 8-bit picture is sampled as opaque gray through its surface's picture texture.

#include <memory>

#include "display/Layer.h"

class CGpuRenderer;
struct GpuQuad;

class CGpuLayer : public CLayer {
public:
    explicit CGpuLayer(std::shared_ptr<CGpuRenderer> renderer);
    CGpuLayer(const CGpuLayer& other);
    CGpuLayer& operator=(const CGpuLayer& other) = delete;
    ~CGpuLayer() override;

    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    // Accepts an empty mask, or an 8-bit or 32-bit (by its alpha) mask of the picture's exact
    // size; ignores others.
    void SetMaskSurface(const SurfacePtr& mask) override;
    void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;
    // After a new context a render-target picture is empty and must be drawn again.
    virtual void OnDeviceEvent(bool reset);

    // The built-in effect's pass for this layer's settings onto a target with or without alpha.
    int ChoosePass(bool targetWithAlpha) const;
    // The quad of the picture under `world` onto a target of the given size. True when
    // nothing would be drawn (no picture, a zero scale, nothing on the target).
    [[nodiscard]] bool MakeQuad(const CMatrix2D& world, float alpha, int targetWidth, int targetHeight,
                                GpuQuad& quad) const;

private:
    std::shared_ptr<CGpuRenderer> gpu;
};
