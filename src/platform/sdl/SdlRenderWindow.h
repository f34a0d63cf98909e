#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media/RenderWindow.h"

struct SDL_Surface;
struct SDL_Window;

// The renderers' view of an SDL window: the software renderer's presents go through the window
// surface; the GPU renderer gets an OpenGL context when the window was made for OpenGL. The
// window is owned by whoever made it, and outlives this object; contexts handed out outlive
// neither (they count as lost once this object is gone).
class CSdlRenderWindow : public IRenderWindow {
public:
    // `glFailure`: why the window was made without OpenGL, when it was; `glWithheld`: it was
    // on purpose, for want of a GPU.
    explicit CSdlRenderWindow(SDL_Window* window, std::string glFailure = {}, bool glWithheld = false)
        : window(window), glFailure(std::move(glFailure)), glWithheld(glWithheld) {}

    [[nodiscard]] bool GetClientSize(int& width, int& height) override;
    void PresentPixels(const uint8_t* pixels, int pitch, int width, int height,
                       const std::vector<TRect<int>>& rects) override;
    // The window surface's pixels when they are 32-bit XRGB rows of the size asked for.
    uint8_t* GetDrawBuffer(int width, int height) override;
    std::unique_ptr<IGlContext> CreateGlContext() override;
    std::string GetGlFailure() override { return glFailure; }
    bool IsOpenGlWithheld() override { return glWithheld; }

private:
    SDL_Window* window;
    std::string glFailure;
    bool glWithheld;
    // The surface pixels last handed out as a draw buffer.
    uint8_t* lent = nullptr;
    // The surface that the last copy went to: a new one holds none of the older pictures, so
    // the first copy into it is whole whatever rectangles come with it.
    SDL_Surface* copiedTo = nullptr;
    // Expires with this object, and with it every context made on the window.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
};
