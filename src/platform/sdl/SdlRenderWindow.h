#pragma once

#include <cstdint>
#include <vector>

#include "media/RenderWindow.h"

struct SDL_Window;

// The software renderer's view of an SDL window: presents go through the window surface.
// The window is owned by whoever made it.
class CSdlRenderWindow : public IRenderWindow {
public:
    explicit CSdlRenderWindow(SDL_Window* window) : window(window) {}

    [[nodiscard]] bool GetClientSize(int& width, int& height) override;
    void PresentPixels(const uint8_t* pixels, int pitch, int width, int height,
                       const std::vector<TRect<int>>& rects) override;
    // The window surface's pixels when they are 32-bit XRGB rows of the size asked for.
    uint8_t* GetDrawBuffer(int width, int height) override;

private:
    SDL_Window* window;
    // The surface pixels last handed out as a draw buffer.
    uint8_t* lent = nullptr;
};
