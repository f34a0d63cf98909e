/*
 * Checks the OpenGL contexts that SDL windows hand out on the offscreen driver. A headless
 * window's context becomes current with a core profile of at least 3.3, reports the window's size
 * and clears the default framebuffer. After Reopen, the older context is lost and a newly made one
 * draws. A render window over an SDL window made without OpenGL gives no context. As the
 * assertions show, MakeCurrent and Reopen return false on success.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <memory>

#include "platform/sdl/SdlHeadlessWindow.h"
#include "platform/sdl/SdlRenderWindow.h"

namespace {

// The headless window on the offscreen driver (OpenGL through EGL on llvmpipe).
std::unique_ptr<CSdlHeadlessWindow> OpenOffscreen(int width, int height) {
    // The driver is set before the window is made, since SDL reads it when its video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return std::make_unique<CSdlHeadlessWindow>(width, height);
}

uint32_t ReadPixel(int x, int y) {
    uint32_t pixel = 0;
    // BGRA bytes read into a uint32_t on a little-endian machine give 0xAARRGGBB, so opaque red
    // reads 0xFFFF0000.
    glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

} // namespace

TEST(SdlGlContextTest, MakesACurrentCoreContextOfTheWindowsSize) {
    auto window = OpenOffscreen(64, 48);
    ASSERT_TRUE(window->IsOpen()) << window->Failure();
    std::unique_ptr<IGlContext> context = window->CreateGlContext();
    // Fails rather than skips, so a machine that cannot make the context shows up as a failure.
    if (!context) GTEST_FAIL() << "no OpenGL 3.3 core context can be made here (SDL_VIDEODRIVER=offscreen)";
    ASSERT_FALSE(context->MakeCurrent());
    EXPECT_FALSE(context->IsLost());
    EXPECT_GE(epoxy_gl_version(), 33);
    int width = 0, height = 0;
    context->GetDrawableSize(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadPixel(3, 5), 0xFFFF0000u);
    context->SwapBuffers();
}

TEST(SdlGlContextTest, AContextOfAWindowMadeAgainIsLostAndANewOneWorks) {
    auto window = OpenOffscreen(32, 32);
    ASSERT_TRUE(window->IsOpen()) << window->Failure();
    std::unique_ptr<IGlContext> old = window->CreateGlContext();
    if (!old) GTEST_FAIL() << "no OpenGL 3.3 core context can be made here (SDL_VIDEODRIVER=offscreen)";
    ASSERT_FALSE(window->Reopen());
    EXPECT_TRUE(old->IsLost());
    // A lost context refuses to become current; true here means failure.
    EXPECT_TRUE(old->MakeCurrent());
    int width = -1, height = -1;
    old->GetDrawableSize(width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    old->SwapBuffers(); // nothing to show on, and no crash

    std::unique_ptr<IGlContext> fresh = window->CreateGlContext();
    ASSERT_TRUE(fresh);
    ASSERT_FALSE(fresh->MakeCurrent());
    EXPECT_FALSE(fresh->IsLost());
    old.reset(); // the lost one goes without disturbing the current one
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Opaque blue reads 0xFF0000FF in the same byte order, which shows the fresh context still
    // draws after the lost one is freed.
    EXPECT_EQ(ReadPixel(0, 0), 0xFF0000FFu);
}

TEST(SdlGlContextTest, AWindowNotMadeForOpenGlHasNoContext) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Created without SDL_WINDOW_OPENGL, so no context can be made on it.
    SDL_Window* plain = SDL_CreateWindow("plain", 0, 0, 16, 16, SDL_WINDOW_HIDDEN);
    ASSERT_NE(plain, nullptr);
    {
        CSdlRenderWindow view(plain);
        EXPECT_EQ(view.CreateGlContext(), nullptr);
    }
    SDL_DestroyWindow(plain);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
