/*
 * Tests how the GPU renderer gets through losing and remaking its OpenGL device. Listeners
 * registered per owner hear a call with false before the reset and with true after it. Pictures
 * kept in memory come back, render targets come back empty and marked as changed in shape, and
 * script shaders are compiled again. The fixture's renderer and the helpers Layer, Solid,
 * DrawFrame, PixelAt and HeadlessWindow come from GpuTestKit.h. A wrapping window that can refuse
 * contexts shows frames drawing nothing while no context can be had. A plain resize keeps the
 * context and is heard by no listener.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GpuTestKit.h"

using GpuDeviceResetTest = GpuTest;

namespace {

const char* const kRedShader = "out vec4 colour;\nvoid main() { colour = vec4(1.0, 0.0, 0.0, 1.0); }\n";

} // namespace

// Owner 1 registers before owner 0, yet 0 is heard first both before and after, so the order
// follows the owners and not the registration.
TEST_F(GpuDeviceResetTest, ListenersHearTheResetInOwnerOrderBeforeAndAfter) {
    std::vector<std::string> heard;
    int owners[2];
    renderer->AddDeviceListener(&owners[1], [&heard](bool reset) { heard.push_back(reset ? "1+" : "1-"); });
    renderer->AddDeviceListener(&owners[0], [&heard](bool reset) { heard.push_back(reset ? "0+" : "0-"); });
    ASSERT_FALSE(renderer->ResetDevice());
    EXPECT_EQ(heard, (std::vector<std::string>{"0-", "1-", "0+", "1+"}));
    // Removing one owner silences only its listener; the other still hears both halves of the next
    // reset.
    renderer->RemoveDeviceListener(&owners[0]);
    heard.clear();
    ASSERT_FALSE(renderer->ResetDevice());
    EXPECT_EQ(heard, (std::vector<std::string>{"1-", "1+"}));
    renderer->RemoveDeviceListener(&owners[1]);
}

TEST_F(GpuDeviceResetTest, PicturesComeBackFromMemoryAndRenderTargetsComeBackEmptyAndChanged) {
    // Three 2 x 2 layers side by side at x 0, 4 and 8: a picture in memory, a render target filled
    // by OpenGL, and a black picture drawn through the red shader.
    auto picture = Layer(Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF112233u));
    SurfacePtr targetSurface = renderer->CreateSurface();
    ASSERT_FALSE(targetSurface->Create(2, 2, SURFACE_RGB32, SURFACE_RENDER_TARGET));
    targetSurface->Fill(int(0xFF445566u));
    auto target = Layer(targetSurface);
    target->SetLeft(4.0f);
    ASSERT_EQ(renderer->CompileShader("red", kRedShader), "");
    auto shaded = Layer(Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF000000u));
    shaded->SetLeft(8.0f);
    shaded->SetShader("red");
    SurfacePtr shot = DrawFrame(*renderer, {picture.get(), target.get(), shaded.get()});
    ASSERT_EQ(PixelAt(*shot, 4, 0) & 0xFFFFFF, 0x445566u);
    // The shape flag is clear after the first frame, so the flag seen after the reset can only
    // come from the reset.
    EXPECT_EQ(target->GetChangeFlags() & CHANGE_SHAPE, 0u);

    ASSERT_FALSE(renderer->ResetDevice());
    EXPECT_NE(target->GetChangeFlags() & CHANGE_SHAPE, 0u);
    EXPECT_EQ(picture->GetChangeFlags() & CHANGE_SHAPE, 0u);
    shot = DrawFrame(*renderer, {picture.get(), target.get(), shaded.get()});
    EXPECT_EQ(PixelAt(*shot, 1, 1) & 0xFFFFFF, 0x112233u);
    // The target's fill lived only on the GPU, so after the reset that place reads black (0).
    EXPECT_EQ(PixelAt(*shot, 4, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelAt(*shot, 8, 0) & 0xFFFFFF, 0xFF0000u); // the script shader was compiled again
}

TEST_F(GpuDeviceResetTest, AWindowMadeAgainIsNoticedAtTheNextFrame) {
    CSdlHeadlessWindow& window = HeadlessWindow(kWidth, kHeight);
    auto picture = Layer(Solid(*renderer, 2, 2, SURFACE_ARGB32, 0xFF0A0B0Cu));
    ASSERT_EQ(PixelAt(*DrawFrame(*renderer, {picture.get()}), 0, 0) & 0xFFFFFF, 0x0A0B0Cu);
    int resets = 0;
    // Counts only the calls made after a reset (true), so one reset gives 1 whatever was heard
    // before it.
    renderer->AddDeviceListener(this, [&resets](bool reset) { resets += reset ? 1 : 0; });
    // Reopening the window gives it a new context, which is checked only once the next frame has
    // been drawn.
    ASSERT_FALSE(window.Reopen());
    SurfacePtr shot = DrawFrame(*renderer, {picture.get()});
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(PixelAt(*shot, 0, 0) & 0xFFFFFF, 0x0A0B0Cu);
    renderer->RemoveDeviceListener(this);
}

namespace {

// The headless window, refusing new contexts while `refuse` is set.
class CRefusingWindow : public IRenderWindow {
public:
    explicit CRefusingWindow(CSdlHeadlessWindow& inner) : inner(inner) {}
    bool GetClientSize(int& width, int& height) override { return inner.GetClientSize(width, height); }
    void PresentPixels(const uint8_t*, int, int, int, const std::vector<TRect<int>>&) override {}
    // While refuse is set the renderer gets nullptr instead of a context; otherwise the call goes
    // to the headless window.
    std::unique_ptr<IGlContext> CreateGlContext() override {
        return refuse ? nullptr : inner.CreateGlContext();
    }
    bool refuse = false;

private:
    // A reference, so the headless window from HeadlessWindow must outlive this wrapper.
    CSdlHeadlessWindow& inner;
};

} // namespace

TEST(GpuDeviceLossTest, FramesDrawNothingUntilANewContextCanBeMadeAndThenEverything) {
    CSdlHeadlessWindow& inner = HeadlessWindow(32, 32);
    if (!inner.IsOpen()) GTEST_FAIL() << "no headless window (" << inner.Failure() << ")";
    CRefusingWindow window(inner);
    auto renderer = std::make_shared<CGpuRenderer>();
    // Initialize returns true on failure, as ResetDevice and Reopen return false on success, so a
    // true result ends the test.
    if (renderer->Initialize(&window))
        GTEST_FAIL() << "no OpenGL 3.3 core context can be made here (SDL_VIDEODRIVER=offscreen)";
    SurfacePtr picture = Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF203040u);
    std::shared_ptr<ILayer> layer = renderer->CreateLayer();
    layer->SetSurface(picture);
    ASSERT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 0, 0) & 0xFFFFFF, 0x203040u);

    // The window is made again and no context can be had for now: nothing is drawn, nothing breaks.
    window.refuse = true;
    ASSERT_FALSE(inner.Reopen());
    // Two frames: the one that meets the loss and one after it. Each capture keeps the window's
    // width of 32 but is black at (0,0).
    for (int frame = 0; frame < 2; ++frame) {
        SurfacePtr shot = DrawFrame(*renderer, {layer.get()});
        EXPECT_EQ(shot->GetWidth(), 32);
        EXPECT_EQ(PixelAt(*shot, 0, 0) & 0xFFFFFF, 0u);
    }
    // Without a context the compile returns a non-empty message.
    EXPECT_NE(renderer->CompileShader("s", "out vec4 c;\nvoid main() { c = vec4(1.0); }\n"), "");
    // Once one can be had again, the next frame has everything back.
    window.refuse = false;
    // With contexts allowed again, a single frame brings the picture back from memory.
    EXPECT_EQ(PixelAt(*DrawFrame(*renderer, {layer.get()}), 1, 1) & 0xFFFFFF, 0x203040u);
}

// A new window size keeps the context and its pictures; a context lost meanwhile is made again
// at the size the window has by then.
TEST(GpuDisplayModeTest, TheScreenFollowsTheWindowSizeAndOnlyALossIsHeard) {
    // The offscreen SDL driver lets the window open without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    CSdlHeadlessWindow window(16, 8);
    if (!window.IsOpen()) GTEST_FAIL() << "no headless window (" << window.Failure() << ")";
    auto renderer = std::make_shared<CGpuRenderer>();
    if (renderer->Initialize(&window)) GTEST_FAIL() << "no OpenGL 3.3 core context can be made here";
    std::vector<bool> heard;
    renderer->AddDeviceListener(&heard, [&heard](bool reset) { heard.push_back(reset); });
    std::shared_ptr<ILayer> picture = renderer->CreateLayer();
    picture->SetSurface(Solid(*renderer, 2, 2, SURFACE_RGB32, 0xFF0A0B0Cu));
    // At (20, 10) the picture lies outside the first 16 x 8 screen, so it can show only after the
    // screen has grown.
    picture->SetLeft(20.0f); // beyond the first screen
    picture->SetTop(10.0f);

    EXPECT_FALSE(renderer->SetDisplayMode()); // the same size: nothing to do
    ASSERT_FALSE(window.Resize(32, 16));
    ASSERT_FALSE(renderer->SetDisplayMode());
    EXPECT_EQ(renderer->GetWidth(), 32);
    EXPECT_EQ(renderer->GetHeight(), 16);
    SurfacePtr shot = DrawFrame(*renderer, {picture.get()});
    ASSERT_EQ(shot->GetWidth(), 32);
    EXPECT_EQ(PixelAt(*shot, 21, 11) & 0xFFFFFF, 0x0A0B0Cu);
    // The bottom-right pixel of the grown screen is black, so the new area is drawn cleared.
    EXPECT_EQ(PixelAt(*shot, 31, 15) & 0xFFFFFF, 0u);
    EXPECT_TRUE(heard.empty());

    // The window is reopened and resized before SetDisplayMode, so the context is made again at 48
    // x 24. The picture, still in memory, comes back at (21, 11), and heard records one false then
    // one true.
    ASSERT_FALSE(window.Reopen());
    ASSERT_FALSE(window.Resize(48, 24));
    EXPECT_FALSE(renderer->SetDisplayMode());
    shot = DrawFrame(*renderer, {picture.get()});
    ASSERT_EQ(shot->GetWidth(), 48);
    ASSERT_EQ(shot->GetHeight(), 24);
    EXPECT_EQ(PixelAt(*shot, 21, 11) & 0xFFFFFF, 0x0A0B0Cu);
    EXPECT_EQ(heard, (std::vector<bool>{false, true}));
    renderer->RemoveDeviceListener(&heard);
}
