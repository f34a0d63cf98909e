#include "platform/sdl/SdlRenderWindow.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/sdl/SdlGlContext.h"

bool CSdlRenderWindow::GetClientSize(int& width, int& height) {
    width = 0;
    height = 0;
    if (window == nullptr) return true;
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window);
    SDL_GetWindowSize(window, &width, &height);
    return width <= 0 || height <= 0;
}

namespace {

bool IsXrgb(const SDL_Surface& screen) {
    return screen.format->BytesPerPixel == 4 && screen.format->Bmask == 0x000000FF &&
           screen.format->Gmask == 0x0000FF00 && screen.format->Rmask == 0x00FF0000;
}

// The rectangles clipped to w x h, or everything; empty when no rectangle is left.
std::vector<SDL_Rect> Parts(const std::vector<TRect<int>>& rects, int w, int h) {
    std::vector<SDL_Rect> parts;
    if (rects.empty()) {
        parts.push_back({0, 0, w, h});
    } else {
        for (const TRect<int>& r : rects) {
            const int left = std::max(r.left, 0);
            const int top = std::max(r.top, 0);
            const int right = std::min(r.right, w - 1);
            const int bottom = std::min(r.bottom, h - 1);
            if (left <= right && top <= bottom)
                parts.push_back({left, top, right - left + 1, bottom - top + 1});
        }
    }
    return parts;
}

void Show(SDL_Window* window, const std::vector<TRect<int>>& rects, const std::vector<SDL_Rect>& parts) {
    if (rects.empty())
        SDL_UpdateWindowSurface(window);
    else
        SDL_UpdateWindowSurfaceRects(window, parts.data(), int(parts.size()));
}

} // namespace

uint8_t* CSdlRenderWindow::GetDrawBuffer(int width, int height) {
    lent = nullptr;
    if (window == nullptr || width <= 0 || height <= 0) return nullptr;
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (screen == nullptr || SDL_MUSTLOCK(screen) || screen->pixels == nullptr || !IsXrgb(*screen) ||
        screen->w != width || screen->h != height || screen->pitch != width * 4)
        return nullptr;
    lent = static_cast<uint8_t*>(screen->pixels);
    return lent;
}

void CSdlRenderWindow::PresentPixels(const uint8_t* pixels, int pitch, int width, int height,
                                     const std::vector<TRect<int>>& rects) {
    if (window == nullptr || pixels == nullptr) return;
    if (pixels == lent) {
        // Drawn in place. SDL_GetWindowSurface is not asked here: after a size change it would
        // free the surface that is still the renderer's buffer. SDL refuses to show a stale
        // surface instead, and the next frame's buffer is asked for anew.
        const std::vector<SDL_Rect> parts = Parts(rects, width, height);
        if (!rects.empty() && parts.empty()) return;
        Show(window, rects, parts);
        return;
    }
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    if (screen == nullptr) return;
    // Any buffer handed out before is gone with an older surface, or is this surface's.
    lent = nullptr;
    const int w = std::min(width, screen->w);
    const int h = std::min(height, screen->h);
    if (w <= 0 || h <= 0) return;
    const std::vector<TRect<int>> everything;
    const std::vector<TRect<int>>& wanted = screen == copiedTo ? rects : everything;
    copiedTo = screen;

    // The parts to copy: the rectangles clipped to what both sides hold, or everything.
    const std::vector<SDL_Rect> parts = Parts(wanted, w, h);
    if (!wanted.empty() && parts.empty()) return;

    if (SDL_MUSTLOCK(screen) && SDL_LockSurface(screen) != 0) return;
    auto* dst = static_cast<uint8_t*>(screen->pixels);
    const bool sameLayout = IsXrgb(*screen);
    for (const SDL_Rect& part : parts) {
        const uint8_t* from = pixels + ptrdiff_t(part.y) * pitch + ptrdiff_t(part.x) * 4;
        uint8_t* to =
            dst + ptrdiff_t(part.y) * screen->pitch + ptrdiff_t(part.x) * screen->format->BytesPerPixel;
        if (sameLayout) {
            // B, G, R, x rows are already the surface's XRGB8888 words.
            for (int y = 0; y < part.h; ++y) {
                std::memcpy(to + ptrdiff_t(y) * screen->pitch, from + ptrdiff_t(y) * pitch,
                            size_t(part.w) * 4);
            }
        } else {
            SDL_ConvertPixels(part.w, part.h, SDL_PIXELFORMAT_XRGB8888, from, pitch, screen->format->format,
                              to, screen->pitch);
        }
    }
    if (SDL_MUSTLOCK(screen)) SDL_UnlockSurface(screen);
    Show(window, wanted, parts);
}

std::unique_ptr<IGlContext> CSdlRenderWindow::CreateGlContext() {
    return CSdlGlContext::Create(window, alive, glFailure);
}
