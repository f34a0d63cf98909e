#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/sdl/SdlRenderWindow.h"

namespace {

uint32_t SurfaceRgb(SDL_Surface* s, int x, int y) {
    const auto* row = static_cast<const uint8_t*>(s->pixels) + y * s->pitch;
    uint32_t value = 0;
    std::memcpy(&value, row + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
    uint8_t r, g, b;
    SDL_GetRGB(value, s->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// One window of the headless video driver: whole and partial presents reach its surface.
TEST(SdlRenderWindowTest, PresentsIntoTheWindowSurface) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("test", 0, 0, 16, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    CSdlRenderWindow renderWindow(window);

    int width = 0, height = 0;
    EXPECT_FALSE(renderWindow.GetClientSize(width, height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 8);

    std::vector<uint32_t> frame(16 * 8);
    for (int i = 0; i < 16 * 8; ++i)
        frame[size_t(i)] = 0xFF000000u | uint32_t(i * 0x010203);
    renderWindow.PresentPixels(reinterpret_cast<const uint8_t*>(frame.data()), 16 * 4, 16, 8, {});
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    ASSERT_NE(screen, nullptr);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(SurfaceRgb(screen, x, y), frame[size_t(y * 16 + x)] & 0xFFFFFF);
    }

    // Only the rectangle (clipped to the window) is copied.
    std::vector<uint32_t> second(16 * 8, 0xFF123456u);
    renderWindow.PresentPixels(reinterpret_cast<const uint8_t*>(second.data()), 16 * 4, 16, 8,
                               {TRect<int>(14, 6, 10, 10)});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 14 && y >= 6;
            EXPECT_EQ(SurfaceRgb(screen, x, y), inside ? 0x123456u : frame[size_t(y * 16 + x)] & 0xFFFFFF);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The window surface is lent for drawing in place when it has the frame's size and layout; a
// surface that a size change made stale is not shown, and is neither touched nor freed by the
// present (the sanitizer build would see it).
TEST(SdlRenderWindowTest, LendsItsSurfaceForDrawingInPlace) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("test", 0, 0, 16, 8, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    CSdlRenderWindow renderWindow(window);
    EXPECT_EQ(renderWindow.GetDrawBuffer(15, 8), nullptr);
    uint8_t* buffer = renderWindow.GetDrawBuffer(16, 8);
    SDL_Surface* screen = SDL_GetWindowSurface(window);
    ASSERT_NE(screen, nullptr);
    if (buffer == nullptr) {
        SDL_DestroyWindow(window);
        SDL_Quit();
        GTEST_SKIP() << "the driver's surface is not 32-bit XRGB";
    }
    EXPECT_EQ(buffer, screen->pixels);
    std::memset(buffer, 0x40, 16 * 8 * 4);
    renderWindow.PresentPixels(buffer, 16 * 4, 16, 8, {});
    renderWindow.PresentPixels(buffer, 16 * 4, 16, 8, {TRect<int>(2, 2, 3, 3)});
    EXPECT_EQ(SurfaceRgb(screen, 15, 7), 0x404040u);

    SDL_SetWindowSize(window, 20, 10);
    SDL_PumpEvents();
    renderWindow.PresentPixels(buffer, 16 * 4, 16, 8, {});
    EXPECT_EQ(renderWindow.GetDrawBuffer(16, 8), nullptr);
    uint8_t* resized = renderWindow.GetDrawBuffer(20, 10);
    ASSERT_NE(resized, nullptr);
    // A present of another buffer copies into the surface as before.
    std::vector<uint32_t> frame(20 * 10, 0xFF102030u);
    renderWindow.PresentPixels(reinterpret_cast<const uint8_t*>(frame.data()), 20 * 4, 20, 10, {});
    EXPECT_EQ(SurfaceRgb(SDL_GetWindowSurface(window), 19, 9), 0x102030u);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
