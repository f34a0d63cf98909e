#pragma once

// What the layer tests share: a settable input, a small software screen and pictures made
// pixel by pixel.

#include <cstdint>
#include <functional>
#include <memory>

#include "display/Layer.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/GdiRenderer.h"
#include "render/software/SoftwareLayer.h"
#include "shell/InputBase.h"
#include "support/SurfacePixels.h"

// The input the layers read: a cursor and the left button's states, set by the test. It is
// the current input while it lives, so layers made meanwhile capture it.
class CFakeInput : public CInputBase {
public:
    CFakeInput() { SetCurrentInput(this); }
    bool decide = false;
    bool down = false;
    bool downEdge = false;
    bool IsDecide(int code) override { return code == 1 && decide; }
    bool IsDown(int code) override { return code == 1 && down; }
    bool IsDownEdge(int code) override { return code == 1 && downEdge; }
    void MoveTo(int x, int y) { SetCursorPosition(TPoint<int>(x, y)); }
    // One frame with the button pressed, held or released.
    void Press() { decide = down = downEdge = true; }
    void Hold() { decide = downEdge = false, down = true; }
    void Release() { decide = down = downEdge = false; }
};

inline SurfacePtr MakeSurface(int w, int h, int format, const std::function<uint32_t(int, int)>& pixel) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, format, 0));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (format == SURFACE_A8)
                s->GetRow(y)[x] = static_cast<uint8_t>(pixel(x, y));
            else
                SetPixel(*s, x, y, pixel(x, y));
        }
    }
    return s;
}

inline SurfacePtr Uniform(int w, int h, int format, uint32_t v) {
    return MakeSurface(w, h, format, [v](int, int) { return v; });
}

// A picture whose every pixel tells where it came from: blue = x, green = y (opaque).
inline uint32_t Coded(int x, int y) { return 0xFF000000u | uint32_t(0x80 + y) << 8 | uint32_t(0x40 + x); }
inline SurfacePtr CodedPicture(int w, int h, int format = SURFACE_RGB32) {
    return MakeSurface(w, h, format, Coded);
}

// A software renderer over an in-memory window; its buffer (format 1) starts filled with
// `background` and nothing is pending to be cleared.
class CSoftwareScreen {
public:
    explicit CSoftwareScreen(int w = 8, int h = 8, uint32_t background = 0xFF000010u) : window(w, h) {
        EXPECT_FALSE(renderer->Initialize(&window));
        renderer->Fill(static_cast<int>(background));
    }
    // Draws the layer (under an identity parent) and clears its consumed flags, as the stage does.
    void Draw(IDisplayObject& layer, float parentAlpha = 1.0f) {
        layer.Render(CMatrix2D(), parentAlpha);
        layer.ClearChangeFlags();
    }
    std::shared_ptr<CLayer> MakeLayer(const SurfacePtr& surface) {
        auto layer = std::make_shared<CSoftwareLayer>(renderer);
        layer->SetSurface(surface);
        return layer;
    }
    uint32_t At(int x, int y) { return PixelAt(*renderer->GetRenderTarget(), x, y); }

    CMemoryRenderWindow window;
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
};
