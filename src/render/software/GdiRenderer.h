#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Rect.h"
#include "media/GraphicsRenderer.h"
#include "media/Surface.h"

// The software renderer: a 32-bit frame buffer the size of the window's client area that is
// at the same time a surface (the screen buffer, format SURFACE_RGB32) and the renderer.
// Layers composite into the current target with the software blitters; a frame is shown by
// handing the buffer to the window. Each frame is drawn whole, so the buffer may change from
// frame to frame: the window's own one where it lends one (see BeginFrame).
class CGdiRenderer : public CSurface,
                     public IGraphicsRenderer,
                     public std::enable_shared_from_this<CGdiRenderer> {
public:
    CGdiRenderer();
    ~CGdiRenderer() override;

    // IGraphicsRenderer
    [[nodiscard]] bool Initialize(IRenderWindow* window) override;
    // Draws the frame into the window's own buffer when it has one of the frame's size, so
    // that showing it copies nothing; else into the renderer's. Never fails.
    [[nodiscard]] bool BeginFrame() override;
    void EndFrame() override { Present(); }
    // Clears the renderer's own buffer, whatever the current target (also ISurface::Clear).
    void Clear() override { CSurface::Clear(); }
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    ISurface* GetRenderTarget() override { return renderTarget; }
    void SetRenderTarget(ISurface* surface) override { renderTarget = surface != nullptr ? surface : this; }
    void Capture(const SurfacePtr& surface) override;
    int IsClearPending() override { return clearPending; }
    void SetClearPending(int flag) override { clearPending = flag; }
    std::shared_ptr<ILayer> CreateLayer() override;
    SurfacePtr CreateSurface() override;
    std::string CompileShader(const std::string& name, const std::string& source) override;

    // Shows the part of the buffer inside `first` (a limit on the destination) and inside
    // `second` (a limit on the buffer), at the same place in the window. True when that part
    // is empty and nothing was shown.
    [[nodiscard]] virtual bool PresentRect(const TRect<int>& first, const TRect<int>& second);
    // Shows the whole buffer.
    virtual void Present();

private:
    void ReleaseBuffer();

    IRenderWindow* window = nullptr;
    // The frame buffer belongs to the renderer alone; the surface part only points into it.
    struct FreeBuffer {
        void operator()(uint8_t* buffer) const { std::free(buffer); }
    };
    std::unique_ptr<uint8_t[], FreeBuffer> frameBuffer;
    ISurface* renderTarget = this;
    int clearPending = 0;
};
