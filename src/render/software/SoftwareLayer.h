#pragma once

// The image layer of the software renderer, which draws itself on the CPU: the picture is
// resampled through the world matrix into a cached surface (only when its shape or matrix
// changed) and the cache is composited onto the renderer's current target with the blend
// mode and opacity. The state, the input and the change flags are the plain layer's.

#include <cstdint>
#include <memory>

#include "display/Layer.h"
#include "render/software/Blitters.h"

class CSoftwareLayer : public CLayer {
public:
    explicit CSoftwareLayer(RendererPtr renderer);

    // A copy draws as the original does.
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    // Brings the cache and its place on the target up to date.
    void PrepareCachedSurface(const CMatrix2D& world, uint32_t flags, bool smooth) override;
    // Recomputes the wipe's 8-bit alpha from the rule image.
    void UpdateMaskAlpha() override;
    void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

protected:
    // The composite of the cache onto the current target, by blend mode, opacity and the
    // formats of target and cache.
    void CompositeCache(ISurface& target, const BlitRect& rect, float alpha);
    // Whether CompositeCache would copy the cache over every pixel of the target.
    bool CopiesOverAll(ISurface& target, const BlitRect& rect, float alpha) const;
};
