#pragma once

// The GPU renderer's surface. Its pixels live in memory as those of a plain surface, so that
// the surface manager's loader thread can make and fill it without OpenGL; the main thread
// copies them into a texture when the surface is drawn after a change (a row handed out for
// writing, a fill, a clear, a new size). A render target is the exception: its pixels are a
// texture behind a framebuffer object that only OpenGL draws into, it has no rows (GetRow is
// null, GetPixel -1), and Fill and Clear go through OpenGL. A render target with alpha keeps a
// second texture, the back copy, which the layers drawn into it read as the target's old
// content. OpenGL objects are made lazily on the main thread and made again after a new
// context; a render target then starts empty. An 8-bit surface is read as the alpha of a mask
// (white with its value as alpha); drawn as a picture it is opaque gray, through a second
// texture of the same pixels, made only for a surface that is drawn so. Before a texture is
// changed (an upload), a render target filled or its back copy made, the renderer draws the
// quads it has gathered (CGpuDevice::FlushDraws), which may use them.
//
// Threads: Create, GetRow, Fill and Clear of a surface that is not a render target may run on
// the loader thread while no other thread touches the surface; the rest is main thread only.

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Rect.h"
#include "media/Surface.h"

class CGpuDevice;

class CGpuSurface : public CSurface {
public:
    explicit CGpuSurface(std::shared_ptr<CGpuDevice> device);
    ~CGpuSurface() override;

    [[nodiscard]] bool Create(int width, int height, int format, int flags) override;
    uint8_t* GetRow(int y) override;
    int GetPixel(const TPoint<int>& point) override;
    void Fill(int value) override;
    void Clear() override { Fill(0); }

    bool IsRenderTarget() const { return (flags & SURFACE_RENDER_TARGET) != 0; }

    // Copies the part `area` (target pixels, clipped to the surface) of a render target into
    // its back copy and samples that from now on, until InvalidateBackCopy. True on failure
    // (not a render target, or no OpenGL).
    [[nodiscard]] bool UpdateBackCopy(const TRect<int>& area);
    void InvalidateBackCopy() { backCopyValid = false; }
    // Gives up the OpenGL objects; they are made again when next needed.
    void ReleaseDeviceObjects();
    // The texture to sample (the back copy while it is valid), brought up to date with the
    // pixels in memory; 0 when there is none (main thread).
    uint32_t GetTexture();
    // The texture of the surface drawn as a picture: an 8-bit one's gray copy (red = green =
    // blue = its value, opaque), brought up to date; GetTexture for any other (main thread).
    uint32_t GetPictureTexture();
    // The framebuffer of a render target, made on first use; 0 otherwise (main thread).
    uint32_t GetFramebuffer();

private:
    // Whether the objects were made under the current context; forgets them when not.
    bool ObjectsCurrent();
    [[nodiscard]] bool MakeTexture();
    void Upload();

    std::shared_ptr<CGpuDevice> device;
    uint32_t generation = 0;
    uint32_t texture = 0;
    uint32_t framebuffer = 0;
    uint32_t backTexture = 0;
    uint32_t backFramebuffer = 0;
    uint32_t grayTexture = 0;
    bool backCopyValid = false;
    // The pixels in memory differ from the texture, and from the gray texture.
    std::atomic<bool> dirty{true};
    std::atomic<bool> grayDirty{true};
};
