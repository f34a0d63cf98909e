#pragma once

// A renderer for tests that only makes plain in-memory surfaces: it draws nothing, has no
// screen and makes no layers. Tests derive from it to count or refuse surfaces.

#include <memory>
#include <string>

#include "media/GraphicsRenderer.h"
#include "media/Surface.h"

class SurfaceRenderer : public IGraphicsRenderer {
public:
    bool Initialize(IRenderWindow*) override { return false; }
    bool BeginFrame() override { return false; }
    void EndFrame() override {}
    void Clear() override {}
    int GetWidth() override { return 0; }
    int GetHeight() override { return 0; }
    ISurface* GetRenderTarget() override { return nullptr; }
    void SetRenderTarget(ISurface*) override {}
    void Capture(const SurfacePtr&) override {}
    int IsClearPending() override { return 0; }
    void SetClearPending(int) override {}
    std::shared_ptr<ILayer> CreateLayer() override { return nullptr; }
    SurfacePtr CreateSurface() override { return std::make_shared<CSurface>(); }
    std::string CompileShader(const std::string&, const std::string&) override { return ""; }
};
