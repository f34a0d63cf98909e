#pragma once

// The image layer of the software renderer, which draws itself on the CPU: the picture is
// resampled through the world matrix into a cached surface (only when its shape or matrix
// changed) and the cache is composited onto the renderer's current target with the blend
// mode and opacity. The state, the input and the change flags are the plain layer's. An 8-bit
// picture (a gray PNG or JPEG) is drawn as opaque gray: it is widened once into a 32-bit copy
// that the 32-bit paths draw from, and widened again when its shape changes (a new picture, or
// pixels changed in place and marked with CHANGE_SHAPE). Onto the screen of a software renderer
// that is drawing a frame, the composite is handed to the renderer, which runs it at the
// frame's end (GdiRenderer.h); onto any other target it runs at once.

#include <cstdint>
#include <memory>

#include "display/Layer.h"
#include "render/software/Blitters.h"
#include "render/software/LayerComposite.h"

class CGdiRenderer;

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
    // The composite of the cache at `rect` on the current target with the layer's blend mode
    // and key at opacity `alpha`.
    LayerComposite MakeComposite(const BlitRect& rect, float alpha) const;
    // The picture the 32-bit paths draw: the layer's own, or the gray copy of an 8-bit one;
    // null when there is nothing to draw.
    const SurfacePtr& DrawnPicture() const;
    // Brings the gray copy of an 8-bit picture up to date, adding CHANGE_SHAPE to `flags` when
    // it was filled anew; true when there is nothing to draw.
    [[nodiscard]] bool UpdateGrayPicture(uint32_t& flags);

private:
    // Who this layer is to the renderer's frame records: a copy is another layer, and a layer
    // given another's state (Clone) stays itself.
    struct Identity {
        Identity() : id(Next()) {}
        Identity(const Identity&) : id(Next()) {}
        Identity& operator=(const Identity&) { return *this; }
        static uint64_t Next();
        uint64_t id;
    };
    Identity drawIdentity;
    // The renderer as the software renderer, when it is one.
    CGdiRenderer* screen = nullptr;
    // The cache was resampled since the layer last drew onto that renderer's screen.
    bool cacheRefilled = false;
    // The opaque 32-bit copy of an 8-bit picture, and the picture it was made from.
    SurfacePtr grayPicture;
    const ISurface* grayPictureOf = nullptr;
};
