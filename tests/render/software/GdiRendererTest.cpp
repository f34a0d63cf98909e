/*
 * Checks CGdiRenderer against an in-memory window. Initialize sizes a black RGB32 buffer to the
 * client area and returns false on success. BeginFrame may draw into a buffer the window lends,
 * and EndFrame or PresentRect hand pixels to the window, whose counters and copies the tests read.
 * Paint gives each pixel y x 1000 + x, so copies and presents can be checked pixel by pixel.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/null/MemoryRenderWindow.h"
#include "render/software/GdiRenderer.h"
#include "support/SurfacePixels.h"

namespace {

// Writes 32-bit values through GetRow, so it assumes 4-byte pixels; pixel (7, 5) gets 5007.
void Paint(ISurface& s) {
    for (int y = 0; y < s.GetHeight(); ++y) {
        for (int x = 0; x < s.GetWidth(); ++x)
            reinterpret_cast<uint32_t*>(s.GetRow(y))[x] = uint32_t(y * 1000 + x);
    }
}

class GdiRendererTest : public ::testing::Test {
protected:
    CMemoryRenderWindow window{8, 6};
    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
};

TEST_F(GdiRendererTest, InitializeTakesTheClientSize) {
    EXPECT_EQ(renderer->GetFormat(), SURFACE_RGB32);
    // Before Initialize the format already reads RGB32, but there is no buffer, so row 0 is null.
    EXPECT_EQ(renderer->GetRow(0), nullptr);
    ASSERT_FALSE(renderer->Initialize(&window));
    EXPECT_EQ(renderer->GetWidth(), 8);
    EXPECT_EQ(renderer->GetHeight(), 6);
    // The pitch is 8 pixels x 4 bytes, with no padding.
    EXPECT_EQ(renderer->GetPitch(), 32);
    EXPECT_EQ(renderer->GetFormat(), SURFACE_RGB32);
    EXPECT_EQ(renderer->GetFlags(), 0);
    EXPECT_EQ(PixelAt(*renderer, 7, 5), 0u) << "a new buffer starts black";

    // Again at another size: the old buffer is released once (the sanitizer build checks),
    // the new one is in use.
    Paint(*renderer);
    // Resizing the window alone changes nothing; only the next Initialize takes the new size.
    window.SetClientSize(3, 2);
    ASSERT_FALSE(renderer->Initialize(&window));
    EXPECT_EQ(renderer->GetWidth(), 3);
    EXPECT_EQ(PixelAt(*renderer, 2, 1), 0u);

    window.SetClientSize(0, 5);
    // Initialize returns true on failure. A zero width or a null window leaves no buffer, and
    // EndFrame then presents nothing.
    EXPECT_TRUE(renderer->Initialize(&window)) << "an empty client area fails";
    EXPECT_EQ(renderer->GetRow(0), nullptr);
    EXPECT_TRUE(renderer->Initialize(nullptr));
    renderer->EndFrame(); // nothing to show, no crash
    EXPECT_EQ(window.presentCount, 0);
}

TEST_F(GdiRendererTest, RenderTargetDefaultsToItself) {
    ASSERT_FALSE(renderer->Initialize(&window));
    // With no target set, GetRenderTarget returns the renderer itself, and
    // SetRenderTarget(nullptr) goes back to that.
    EXPECT_EQ(renderer->GetRenderTarget(), static_cast<ISurface*>(renderer.get()));
    auto other = renderer->CreateSurface();
    renderer->SetRenderTarget(other.get());
    EXPECT_EQ(renderer->GetRenderTarget(), other.get());
    renderer->SetRenderTarget(nullptr);
    EXPECT_EQ(renderer->GetRenderTarget(), static_cast<ISurface*>(renderer.get()));

    EXPECT_EQ(renderer->IsClearPending(), 0);
    renderer->SetClearPending(1);
    EXPECT_EQ(renderer->IsClearPending(), 1);
    EXPECT_FALSE(renderer->BeginFrame());
}

TEST_F(GdiRendererTest, ClearEmptiesItsOwnBufferWhateverTheTarget) {
    ASSERT_FALSE(renderer->Initialize(&window));
    Paint(*renderer);
    auto other = renderer->CreateSurface();
    EXPECT_FALSE(other->Create(2, 2, SURFACE_ARGB32, 0));
    other->Fill(9);
    renderer->SetRenderTarget(other.get());
    // Called through IGraphicsRenderer, Clear blanks the renderer's own buffer, while the surface
    // set as target keeps its fill of 9.
    static_cast<IGraphicsRenderer&>(*renderer).Clear();
    EXPECT_EQ(PixelAt(*renderer, 7, 5), 0u);
    EXPECT_EQ(PixelAt(*other, 1, 1), 9u);
}

TEST_F(GdiRendererTest, CaptureCopiesTheBufferAsRgb32) {
    ASSERT_FALSE(renderer->Initialize(&window));
    Paint(*renderer);
    auto shot = renderer->CreateSurface();
    // The shot starts as 1 x 1 A8; Capture reshapes it to the renderer's size and RGB32 before
    // copying.
    EXPECT_FALSE(shot->Create(1, 1, SURFACE_A8, 0));
    renderer->Capture(shot);
    ASSERT_EQ(shot->GetFormat(), SURFACE_RGB32);
    ASSERT_EQ(shot->GetWidth(), 8);
    ASSERT_EQ(shot->GetHeight(), 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(PixelAt(*shot, x, y), PixelAt(*renderer, x, y));
    }
    // Capture must return without crashing when given a null surface.
    renderer->Capture(nullptr);
}

TEST_F(GdiRendererTest, EndFramePresentsTheWholeBuffer) {
    ASSERT_FALSE(renderer->Initialize(&window));
    Paint(*renderer);
    renderer->EndFrame();
    ASSERT_EQ(window.presentCount, 1);
    // An empty rectangle list is how the window records a present of the whole buffer.
    EXPECT_TRUE(window.presentedRects.empty());
    ASSERT_EQ(window.presentedWidth, 8);
    ASSERT_EQ(window.presentedHeight, 6);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(window.PresentedPixel(x, y), PixelAt(*renderer, x, y));
    }
}

TEST_F(GdiRendererTest, FramesAreDrawnInTheBufferTheWindowLends) {
    window.lendBuffer = true;
    ASSERT_FALSE(renderer->Initialize(&window));
    const uint8_t* own = renderer->GetRow(0);
    EXPECT_FALSE(renderer->BeginFrame());
    // BeginFrame points GetRow at the window's lent buffer, at the same 32-byte pitch, so Paint
    // writes straight into it.
    ASSERT_EQ(renderer->GetRow(0), window.drawBuffer.data());
    EXPECT_EQ(renderer->GetPitch(), 32);
    Paint(*renderer);
    renderer->EndFrame();
    // EndFrame presents the lent buffer where it lies, with no copy into the renderer's own.
    EXPECT_EQ(window.presentedFrom, window.drawBuffer.data()) << "shown in place";
    EXPECT_EQ(window.PresentedPixel(7, 5), uint32_t(5007));
    // Between frames the buffer keeps the frame: a capture reads it.
    auto shot = renderer->CreateSurface();
    renderer->Capture(shot);
    EXPECT_EQ(PixelAt(*shot, 7, 5), 5007u);

    // A window that stops lending, or lends a buffer of another size, gets the renderer's own.
    for (const bool lends : {false, true}) {
        SCOPED_TRACE(lends ? "another size" : "no buffer");
        window.lendBuffer = lends;
        // Only the client size changes; the renderer still has its 8 x 6 buffer, so a 4 x 4 lent
        // buffer doesn't fit and isn't used.
        if (lends) window.SetClientSize(4, 4);
        EXPECT_FALSE(renderer->BeginFrame());
        // The renderer's own buffer, saved before the first BeginFrame, is back in use.
        EXPECT_EQ(renderer->GetRow(0), own);
        EXPECT_EQ(renderer->GetWidth(), 8);
        renderer->EndFrame();
        EXPECT_EQ(window.presentedFrom, own);
    }
}

TEST_F(GdiRendererTest, PresentRectShowsTheClippedPart) {
    ASSERT_FALSE(renderer->Initialize(&window));
    struct Case {
        TRect<int> first, second;
        bool empty;
        TRect<int> shown;
    };
    // Third case: the first rectangle clipped to the 8 x 6 buffer spans x 2..8 and y 1..6, and
    // meeting the second at x 4..6 gives (4, 1, 2, 5). The fourth starts at x = 8, past the
    // buffer, and the fifth pair never meet.
    const Case cases[] = {
        {TRect<int>(0, 0, 8, 6), TRect<int>(0, 0, 8, 6), false, TRect<int>(0, 0, 8, 6)},
        {TRect<int>(2, 1, 3, 3), TRect<int>(0, 0, 100, 100), false, TRect<int>(2, 1, 3, 3)},
        {TRect<int>(2, 1, 30, 30), TRect<int>(4, 0, 2, 100), false, TRect<int>(4, 1, 2, 5)},
        {TRect<int>(8, 0, 2, 2), TRect<int>(0, 0, 8, 6), true, TRect<int>()},
        {TRect<int>(0, 0, 3, 3), TRect<int>(5, 0, 3, 3), true, TRect<int>()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        const int before = window.presentCount;
        // PresentRect returns true for an empty result and presents nothing; otherwise it presents
        // exactly one rectangle.
        EXPECT_EQ(renderer->PresentRect(c.first, c.second), c.empty);
        if (c.empty) {
            EXPECT_EQ(window.presentCount, before);
            continue;
        }
        ASSERT_EQ(window.presentCount, before + 1);
        ASSERT_EQ(window.presentedRects.size(), 1u);
        EXPECT_EQ(window.presentedRects[0], c.shown);
    }
}

TEST_F(GdiRendererTest, FactoriesAndShaders) {
    // CreateSurface needs no Initialize and returns a new, empty ARGB32 surface on each call.
    auto surface = renderer->CreateSurface();
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetWidth(), 0);
    EXPECT_EQ(surface->GetHeight(), 0);
    EXPECT_EQ(surface->GetFormat(), SURFACE_ARGB32);
    EXPECT_EQ(surface->GetFlags(), 0);
    EXPECT_EQ(surface->GetRow(0), nullptr);
    EXPECT_NE(renderer->CreateSurface(), surface);
    // CompileShader returns an empty string for any name or text, valid or not.
    EXPECT_EQ(renderer->CompileShader("fx", "technique t { pass p { } }"), "");
    EXPECT_EQ(renderer->CompileShader("", "not a shader at all {"), "");
}

} // namespace
