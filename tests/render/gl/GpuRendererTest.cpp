/*
 * Tests the GPU renderer itself. It covers starting without a usable window, its starting size and
 * the kinds of surface and layer it makes, and capture of the last frame, drawn both through the
 * screen buffer and directly. Further tests cover pictures changed in memory being drawn anew,
 * surfaces filled on a thread with no context, render targets and their pending clear, and a
 * renderer quietly doing nothing after its window is gone. Quads sharing one state are drawn in a
 * single draw call while each keeps its own scissor.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "GpuTestKit.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/gl/GpuLayer.h"
#include "render/gl/GpuSurface.h"

using GpuRendererTest = GpuTest;

TEST(GpuRendererStartTest, FailsCleanlyWithoutAContextOrAClientArea) {
    CMemoryRenderWindow noOpenGl(64, 48);
    auto renderer = std::make_shared<CGpuRenderer>();
    // A memory window offers no OpenGL context and a null window offers nothing, so both starts
    // report failure (true).
    EXPECT_TRUE(renderer->Initialize(&noOpenGl));
    EXPECT_TRUE(renderer->Initialize(nullptr));
    // Nothing was made, and nothing breaks when used anyway.
    EXPECT_FALSE(renderer->BeginFrame());
    renderer->Clear();
    renderer->EndFrame();
    // Without a context the compile reports this fixed message.
    EXPECT_EQ(renderer->CompileShader("s", "void main() {}"),
              "Shader compile failed. But, no error message.");

    CSdlHeadlessWindow& window = HeadlessWindow(64, 48);
    if (!window.IsOpen()) GTEST_FAIL() << "no headless window (" << window.Failure() << ")";
    CMemoryRenderWindow empty(0, 0);
    // A client area of 0 x 0 fails too.
    EXPECT_TRUE(renderer->Initialize(&empty));
}

TEST_F(GpuRendererTest, StartsWithTheWindowsSizeAndMakesItsOwnKinds) {
    EXPECT_EQ(renderer->GetWidth(), kWidth);
    EXPECT_EQ(renderer->GetHeight(), kHeight);
    EXPECT_EQ(renderer->GetRenderTarget(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CGpuSurface>(renderer->CreateSurface()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<CGpuLayer>(renderer->CreateLayer()), nullptr);
}

TEST_F(GpuRendererTest, CaptureReadsTheLastFrameBetweenFrames) {
    // Drawn through the screen buffer, and straight into the window where it keeps its frames.
    for (bool direct : {false, true}) {
        renderer->AllowDirectFrames(direct);
        auto layer = Layer(Solid(*renderer, 4, 3, SURFACE_RGB32, 0xFF336699u));
        layer->SetLeft(10.0f);
        layer->SetTop(20.0f);
        SurfacePtr shot = DrawFrame(*renderer, {layer.get()});
        // Only the buffered run is checked for not being direct; the direct run may or may not
        // draw straight into the window.
        if (!direct) EXPECT_FALSE(renderer->IsFrameDirect());
        ASSERT_EQ(shot->GetWidth(), kWidth);
        ASSERT_EQ(shot->GetHeight(), kHeight);
        EXPECT_EQ(shot->GetFormat(), SURFACE_RGB32);
        EXPECT_EQ(PixelAt(*shot, 10, 20) & 0xFFFFFF, 0x336699u) << direct; // row 0 is the top row
        // The 4 x 3 layer covers x 10 to 13 and y 20 to 22, so (13, 22) is its last pixel and (14,
        // 22), (10, 23) and (9, 20) lie just outside it.
        EXPECT_EQ(PixelAt(*shot, 13, 22) & 0xFFFFFF, 0x336699u) << direct;
        EXPECT_EQ(PixelAt(*shot, 14, 22) & 0xFFFFFF, 0u) << direct;
        EXPECT_EQ(PixelAt(*shot, 10, 23) & 0xFFFFFF, 0u) << direct;
        EXPECT_EQ(PixelAt(*shot, 9, 20) & 0xFFFFFF, 0u) << direct;
        // An opaque copy of the screen, whatever blending left in the alpha channel.
        EXPECT_EQ(PixelAt(*shot, 9, 20) >> 24, 255u);
        EXPECT_EQ(PixelAt(*shot, 10, 20) >> 24, 255u);
        // Every frame starts from a clear screen.
        layer->SetVisible(false);
        shot = DrawFrame(*renderer, {layer.get()});
        EXPECT_EQ(PixelAt(*shot, 10, 20) & 0xFFFFFF, 0u) << direct;
    }
}

TEST_F(GpuRendererTest, APictureChangedInMemoryIsDrawnAnew) {
    SurfacePtr picture = Solid(*renderer, 2, 2, SURFACE_ARGB32, 0xFF0000FFu);
    auto layer = Layer(picture);
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 1, 1) & 0xFFFFFF, 0x0000FFu);
    picture->Lock();
    // A write into a locked row changes only pixel (1, 1); (0, 1) stays blue, and the next frame
    // shows both.
    reinterpret_cast<uint32_t*>(picture->GetRow(1))[1] = 0xFF00FF00u;
    SurfacePtr shot = DrawFrame(*renderer, {layer.get()});
    EXPECT_EQ(PixelAt(*shot, 1, 1) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(PixelAt(*shot, 0, 1) & 0xFFFFFF, 0x0000FFu);
    // Fill and Clear on the picture must also reach the next frame.
    picture->Fill(int(0xFFFF0000u));
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 0, 0) & 0xFFFFFF, 0xFF0000u);
    picture->Clear();
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 0, 0) & 0xFFFFFF, 0u);
}

TEST_F(GpuRendererTest, SurfacesMadeAndFilledOnAnotherThreadAreDrawnOnTheMainThread) {
    // The loader thread has no context: a surface touching OpenGL there would fail.
    std::vector<SurfacePtr> pictures(3);
    for (SurfacePtr& p : pictures)
        p = renderer->CreateSurface();
    // Create and Fill run on a thread with no context; the layers are made and drawn only on the
    // main thread.
    std::thread loader([&pictures] {
        uint32_t colour = 0xFF200000u;
        for (SurfacePtr& p : pictures) {
            // This assertion can leave only the lambda, not the test.
            ASSERT_FALSE(p->Create(3, 3, SURFACE_RGB32, 0));
            p->Lock();
            p->Fill(int(colour));
            // Each picture gets 0x200000 more red than the one before, so the first is 0x200000
            // and the second 0x400000.
            colour += 0x00200000u;
        }
        // The third surface is released on the loader thread without ever being drawn.
        pictures.back().reset(); // one goes there too
    });
    loader.join();
    auto first = Layer(pictures[0]);
    auto second = Layer(pictures[1]);
    second->SetLeft(5.0f);
    SurfacePtr shot = DrawFrame(*renderer, {first.get(), second.get()});
    EXPECT_EQ(PixelAt(*shot, 1, 1) & 0xFFFFFF, 0x200000u);
    EXPECT_EQ(PixelAt(*shot, 6, 1) & 0xFFFFFF, 0x400000u);
}

TEST_F(GpuRendererTest, RenderTargetsAreDrawnIntoAndFilledByOpenGl) {
    SurfacePtr target = renderer->CreateSurface();
    ASSERT_FALSE(target->Create(8, 8, SURFACE_ARGB32, SURFACE_RENDER_TARGET));
    // A render target has no rows in memory and GetPixel gives -1, yet its byte size counts 4
    // bytes for each of its 8 × 8 pixels.
    EXPECT_EQ(target->GetRow(0), nullptr);
    EXPECT_EQ(target->GetPixel(TPoint<int>(0, 0)), -1);
    EXPECT_EQ(target->GetByteSize(), 8 * 8 * 4);

    // Filling it leaves the renderer's target as it was.
    ASSERT_FALSE(renderer->BeginFrame());
    renderer->Clear();
    // The fill is done by OpenGL inside a frame, after which the renderer still draws to the
    // screen (nullptr).
    target->Fill(int(0xFF405060u));
    EXPECT_EQ(renderer->GetRenderTarget(), nullptr);
    renderer->EndFrame();

    // A layer drawn into it, then it drawn onto the screen.
    auto inner = Layer(Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFFFF0000u));
    inner->SetLeft(3.0f);
    renderer->SetRenderTarget(target.get());
    EXPECT_EQ(renderer->GetRenderTarget(), target.get());
    inner->Render(CMatrix2D(), 1.0f);
    renderer->SetRenderTarget(nullptr);
    auto outer = Layer(target);
    SurfacePtr shot = DrawFrame(*renderer, {outer.get()});
    // The fill shows at x 0 and 5, the red 2 x 2 at x 3 to 4, and x 9 lies beyond the 8-wide
    // target, so it is black.
    EXPECT_EQ(PixelAt(*shot, 0, 0) & 0xFFFFFF, 0x405060u);
    EXPECT_EQ(PixelAt(*shot, 3, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(PixelAt(*shot, 5, 1) & 0xFFFFFF, 0x405060u);
    EXPECT_EQ(PixelAt(*shot, 9, 1) & 0xFFFFFF, 0u);
}

TEST_F(GpuRendererTest, TheFirstLayerIntoATargetWithAClearPendingClearsIt) {
    SurfacePtr target = renderer->CreateSurface();
    ASSERT_FALSE(target->Create(4, 4, SURFACE_RGB32, SURFACE_RENDER_TARGET));
    target->Fill(int(0xFFFFFFFFu));
    auto inner = Layer(Solid(*renderer, 1, 1, SURFACE_RGB32, 0xFF00FF00u));
    renderer->SetRenderTarget(target.get());
    // The target was white, but with a fresh clear pending the first layer drawn into it clears it
    // first. The pending clear then reads 0, and (2, 2) comes out black.
    renderer->SetClearPending(CLEAR_PENDING_FRESH);
    inner->Render(CMatrix2D(), 1.0f);
    EXPECT_EQ(renderer->IsClearPending(), 0);
    renderer->SetRenderTarget(nullptr);
    auto outer = Layer(target);
    SurfacePtr shot = DrawFrame(*renderer, {outer.get()});
    EXPECT_EQ(PixelAt(*shot, 0, 0) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(PixelAt(*shot, 2, 2) & 0xFFFFFF, 0u);
}

TEST(GpuRendererLifetimeTest, ARendererThatOutlivesItsWindowGoesQuietly) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    auto window = std::make_unique<CSdlHeadlessWindow>(16, 16);
    if (!window->IsOpen()) GTEST_FAIL() << "no headless window (" << window->Failure() << ")";
    auto renderer = std::make_shared<CGpuRenderer>();
    if (renderer->Initialize(window.get()))
        GTEST_FAIL() << "no OpenGL 3.3 core context can be made here (SDL_VIDEODRIVER=offscreen)";
    ASSERT_EQ(renderer->CompileShader("s", "out vec4 c;\nvoid main() { c = vec4(1.0); }\n"), "");
    SurfacePtr picture = Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF102030u);
    std::shared_ptr<ILayer> layer = renderer->CreateLayer();
    layer->SetSurface(picture);
    DrawFrame(*renderer, {layer.get()});
    // A font cache can hold the renderer until the program ends, long after the window: what
    // it is still asked to do then does nothing.
    window.reset();
    renderer->Clear();
    layer->Render(CMatrix2D(), 1.0f);
    SurfacePtr shot = std::make_shared<CSurface>();
    renderer->Capture(shot);
    EXPECT_EQ(PixelAt(*shot, 0, 0), 0u);
    // The layer, renderer and picture are released in that order with no window left.
    layer.reset();
    renderer.reset();
    picture.reset();
}

TEST_F(GpuRendererTest, QuadsDrawnTogetherKeepToTheirOwnScissors) {
    // Two quads of one state over the same 8 x 8 square, each with a corner of it for scissor:
    // drawn in one draw, the scissor around both must not let either into the other's corner.
    SurfacePtr picture = Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFFFF0000u);
    GpuQuad quad;
    quad.fore = dynamic_cast<CGpuSurface*>(picture.get());
    ASSERT_NE(quad.fore, nullptr);
    // An 8 x 8 square with texture coordinates 0 to 1 over the 2 x 2 red picture.
    const float xs[4] = {0.0f, 8.0f, 8.0f, 0.0f}, ys[4] = {0.0f, 0.0f, 8.0f, 8.0f};
    for (int i = 0; i < 4; ++i) {
        quad.corners[i].x = xs[i], quad.corners[i].y = ys[i];
        quad.corners[i].foreU = xs[i] / 8.0f, quad.corners[i].foreV = ys[i] / 8.0f;
    }
    for (bool direct : {false, true}) {
        renderer->AllowDirectFrames(direct);
        ASSERT_FALSE(renderer->BeginFrame());
        renderer->Clear();
        const uint64_t before = renderer->GetDrawCalls();
        for (int corner : {0, 4}) {
            // Scissors (0, 0, 4, 4) and (4, 4, 4, 4) pick the top-left and bottom-right 4 x 4
            // corners.
            quad.scissor[0] = quad.scissor[1] = corner;
            quad.scissor[2] = quad.scissor[3] = 4;
            renderer->DrawQuad(quad);
        }
        renderer->EndFrame();
        // Both quads go out in one draw call, so the count rises by exactly 1.
        EXPECT_EQ(renderer->GetDrawCalls() - before, 1u) << direct;
        SurfacePtr shot = std::make_shared<CSurface>();
        renderer->Capture(shot);
        // Pixels in the two scissored corners are red. (5, 1) and (1, 5) lie in the other corners
        // and stay black, and (8, 8) is outside the square.
        for (auto [x, y, red] : {std::tuple{0, 0, true},
                                 {3, 3, true},
                                 {4, 4, true},
                                 {7, 7, true},
                                 {5, 1, false},
                                 {1, 5, false},
                                 {8, 8, false}})
            EXPECT_EQ(PixelAt(*shot, x, y) & 0xFFFFFF, red ? 0xFF0000u : 0u)
                << x << ", " << y << " " << direct;
    }
}
