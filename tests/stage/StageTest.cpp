/*
 * Tests the stage. They cover which renderer it chooses and how it fits the game screen into the
 * window: scale, offsets, side bars and the mapping of cursor points. They also cover what Render
 * draws and presents, plus message-layer selection, layer deletion and screenshot scaling.
 * StageFixture gives each test its own settings and a memory window, and the tests read that
 * window's presented pixels and its presentCount and drawBufferRequests counters. The usual order
 * is to set layers under the root, call FlipPages to make the back state visible, then call Render
 * to draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SolidLeaf.h"
#include "TestInput.h"
#include "core/DynamicVariables.h"
#include "core/TweenRegistry.h"
#include "platform/null/MemoryRenderWindow.h"
#include "render/software/Blitters.h"
#include "render/software/GdiRenderer.h"
#include "shell/InputBase.h"
#include "stage/Stage.h"
#include "stage/StageRenderer.h"
#include "support/TestColours.h"
#include "text/LinkableTextLayer.h"

namespace {

// Colours within the scaler's fixed-point rounding (one step per channel).
bool SameColour(int a, int b) {
    // Compares the three low bytes one by one and ignores the top byte. For example, 0x7F0000 and
    // 0x800000 differ by 1 in the top colour channel, so they count as the same colour.
    for (int shift = 0; shift < 24; shift += 8) {
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > 1) return false;
    }
    return true;
}

// The colour expected wherever a side bar or an empty frame shows.
constexpr uint32_t kBar = 0x000000u;

// A stage of a game screen game W x H on a headless window.
struct StageFixture {
    // The settings are written before the CStage is made from them, so the placement is already
    // fitted when the constructor returns, and the scaling tests read it right away.
    StageFixture(int gameW, int gameH, int windowW, int windowH, bool sideCut = false, int powerSaving = 0)
        : window(windowW, windowH) {
        settings.SetInt("ini.Width", gameW);
        settings.SetInt("ini.Height", gameH);
        settings.SetBool("ini.SideCut", sideCut);
        settings.SetInt("ini.PowerSaving", powerSaving);
        stage = std::make_unique<CStage>(&window, settings, &input);
    }

    // A leaf of one opaque colour, w x h at (x, y) in game pixels.
    OrvanteLayerPtr Leaf(float x, float y, int w, int h, uint32_t colour) {
        return SolidLeaf(*stage, x, y, w, h, colour);
    }

    // Drops the top byte so the result compares directly with 24-bit colours such as kRed &
    // 0xFFFFFF.
    uint32_t Pixel(int x, int y) const { return window.PresentedPixel(x, y) & 0xFFFFFFu; }

    CMemoryRenderWindow window;
    CDynamicVariables settings;
    TestInput input;
    // Declared last so it is destroyed first, while the window, settings and input it was given
    // still exist.
    std::unique_ptr<CStage> stage;
};

// A key named fsr in the arguments forces software; the value fsr under another key does not. The
// switch is reported ahead of the setting when both are set. Given a forced reason,
// CreateStageRenderer returns a software (CGdiRenderer) renderer sized from the window.
TEST(StageRendererTest, SoftwareIsForcedBySwitchOrSetting) {
    using Reason = StageRendererChoice::Reason;
    CDynamicVariables plain;
    EXPECT_EQ(SoftwareRenderForcedBy(plain), Reason::GPU);
    CDynamicVariables byArgument;
    // The unrelated second argument must not hide the fsr key.
    byArgument.SetStringMap("ApplicationArguments", {{"fsr", ""}, {"0", "x"}});
    EXPECT_EQ(SoftwareRenderForcedBy(byArgument), Reason::FORCED_BY_SWITCH);
    CDynamicVariables otherArgument;
    otherArgument.SetStringMap("ApplicationArguments", {{"gamedir", "fsr"}});
    EXPECT_EQ(SoftwareRenderForcedBy(otherArgument), Reason::GPU);
    CDynamicVariables bySetting;
    bySetting.SetBool("ini.ForceSoftwareRender", true);
    EXPECT_EQ(SoftwareRenderForcedBy(bySetting), Reason::FORCED_BY_SETTING);
    // The switch names the reason when both force it.
    byArgument.SetBool("ini.ForceSoftwareRender", true);
    EXPECT_EQ(SoftwareRenderForcedBy(byArgument), Reason::FORCED_BY_SWITCH);

    CMemoryRenderWindow window(16, 8);
    const StageRendererChoice choice = CreateStageRenderer(&window, Reason::FORCED_BY_SETTING);
    EXPECT_TRUE(choice.IsSoftware());
    EXPECT_EQ(choice.reason, Reason::FORCED_BY_SETTING);
    ASSERT_NE(std::dynamic_pointer_cast<CGdiRenderer>(choice.renderer), nullptr);
    EXPECT_EQ(choice.renderer->GetWidth(), 16);
}

// A zero game size takes the window's 40 x 30 client size, so the stage draws without scaling.
TEST(StageTest, ZeroGameSizeTakesTheRendererSize) {
    StageFixture f(0, 0, 40, 30);
    EXPECT_TRUE(f.stage->IsSoftwareRenderer());
    EXPECT_EQ(f.stage->GetScreenWidth(), 40);
    EXPECT_EQ(f.stage->GetScreenHeight(), 30);
    EXPECT_EQ(f.stage->Placement().scale, 1.0f);
}

// barW and barH are the side-bar surface's size. secondLeft and secondTop are where the second bar
// is placed; the first bar is always at (0, 0).
struct ScalingCase {
    const char* name;
    int gameW, gameH, windowW, windowH;
    bool sideCut;
    float scale, offsetX, offsetY;
    bool barsVisible;
    int barW, barH, secondLeft, secondTop;
    int clientX, clientY; // a client point and the game point it maps to
    float gameX, gameY;
};

class ScreenScalingTest : public ::testing::TestWithParam<ScalingCase> {};

TEST_P(ScreenScalingTest, FitsTheGameScreenIntoTheWindow) {
    const ScalingCase& c = GetParam();
    StageFixture f(c.gameW, c.gameH, c.windowW, c.windowH, c.sideCut);
    CStage& stage = *f.stage;
    // EXPECT_FLOAT_EQ allows the fractional offsets such as OddBar's 10.5.
    EXPECT_FLOAT_EQ(stage.Placement().scale, c.scale);
    EXPECT_FLOAT_EQ(stage.Placement().offsetX, c.offsetX);
    EXPECT_FLOAT_EQ(stage.Placement().offsetY, c.offsetY);
    // A game point p lands at s * p + offset.
    const CMatrix2D& m = stage.GetScreenMatrix();
    EXPECT_FLOAT_EQ(m.MapX(10.0f, 20.0f), c.scale * 10.0f + c.offsetX);
    EXPECT_FLOAT_EQ(m.MapY(10.0f, 20.0f), c.scale * 20.0f + c.offsetY);
    // Both bar layers share one visibility, which depends on whether the scaled game leaves any
    // band uncovered.
    for (const LayerPtr& bar : stage.GetSideBarLayers())
        EXPECT_EQ(bar->GetVisible(), c.barsVisible);
    if (c.barsVisible) {
        EXPECT_EQ(stage.GetSideBarSurface()->GetWidth(), c.barW);
        EXPECT_EQ(stage.GetSideBarSurface()->GetHeight(), c.barH);
        EXPECT_EQ(stage.GetSideBarLayers()[0]->GetLeft(), 0.0f);
        EXPECT_EQ(stage.GetSideBarLayers()[0]->GetTop(), 0.0f);
        EXPECT_EQ(stage.GetSideBarLayers()[1]->GetLeft(), float(c.secondLeft));
        EXPECT_EQ(stage.GetSideBarLayers()[1]->GetTop(), float(c.secondTop));
    }
    // The point is set in client pixels and read back in game pixels, so this checks that the
    // input uses the stage's inverse placement.
    f.input.SetCursorPosition(TPoint<int>(c.clientX, c.clientY));
    EXPECT_NEAR(f.input.GetCursorPosition().x, c.gameX, 1e-3);
    EXPECT_NEAR(f.input.GetCursorPosition().y, c.gameY, 1e-3);
}

// Without side cut the scale is the smaller of the two ratios and the picture is centred. In
// Wider, 1280/800 = 1.6 and 720/600 = 1.2, so the scale is 1.2 and the picture is 960 wide. That
// gives offsetX (1280 − 960) / 2 = 160, bars 160 x 720, and the second bar at 160 + 960 = 1120.
// Client (160, 0) maps to game (0, 0). In Taller the scale is 1, offsetY is (900 − 600) / 2 = 150,
// and client y 750 maps to game y 600.
INSTANTIATE_TEST_SUITE_P(Windows, ScreenScalingTest,
                         ::testing::Values(ScalingCase{"Wider", 800, 600, 1280, 720, false, 1.2f, 160, 0,
                                                       true, 160, 720, 1120, 0, 160, 0, 0, 0},
                                           ScalingCase{"Taller", 800, 600, 800, 900, false, 1.0f, 0, 150,
                                                       true, 800, 150, 0, 750, 400, 750, 400, 600},
                                           ScalingCase{"WiderSideCut", 800, 600, 1280, 720, true, 1.6f, 0,
                                                       -120, false, 0, 0, 0, 0, 0, 0, 0, 75},
                                           ScalingCase{"TallerSideCut", 800, 600, 800, 900, true, 1.5f, -200,
                                                       0, false, 0, 0, 0, 0, 0, 0, 133.3333f, 0},
                                           ScalingCase{"Equal", 800, 600, 800, 600, false, 1.0f, 0, 0, false,
                                                       0, 0, 0, 0, 30, 40, 30, 40},
                                           ScalingCase{"DoubleSameAspect", 800, 600, 1600, 1200, false, 2.0f,
                                                       0, 0, false, 0, 0, 0, 0, 30, 40, 15, 20},
                                           ScalingCase{"OddBar", 100, 100, 121, 100, false, 1.0f, 10.5f, 0,
                                                       true, 11, 100, 110, 0, 20, 0, 9.5f, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// An 80 x 60 game in a 160 x 60 window gets scale min(2, 1) = 1, which centres it at offsetX (160
// − 80) / 2 = 40.
TEST(ScreenScalingTest, WindowResizeRefitsAndAWindowWithoutAreaFallsBackToUnscaled) {
    StageFixture f(80, 60, 160, 60);
    EXPECT_FLOAT_EQ(f.stage->Placement().offsetX, 40.0f);
    f.window.SetClientSize(0, 0);
    // Initialize still succeeds on a 0 x 0 client area, and the refit must then fall back to an
    // unscaled, unshifted placement with the bars hidden rather than divide by zero.
    EXPECT_TRUE(f.stage->Renderer()->Initialize(&f.window)); // no area to draw on
    f.stage->UpdateScreenScaling();
    EXPECT_EQ(f.stage->Placement().scale, 1.0f);
    EXPECT_EQ(f.stage->Placement().offsetX, 0.0f);
    // The input's scale is refitted together with the stage's placement.
    EXPECT_EQ(f.input.GetScale(), 1.0f);
    EXPECT_FALSE(f.stage->GetSideBarLayers()[0]->GetVisible());
}

// With a scale of 2, red covers client columns 0–7 and green covers 8–15. The sampled columns 2,
// 5, 10 and 13 keep clear of the blend where they meet.
TEST(StageRenderTest, DrawsTheTreeScaledBetweenBlackBars) {
    // Game 8 x 4 in a 16 x 16 window: scale 2, bands of 4 rows above and below.
    StageFixture f(8, 4, 16, 16);
    f.stage->RootLayer()->SetLayer("a", f.Leaf(0, 0, 4, 4, kRed));
    f.stage->RootLayer()->SetLayer("b", f.Leaf(4, 0, 4, 4, kGreen));
    f.stage->FlipPages();
    f.stage->Render();
    ASSERT_EQ(f.window.presentedWidth, 16);
    for (int x = 0; x < 16; ++x) {
        for (int y : {0, 3, 12, 15})
            EXPECT_EQ(f.Pixel(x, y), kBar) << x << "," << y;
    }
    // Inside each layer, away from its filtered edges.
    for (int y = 6; y < 10; ++y) {
        for (int x : {2, 5})
            EXPECT_TRUE(SameColour(int(f.Pixel(x, y)), int(kRed))) << x << "," << y;
        for (int x : {10, 13})
            EXPECT_TRUE(SameColour(int(f.Pixel(x, y)), int(kGreen))) << x << "," << y;
    }
}

// A Render before the first FlipPages shows nothing of the back state. After the flip, moving the
// leaf from x 0 to x 2 must leave column 0 black again.
TEST(StageRenderTest, BackStateShowsOnlyAfterFlipAndMovedLayersLeaveNoTrail) {
    StageFixture f(4, 4, 4, 4);
    OrvanteLayerPtr red = f.Leaf(0, 0, 1, 1, kRed);
    f.stage->RootLayer()->SetLayer("r", red);
    f.stage->Render();
    EXPECT_EQ(f.Pixel(0, 0), 0u) << "the back state is not drawn before the flip";
    f.stage->FlipPages();
    f.stage->Render();
    EXPECT_EQ(f.Pixel(0, 0), kRed & 0xFFFFFFu);
    // Later frames with a populated tree start from a clear screen too.
    f.stage->Render();
    red->SetLeft(2);
    f.stage->Render();
    EXPECT_EQ(f.Pixel(2, 0), kRed & 0xFFFFFFu);
    EXPECT_EQ(f.Pixel(0, 0), 0u);
}

// BeginWipe starts a rule-mask transition with vague 16, which the transition layer reports during
// Render. FlipPages ends it: the mask is cleared (vague −1 and no surface), a capture becomes
// pending, and the pending child r is committed in the same step.
TEST(StageRenderTest, FlipEndsARuleTransition) {
    StageFixture f(4, 4, 4, 4);
    f.stage->BeginWipe(f.stage->RuleSurface(), 16);
    f.stage->SetTransitionStep(100);
    f.stage->RootLayer()->SetLayer("r", f.Leaf(0, 0, 4, 4, kRed));
    f.stage->Render();
    int vague = 0, step = 0;
    f.stage->TransitionLayer()->GetMaskTransition(vague, step);
    EXPECT_EQ(vague, 16);
    EXPECT_EQ(step, 100);
    EXPECT_FALSE(f.stage->CapturePending());
    f.stage->FlipPages();
    EXPECT_EQ(f.stage->TransitionKind(), TRANSITION_NONE);
    EXPECT_TRUE(f.stage->CapturePending());
    f.stage->TransitionLayer()->GetMaskTransition(vague, step);
    EXPECT_EQ(vague, -1);
    EXPECT_EQ(f.stage->TransitionLayer()->GetMaskSurface(), nullptr);
    EXPECT_EQ(f.stage->RootLayer()->GetChildren().count("r"), 1u);
}

// The setting is 1. A flip raises PowerSaving() to 2, and the next Render brings it back to 1.
TEST(StageRenderTest, PowerSavingDrawsOnlyChangedFrames) {
    StageFixture f(4, 4, 4, 4, false, 1);
    OrvanteLayerPtr red = f.Leaf(0, 0, 1, 1, kRed);
    f.stage->RootLayer()->SetLayer("r", red);
    f.stage->FlipPages();
    EXPECT_EQ(f.stage->PowerSaving(), 2);
    f.stage->Render();
    EXPECT_EQ(f.stage->PowerSaving(), 1);
    // presentCount counts pictures sent to the window, while drawBufferRequests counts frames
    // drawn. The two differ when a drawn frame equals the last picture.
    const int drawn = f.window.presentCount;
    EXPECT_GE(drawn, 1);
    f.stage->Render();
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn) << "nothing changed";

    // Moving the leaf by one pixel is a change, so exactly one more frame is presented, and the
    // frame after it is skipped again.
    red->SetLeft(1);
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 1);
    EXPECT_EQ(f.Pixel(1, 0), kRed & 0xFFFFFFu);
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 1);

    // A flip draws one frame even without a change, which then presents nothing.
    const int frames = f.window.drawBufferRequests;
    f.stage->FlipPages();
    f.stage->Render();
    f.stage->Render();
    EXPECT_EQ(f.window.drawBufferRequests, frames + 1);
    EXPECT_EQ(f.window.presentCount, drawn + 1);
}

// Starts with an empty tree and power saving on. The baseline count is taken after two idle
// frames.
TEST(StageRenderTest, PowerSavingSeesTheAvoidLayer) {
    StageFixture f(4, 4, 4, 4, false, 1);
    f.stage->Render();
    f.stage->Render();
    const int drawn = f.window.presentCount;

    // Setting the picture, changing it and dropping it each draw one frame.
    SurfacePtr surface = f.stage->Renderer()->CreateSurface();
    // Create returns false on success, as every call to it in this file expects.
    EXPECT_FALSE(surface->Create(4, 4, SURFACE_RGB32, 0));
    surface->Fill(int(kGreen));
    f.stage->ShowAvoidPicture(surface);
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 1);
    EXPECT_EQ(f.Pixel(3, 3), kGreen & 0xFFFFFFu);
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 1);
    // The avoid layer's own move counts as a change. The frame drawn after it has the 4 x 4
    // picture shifted right by 2, which uncovers (0, 0).
    f.stage->AvoidLayer()->SetLeft(2);
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 2);
    EXPECT_EQ(f.Pixel(0, 0), 0u);
    f.stage->HideAvoidPicture();
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 3);
    EXPECT_EQ(f.Pixel(3, 3), 0u);
    // Shown again and dropped: the stage holds the layer's only reference, as the mode's
    // picture is held.
    f.stage->ShowAvoidPicture(surface);
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 4);
    f.stage->HideAvoidPicture();
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 5);
    EXPECT_EQ(f.Pixel(3, 3), 0u);
}

// A tween that changes nothing the layers could report.
class SilentTween : public ITween {
public:
    // Holds the caller's counter by reference so the test can read how many updates ran.
    explicit SilentTween(int& updates) : updates(updates) {}
    // Returns true on the third update, which the tween registry takes as the tween's end.
    bool Update(uint64_t) override { return ++updates >= 3; }
    void Stop() override {}
    void Finish() override {}

private:
    int& updates;
};

// Without power saving a frame is drawn whenever anything could have changed the picture; the
// frames in between, which would compose and send the same picture again, are skipped.
TEST(StageRenderTest, WithoutPowerSavingOnlyFramesThatCannotHaveChangedAreSkipped) {
    StageFixture f(4, 4, 4, 4);
    OrvanteLayerPtr red = f.Leaf(0, 0, 1, 1, kRed);
    f.stage->RootLayer()->SetLayer("r", red);
    f.stage->FlipPages();
    f.stage->Render();
    const int drawn = f.window.presentCount;
    EXPECT_GE(drawn, 1);
    // Ten idle frames present nothing.
    for (int i = 0; i < 10; ++i)
        f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn) << "an idle stretch";

    // A change after the idle stretch shows at once, and right.
    red->SetLeft(2);
    f.stage->Render();
    EXPECT_EQ(f.window.presentCount, drawn + 1);
    EXPECT_EQ(f.Pixel(2, 0), kRed & 0xFFFFFFu);
    EXPECT_EQ(f.Pixel(0, 0), 0u) << "no trail of the old place";

    // Each of these draws exactly one frame.
    const std::pair<const char*, std::function<void()>> redraws[] = {
        {"an uncovered window", [&] { f.stage->RequestRedraw(); }},
        {"a flip", [&] { f.stage->FlipPages(); }},
        {"a new screen scaling", [&] { f.stage->UpdateScreenScaling(); }},
    };
    for (const auto& [what, redraw] : redraws) {
        const int before = f.window.drawBufferRequests;
        redraw();
        f.stage->Render();
        f.stage->Render();
        EXPECT_EQ(f.window.drawBufferRequests, before + 1) << what;
        EXPECT_EQ(f.Pixel(2, 0), kRed & 0xFFFFFFu) << what;
    }

    // A running tween draws every frame even when it sets no flag; its end stops that. The
    // picture stays the same, so nothing is presented.
    int updates = 0;
    // A zero result from RegisterTween would mean the tween was not registered.
    ASSERT_NE(RegisterTween(std::make_unique<SilentTween>(updates)), 0);
    const int before = f.window.drawBufferRequests;
    const int presented = f.window.presentCount;
    // Frames 1 to 6 are driven by the tween clock. The tween stops updating after its third call,
    // and the registry is then empty.
    for (int frame = 1; frame <= 6; ++frame) {
        UpdateTweens(uint64_t(frame));
        f.stage->Render();
    }
    EXPECT_EQ(updates, 3);
    // Its last update ended it in the frame's sweep: a real tween's last step sets a flag.
    EXPECT_EQ(f.window.drawBufferRequests, before + 2) << "drawn while the tween ran";
    EXPECT_EQ(f.window.presentCount, presented);
    EXPECT_EQ(GetTweenCount(), 0u);
}

// The frame before each case shows a full-screen green picture; the case's layer is then the
// first (and only) one the next frame draws. Whatever it is, the frame starts from black: no
// green may show through or beside it.
struct FirstLayerCase {
    // Each case describes the single layer drawn after the green frame, with the expected pixels
    // at (0, 0) and (3, 3).
    const char* name;
    float left;
    int width;
    int format;
    uint32_t colour;
    float alpha;
    int blend;
    uint32_t at00; // the pixel at (0, 0) after the frame
    uint32_t at33; // the pixel at (3, 3)
};

class FirstLayerTest : public ::testing::TestWithParam<FirstLayerCase> {};

TEST_P(FirstLayerTest, EachFrameStartsFromBlack) {
    const FirstLayerCase& c = GetParam();
    StageFixture f(4, 4, 4, 4);
    f.stage->RootLayer()->SetLayer("g", f.Leaf(0, 0, 4, 4, kGreen));
    // The green frame must be on screen first, so that any leftover green would show in the case's
    // frame.
    f.stage->FlipPages();
    f.stage->Render();
    ASSERT_EQ(f.Pixel(0, 0), kGreen & 0xFFFFFFu);

    SurfacePtr surface = f.stage->Renderer()->CreateSurface();
    ASSERT_FALSE(surface->Create(c.width, 4, c.format, 0));
    surface->Fill(int(c.colour));
    LayerPtr layer = f.stage->Renderer()->CreateLayer();
    layer->SetSurface(surface);
    layer->SetLeft(c.left);
    layer->SetAlpha(c.alpha);
    layer->SetBlendMode(c.blend);
    // The green leaf is removed and the new layer is committed by the same FlipPages, so the
    // case's layer is the whole tree of the next frame.
    f.stage->DeleteLayer("g");
    f.stage->RootLayer()->SetLayer("a", f.stage->NewNode(layer));
    f.stage->FlipPages();
    f.stage->Render();
    EXPECT_EQ(f.Pixel(0, 0), c.at00);
    EXPECT_EQ(f.Pixel(3, 3), c.at33);
}

// Each case's expectation is its layer over black. Red at opacity 0.5, or with a top byte of 0x80,
// gives 0x7F0000. Added and screened red over black stays 0xFF0000. Shifted right by 1, the layer
// leaves column 0 black; only 2 wide, it leaves column 3 black.
INSTANTIATE_TEST_SUITE_P(
    Layers, FirstLayerTest,
    ::testing::Values(
        FirstLayerCase{"OpaqueCover", 0, 4, SURFACE_RGB32, kRed, 1.0f, BLEND_NORMAL, 0xFF0000, 0xFF0000},
        FirstLayerCase{"OpaqueShifted", 1, 4, SURFACE_RGB32, kRed, 1.0f, BLEND_NORMAL, 0, 0xFF0000},
        FirstLayerCase{"OpaqueNarrow", 0, 2, SURFACE_RGB32, kRed, 1.0f, BLEND_NORMAL, 0xFF0000, 0},
        FirstLayerCase{"HalfOpacity", 0, 4, SURFACE_RGB32, kRed, 0.5f, BLEND_NORMAL, 0x7F0000, 0x7F0000},
        FirstLayerCase{"HalfAlpha", 0, 4, SURFACE_ARGB32, 0x80FF0000u, 1.0f, BLEND_NORMAL, 0x7F0000,
                       0x7F0000},
        FirstLayerCase{"Added", 0, 4, SURFACE_RGB32, kRed, 1.0f, BLEND_ADD, 0xFF0000, 0xFF0000},
        FirstLayerCase{"Screened", 0, 4, SURFACE_RGB32, kRed, 1.0f, BLEND_SCREEN, 0xFF0000, 0xFF0000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StageRenderTest, ACrossFadeToAnEmptyPageFadesToBlack) {
    StageFixture f(4, 4, 4, 4);
    f.stage->RootLayer()->SetLayer("r", f.Leaf(0, 0, 4, 4, kRed));
    f.stage->FlipPages();
    f.stage->Render();
    // The incoming page holds nothing: the transition's picture of it is black, whatever the
    // transition surface showed before.
    f.stage->TransitionLayer()->GetSurface()->Fill(int(kGreen));
    f.stage->DeleteLayer("r");
    // BeginFade returns the layer that carries the fade. At alpha 0.5, full red fading into the
    // black incoming page gives 0x7F0000 in both frames.
    f.stage->BeginFade()->SetAlpha(0.5f);
    for (int frame = 0; frame < 2; ++frame) {
        f.stage->Render();
        EXPECT_EQ(f.Pixel(1, 1), 0x7F0000u) << "frame " << frame;
    }
    // The frame after the transition starts from black as well.
    f.stage->FlipPages();
    f.stage->Render();
    EXPECT_EQ(f.Pixel(1, 1), 0u);
}

// A level of 1 places the message layer in the tree as a single-page node, shown only after the
// next FlipPages. A level of −1 takes it out and makes a new object, while the tree keeps the old
// one until the commit. A level of 0 leaves the current placement alone and creates new layers
// outside the tree. Each call makes the named layer the current one.
TEST(StageTest, SelectMessageLayerPlacesTakesOutAndKeeps) {
    StageFixture f(8, 8, 8, 8);
    CStage& stage = *f.stage;
    ASSERT_EQ(stage.MessageLayers().count(""), 1u) << "the default message layer";
    EXPECT_FALSE(stage.MessageLayers().at("").inTree);
    EXPECT_EQ(stage.CurrentMessageLayer(), stage.MessageLayers().at("").layer);

    stage.SelectMessageLayer("m1", 1);
    const auto first = stage.MessageLayers().at("m1").layer;
    EXPECT_TRUE(stage.MessageLayers().at("m1").inTree);
    EXPECT_EQ(stage.CurrentMessageLayer(), first);
    OrvanteLayerPtr node = stage.RootLayer()->FindOrvanteLayer("m1");
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->IsSinglePage());
    EXPECT_EQ(node->GetForePage(), LayerPtr(first));
    EXPECT_EQ(stage.RootLayer()->GetChildren().count("m1"), 0u) << "visible after the next commit";
    stage.FlipPages();
    EXPECT_EQ(stage.RootLayer()->GetChildren().count("m1"), 1u);

    stage.SelectMessageLayer("m1", -1);
    const auto outside = stage.MessageLayers().at("m1").layer;
    EXPECT_FALSE(stage.MessageLayers().at("m1").inTree);
    EXPECT_EQ(stage.RootLayer()->FindLayer("m1"), nullptr);
    EXPECT_NE(outside, first) << "the tree's node keeps the old object until the commit";
    EXPECT_EQ(stage.CurrentMessageLayer(), outside);

    stage.SelectMessageLayer("", 0);
    stage.SelectMessageLayer("m1", 0);
    EXPECT_EQ(stage.MessageLayers().at("m1").layer, outside);
    EXPECT_FALSE(stage.MessageLayers().at("m1").inTree);
    EXPECT_EQ(stage.CurrentMessageLayer(), outside);

    stage.SelectMessageLayer("m2", 0);
    EXPECT_FALSE(stage.MessageLayers().at("m2").inTree);
    EXPECT_EQ(stage.RootLayer()->FindLayer("m2"), nullptr);
    EXPECT_EQ(stage.CurrentMessageLayer(), stage.MessageLayers().at("m2").layer);
}

// DeleteLayer reports the deleted node and every dotted descendant. An unknown path and a null
// list are both accepted. The empty path deletes only the child stored under the empty name.
TEST(StageTest, DeleteLayerReturnsTheNodeAndItsDescendants) {
    StageFixture f(8, 8, 8, 8);
    f.stage->RootLayer()->SetLayer("a.b", f.Leaf(0, 0, 1, 1, kRed));
    f.stage->RootLayer()->SetLayer("a.c", f.Leaf(0, 0, 1, 1, kRed));
    f.stage->RootLayer()->SetLayer("d", f.Leaf(0, 0, 1, 1, kRed));
    std::vector<std::string> paths;
    f.stage->DeleteLayer("a", &paths);
    // The order of the reported paths is not fixed, so they are sorted before the comparison.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"a", "a.b", "a.c"}));
    EXPECT_EQ(f.stage->RootLayer()->FindLayer("a"), nullptr);
    EXPECT_NE(f.stage->RootLayer()->FindLayer("d"), nullptr);
    f.stage->DeleteLayer("missing", nullptr);
    // The empty path names the child under the empty name, not the whole tree.
    f.stage->RootLayer()->SetLayer("", f.Leaf(0, 0, 1, 1, kRed));
    paths.clear();
    f.stage->DeleteLayer("", &paths);
    EXPECT_EQ(paths, (std::vector<std::string>{""}));
    EXPECT_NE(f.stage->RootLayer()->FindLayer("d"), nullptr);
}

// A capture whose columns (40 apart in red) and rows differ.
SurfacePtr Capture(int w, int h) {
    // The top byte is set, and the low byte steps by 60 per row.
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->Create(w, h, SURFACE_RGB32, 0));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(s->GetRow(y));
        for (int x = 0; x < w; ++x)
            row[x] = 0xFF000000u | uint32_t(x * 40) << 16 | uint32_t(y * 60);
    }
    return s;
}

// The screenshot is stored with an x and y offset. With an x offset of 2, the game picture is the
// capture's columns 2 to 5, so scaling it to 4 x 2 reproduces those columns one for one. With
// negative offsets, the whole capture is game picture and comes back at its own size.
TEST(StageTest, ScaleScreenshotCutsTheBarsAndStaysInsideASideCutCapture) {
    StageFixture f(8, 8, 8, 8);
    // Returns null when no screenshot has been set.
    EXPECT_EQ(f.stage->ScaleScreenshot(4, 4), nullptr) << "no screenshot yet";

    f.stage->SetScreenshot(Capture(8, 2), 2.0f, 0.0f);
    SurfacePtr letterboxed = f.stage->ScaleScreenshot(4, 2);
    ASSERT_NE(letterboxed, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(
                SameColour(letterboxed->GetPixel({x, y}), f.stage->Screenshot()->GetPixel({x + 2, y})))
                << x << "," << y;

    // Side cut: the offsets are negative and the whole capture is game picture.
    f.stage->SetScreenshot(f.stage->Screenshot(), -2.0f, -1.0f);
    SurfacePtr cut = f.stage->ScaleScreenshot(8, 2);
    ASSERT_NE(cut, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_TRUE(SameColour(cut->GetPixel({x, y}), f.stage->Screenshot()->GetPixel({x, y})))
                << x << "," << y;
}

} // namespace

// A change made before the frame's input pass (a tween's step, a tag) shows in that frame's
// picture, with and without power saving, although the input pass consumes the change flags.
TEST(StageRenderTest, AChangeConsumedByTheInputPassIsStillDrawn) {
    // Each frame calls ProcessInput before Render, as a game loop would, and both power-saving
    // modes must behave the same.
    for (int powerSaving : {0, 1}) {
        StageFixture f(4, 4, 4, 4, false, powerSaving);
        OrvanteLayerPtr red = f.Leaf(0, 0, 1, 1, kRed);
        f.stage->RootLayer()->SetLayer("r", red);
        f.stage->FlipPages();
        f.stage->ProcessInput();
        f.stage->Render();
        f.stage->ProcessInput();
        f.stage->Render();
        // The two frames before the count are there so that the start-up frames are already
        // counted.
        const int drawn = f.window.presentCount;
        // The change is made before ProcessInput consumes the change flags, yet it must still be
        // presented in that frame.
        red->SetLeft(2);
        f.stage->ProcessInput();
        f.stage->Render();
        EXPECT_EQ(f.window.presentCount, drawn + 1) << "power saving " << powerSaving;
        EXPECT_EQ(f.Pixel(2, 0), kRed & 0xFFFFFFu) << "power saving " << powerSaving;
        // Nothing changed after that: no frame is drawn.
        f.stage->ProcessInput();
        f.stage->Render();
        // The next idle frame presents nothing in either mode.
        EXPECT_EQ(f.window.presentCount, drawn + 1) << "power saving " << powerSaving;
    }
}
