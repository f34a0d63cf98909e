#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/Surface.h"

class CFile;
class ILayer;
class IRenderWindow;
struct EmotePlayerHandle;

// An E-mote character's layer and the handle scripts reach its player by.
struct EmoteCharacter {
    std::shared_ptr<ILayer> layer;
    std::shared_ptr<EmotePlayerHandle> player;
};

enum ClearPending : int {
    CLEAR_PENDING_FRESH = 1,
    CLEAR_PENDING_UNLESS_COVERED = 2,
};

// The drawing device: the frame, the current render target, screen capture, and the
// factories of layers and surfaces that suit it.
class IGraphicsRenderer {
public:
    virtual ~IGraphicsRenderer() = default;
    // True on failure.
    [[nodiscard]] virtual bool Initialize(IRenderWindow* window) = 0;
    [[nodiscard]] virtual bool BeginFrame() = 0;
    virtual void EndFrame() = 0;
    // The window's picture may be stale (uncovered, rescaled): the frame being drawn, or else
    // the next one, is drawn and presented whole. A renderer that draws only what changed
    // (the software one) needs to know; one that always draws whole frames ignores it.
    virtual void RedrawWhole() {}
    // Clears the current render target to transparent black.
    virtual void Clear() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    // The window's size changed (sizing, full screen): the screen follows it. A renderer whose
    // screen keeps the size it started with does nothing. True on failure (the window has no
    // area now); the screen then keeps its size.
    [[nodiscard]] virtual bool SetDisplayMode() { return false; }
    // The surface drawn into; null (GPU) or the renderer's own buffer (software) for the
    // screen buffer.
    virtual ISurface* GetRenderTarget() = 0;
    // Null selects the screen buffer.
    virtual void SetRenderTarget(ISurface* surface) = 0;
    // Recreates the surface as a SURFACE_RGB32 copy of the screen buffer.
    virtual void Capture(const SurfacePtr& surface) = 0;
    // The clear of the current target that its first drawn layer settles: CLEAR_PENDING_FRESH
    // (the layer is copied as it is, what it leaves uncovered is cleared) or
    // CLEAR_PENDING_UNLESS_COVERED (the target is cleared first unless the layer paints all of
    // it with an opaque copy); 0 for none.
    virtual int IsClearPending() = 0;
    virtual void SetClearPending(int flag) = 0;
    virtual std::shared_ptr<ILayer> CreateLayer() = 0;
    virtual SurfacePtr CreateSurface() = 0;
    // "" on success, else the compiler's message.
    virtual std::string CompileShader(const std::string& name, const std::string& source) = 0;
    // A layer that draws the E-mote character made from `files` (media/EmoteRuntime.h), at
    // width x height when both are given, moving by itself when `autoAdvance`. A load that
    // fails still gives the layer, with a player handle that holds none. No layer on renderers
    // that draw no characters.
    virtual EmoteCharacter CreateEmoteLayer(const std::vector<std::shared_ptr<CFile>>& files, int width,
                                            int height, bool autoAdvance) {
        (void)files;
        (void)width;
        (void)height;
        (void)autoAdvance;
        return {};
    }
};

using RendererPtr = std::shared_ptr<IGraphicsRenderer>;
