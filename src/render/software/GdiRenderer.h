#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Rect.h"
#include "media/GraphicsRenderer.h"
#include "media/Surface.h"
#include "render/software/LayerComposite.h"

class CFrameDamage;

// The software renderer: a 32-bit frame buffer the size of the window's client area that is
// at the same time a surface (the screen buffer, format SURFACE_RGB32) and the renderer.
// Layers composite into the current target with the software blitters; a frame is shown by
// handing the buffer to the window: the window's own one where it lends one (see BeginFrame).
//
// Between BeginFrame and EndFrame the software layers hand their composites onto the buffer to
// RecordComposite instead of running them. EndFrame compares them with the last frame's: the
// places of layers that came or went, moved, changed their picture or how it is drawn, or
// changed their order are what changed (FrameDamage.h). Only there is the buffer, which keeps
// the last frame, cleared and drawn again, and only there is it presented; a frame that
// changed nothing presents nothing. The whole frame is drawn and presented when the change
// cannot be bounded: the first frame, a buffer other than the last frame's, or RedrawWhole.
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
    // Draws what changed and presents it; outside a frame, presents the whole buffer.
    void EndFrame() override;
    // Clears the renderer's own buffer, whatever the current target (also ISurface::Clear);
    // within a frame, what the frame drew onto it so far.
    void Clear() override;
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    ISurface* GetRenderTarget() override { return renderTarget; }
    void SetRenderTarget(ISurface* surface) override;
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

    // Whether a frame is being drawn: composites onto the buffer are then recorded.
    bool IsRecording() const { return recording; }
    // A composite of the layer numbered `layer` onto the buffer, with the clear that the
    // buffer has pending; `changed`: the layer's picture or the way it is drawn changed since
    // the last frame.
    void RecordComposite(uint64_t layer, LayerComposite composite, bool changed);
    // The window's picture may be stale: the frame being drawn, or else the next one, is drawn
    // and presented whole.
    void RedrawWhole() override { wholeFrame = true; }

private:
    // What a frame drew of one layer: enough to tell whether the next frame draws it alike.
    struct DrawRecord {
        uint64_t layer = 0;
        TRect<int> place;
        // Where in the cache the place starts: a picture larger than the screen can move under
        // the same place.
        int cacheX = 0;
        int cacheY = 0;
        const ISurface* cache = nullptr;
        const ISurface* picture = nullptr;
        int blendMode = 0;
        uint32_t colorKey = 0;
        int opacity = 0;
        bool opaqueWithHoles = false;
        bool plainCopy = false;
        bool operator==(const DrawRecord&) const = default;
    };
    struct Recorded {
        LayerComposite composite;
        DrawRecord record;
        bool changed = false;
    };

    void ReleaseBuffer();
    // The composites recorded so far are dropped: the buffer is cleared before the rest.
    void ClearRecorded();
    // Where this frame differs from the last one (the whole screen when that cannot be told).
    void FindDamage(CFrameDamage& damage) const;
    // Clears (when the frame clears) and draws the frame's composites inside `part`.
    void DrawFrameIn(const TRect<int>& part);
    // How much of the buffer a band of DrawFrameIn covers: well inside a core's second-level
    // cache, with room for the rows the composites read.
    static constexpr int kBandBytes = 128 * 1024;

    IRenderWindow* window = nullptr;
    // The frame buffer belongs to the renderer alone; the surface part only points into it.
    struct FreeBuffer {
        void operator()(uint8_t* buffer) const { std::free(buffer); }
    };
    std::unique_ptr<uint8_t[], FreeBuffer> frameBuffer;
    ISurface* renderTarget = this;
    int clearPending = 0;

    // The frame being drawn: its composites onto the buffer, whether the buffer is cleared
    // first, and the surfaces drawn into meanwhile (a layer showing one shows new pixels).
    bool recording = false;
    std::vector<Recorded> frame;
    bool frameClears = false;
    std::unordered_set<const ISurface*> drawnInto;
    // The last frame drawn into the buffer, unless the buffer does not hold it.
    std::vector<DrawRecord> lastFrame;
    bool lastFrameClears = false;
    bool lastFrameHeld = false;
    bool wholeFrame = true;
};
