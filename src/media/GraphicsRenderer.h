#pragma once

#include <memory>
#include <string>

#include "media/Surface.h"

class ILayer;
class IRenderWindow;

// The drawing device: the frame, the current render target, screen capture, and the
// factories of layers and surfaces that suit it.
class IGraphicsRenderer {
public:
    virtual ~IGraphicsRenderer() = default;
    // True on failure.
    [[nodiscard]] virtual bool Initialize(IRenderWindow* window) = 0;
    [[nodiscard]] virtual bool BeginFrame() = 0;
    virtual void EndFrame() = 0;
    // Clears the current render target to transparent black.
    virtual void Clear() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // The surface drawn into; null (GPU) or the renderer's own buffer (software) for the
    // screen buffer.
    virtual ISurface* GetRenderTarget() = 0;
    // Null selects the screen buffer.
    virtual void SetRenderTarget(ISurface* surface) = 0;
    // Recreates the surface as a SURFACE_RGB32 copy of the screen buffer.
    virtual void Capture(const SurfacePtr& surface) = 0;
    virtual int IsClearPending() = 0;
    virtual void SetClearPending(int flag) = 0;
    virtual std::shared_ptr<ILayer> CreateLayer() = 0;
    virtual SurfacePtr CreateSurface() = 0;
    // "" on success, else the compiler's message.
    virtual std::string CompileShader(const std::string& name, const std::string& source) = 0;
};

using RendererPtr = std::shared_ptr<IGraphicsRenderer>;
