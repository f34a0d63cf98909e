#pragma once

// The scenes that both renderers draw for the golden comparison: pictures made pixel by
// pixel, layers placed on a 64 x 48 screen over a gradient, and a group drawn through a render
// target as the layer sets draw theirs. Every scene is built with the renderer it is drawn by.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "display/Layer.h"
#include "media/GraphicsRenderer.h"

constexpr int kSceneWidth = 64;
constexpr int kSceneHeight = 48;

struct Scene {
    std::vector<std::shared_ptr<IDisplayObject>> objects; // drawn in this order
    std::vector<std::shared_ptr<void>> keep;              // what the objects need alive
};

using SceneMaker = std::function<void(const RendererPtr&, Scene&)>;

// A picture of the renderer's kind with every pixel from `pixel` (an 8-bit value for format 0).
inline SurfacePtr Picture(IGraphicsRenderer& r, int w, int h, int format,
                          const std::function<uint32_t(int, int)>& pixel, int flags = 0) {
    SurfacePtr s = r.CreateSurface();
    EXPECT_FALSE(s->Create(w, h, format, flags));
    s->Lock();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = s->GetRow(y);
        for (int x = 0; x < w; ++x) {
            if (format == SURFACE_A8)
                row[x] = uint8_t(pixel(x, y));
            else
                reinterpret_cast<uint32_t*>(row)[x] = pixel(x, y);
        }
    }
    return s;
}

inline uint32_t Rgb(int r, int g, int b, int a = 255) {
    return uint32_t(a & 255) << 24 | uint32_t(r & 255) << 16 | uint32_t(g & 255) << 8 | uint32_t(b & 255);
}

// The screen's gradient and the pictures drawn over it.
inline SurfacePtr Backdrop(IGraphicsRenderer& r) {
    return Picture(r, kSceneWidth, kSceneHeight, SURFACE_RGB32,
                   [](int x, int y) { return Rgb(255 - 3 * x, 5 * y, 4 * x); });
}
inline SurfacePtr Opaque(IGraphicsRenderer& r, int format = SURFACE_RGB32) {
    return Picture(r, 24, 16, format,
                   [](int x, int y) { return Rgb(10 * x, 200 - 12 * y, (x ^ y) & 1 ? 220 : 30); });
}
inline SurfacePtr Translucent(IGraphicsRenderer& r) {
    return Picture(r, 24, 16, SURFACE_ARGB32,
                   [](int x, int y) { return Rgb(250 - 9 * y, 11 * x, 40 + 8 * y, 11 * x + y); });
}
inline SurfacePtr Ramp(IGraphicsRenderer& r) {
    return Picture(r, 24, 16, SURFACE_A8, [](int x, int y) { return uint32_t(10 * x + 3 * y); });
}

inline std::shared_ptr<ILayer> Put(const RendererPtr& r, Scene& scene, const SurfacePtr& surface, float left,
                                   float top) {
    std::shared_ptr<ILayer> layer = r->CreateLayer();
    layer->SetSurface(surface);
    layer->SetLeft(left);
    layer->SetTop(top);
    scene.objects.push_back(layer);
    return layer;
}

// Children drawn into a render target of their own (cleared by the first of them, as a
// fresh target is), which is then drawn as one layer: how a layer set draws a group.
class CTargetGroup : public CDisplayObject {
public:
    CTargetGroup(RendererPtr renderer, int w, int h, int format) : renderer(std::move(renderer)) {
        surface = this->renderer->CreateSurface();
        EXPECT_FALSE(surface->Create(w, h, format, SURFACE_RENDER_TARGET));
        layer = this->renderer->CreateLayer();
        layer->SetSurface(surface);
    }
    void Draw(const CMatrix2D& world, float alphaNow, uint32_t) override {
        ISurface* saved = renderer->GetRenderTarget();
        const int pending = renderer->IsClearPending();
        renderer->SetRenderTarget(surface.get());
        renderer->SetClearPending(CLEAR_PENDING_FRESH);
        for (const auto& child : children) {
            child->Render(CMatrix2D(), 1.0f);
            child->ClearChangeFlags();
        }
        if (renderer->IsClearPending() != 0) {
            surface->Lock();
            surface->Clear();
        }
        renderer->SetRenderTarget(saved);
        renderer->SetClearPending(pending);
        layer->Render(world, alphaNow);
        layer->ClearChangeFlags();
    }
    std::shared_ptr<ILayer> Add(const SurfacePtr& picture, float left, float top) {
        std::shared_ptr<ILayer> child = renderer->CreateLayer();
        child->SetSurface(picture);
        child->SetLeft(left);
        child->SetTop(top);
        children.push_back(child);
        return child;
    }

    RendererPtr renderer;
    SurfacePtr surface;
    std::shared_ptr<ILayer> layer;
    std::vector<std::shared_ptr<ILayer>> children;
};
