#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "context/OrvanteInput.h"
#include "core/DynamicVariables.h"
#include "engine/Orvante.h"
#include "platform/null/MemoryRenderWindow.h"
#include "platform/null/NullInputSource.h"
#include "platform/null/NullWindow.h"
#include "shell/GameWindow.h"
#include "stage/Stage.h"

namespace {

using Input = COrvanteInput;

constexpr int kAllAnswers = Input::OVERRIDE_PUSH | Input::OVERRIDE_DOWN | Input::OVERRIDE_DOWN_EDGE |
                            Input::OVERRIDE_UP_EDGE | Input::OVERRIDE_DECIDE;

// An engine drawing an 8 x 4 game screen into a 16 x 8 window, with a settable input source.
class OrvanteStageTest : public ::testing::Test {
protected:
    OrvanteStageTest() : window(16, 8), source(std::make_shared<CNullInputSource>()) {
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetInt("ini.Width", 8);
        settings.SetInt("ini.Height", 4);
        engine = std::make_unique<COrvante>(&window, source);
        input = engine->EngineInput();
    }
    ~OrvanteStageTest() override {
        engine.reset();
        CDynamicVariables::GetInstance().Erase("ini.Width");
        CDynamicVariables::GetInstance().Erase("ini.Height");
    }

    // Every query's answer for a code, in the order push, down, down edge, up edge, decide.
    std::array<bool, 5> Ask(int code) {
        return {input->IsPush(code), input->IsDown(code), input->IsDownEdge(code), input->IsUpEdge(code),
                input->IsDecide(code)};
    }

    CMemoryRenderWindow window;
    std::shared_ptr<CNullInputSource> source;
    std::unique_ptr<COrvante> engine;
    Input* input = nullptr;
};

using AnswerSet = std::array<bool, 5>;

TEST_F(OrvanteStageTest, RenderDrawsTheStageIntoTheWindow) {
    ASSERT_NE(engine->Stage(), nullptr);
    EXPECT_EQ(engine->Stage()->GetWindow(), &window);
    EXPECT_EQ(engine->GetInput(), input);
    EXPECT_EQ(engine->UsesSoftwareRenderer(), engine->Stage()->IsSoftwareRenderer());

    CStage& stage = *engine->Stage();
    SurfacePtr surface = stage.Renderer()->CreateSurface();
    EXPECT_FALSE(surface->Create(8, 4, SURFACE_RGB32, 0));
    surface->Fill(int(0xFFFF0000u));
    LayerPtr layer = stage.Renderer()->CreateLayer();
    layer->SetSurface(surface);
    stage.RootLayer()->SetLayer("bg", stage.NewNode(layer));
    stage.FlipPages();

    const int before = window.presentCount;
    engine->Render();
    EXPECT_GT(window.presentCount, before);
    ASSERT_EQ(window.presentedWidth, 16);
    ASSERT_EQ(window.presentedHeight, 8);
    // Red within the scaler's rounding, in the middle of the window.
    const uint32_t pixel = window.PresentedPixel(8, 4);
    EXPECT_NEAR(int((pixel >> 16) & 0xFF), 0xFF, 1);
    EXPECT_EQ(pixel & 0xFFFFu, 0u);
    // The stage maps window pixels into the engine's input: scale 2 gives half.
    source->SetCursor(10, 6);
    input->Update(1);
    EXPECT_FLOAT_EQ(input->GetCursorPosition().x, 5.0f);
}

TEST_F(OrvanteStageTest, OverridesDecideTheAnswersForTheRestOfTheFrame) {
    source->SetKeyDown('A', true);
    input->Update(10);
    EXPECT_EQ(Ask('A'), (AnswerSet{true, true, true, false, true}));

    // Only the set bit: every answer is false although the key is down.
    EXPECT_FALSE(input->OverrideKey('A', 0));
    EXPECT_EQ(input->GetOverride('A'), Input::OVERRIDE_SET);
    EXPECT_EQ(Ask('A'), (AnswerSet{}));

    // Bits beyond the five answers are dropped; a released key answers as told.
    EXPECT_FALSE(input->OverrideKey('B', Input::OVERRIDE_UP_EDGE | Input::OVERRIDE_DECIDE | 0x40));
    EXPECT_EQ(input->GetOverride('B'),
              Input::OVERRIDE_SET | Input::OVERRIDE_UP_EDGE | Input::OVERRIDE_DECIDE);
    EXPECT_EQ(Ask('B'), (AnswerSet{false, false, false, true, true}));

    // A wheel override is not consumed by the first query that sees it.
    EXPECT_FALSE(input->OverrideKey(CODE_WHEEL_UP, Input::OVERRIDE_DOWN));
    EXPECT_TRUE(input->IsDown(CODE_WHEEL_UP));
    EXPECT_TRUE(input->IsDown(CODE_WHEEL_UP));

    // The engine's key configuration asks this input.
    EXPECT_FALSE(input->OverrideKey(CODE_ENTER, Input::OVERRIDE_DECIDE));
    EXPECT_TRUE(engine->KeyConfig().IsRoleTriggered(ROLE_CLICK));

    // The next update clears the table: the device answers again.
    input->Update(20);
    for (int code : {int('A'), int('B'), CODE_WHEEL_UP, CODE_ENTER})
        EXPECT_EQ(input->GetOverride(code), 0) << code;
    EXPECT_EQ(Ask('A'), (AnswerSet{false, true, false, false, false}));
    EXPECT_EQ(Ask('B'), (AnswerSet{}));
    EXPECT_FALSE(engine->KeyConfig().IsRoleTriggered(ROLE_CLICK));
}

TEST_F(OrvanteStageTest, AllCodesAtOnceAndClearing) {
    EXPECT_FALSE(input->OverrideKey(-1, kAllAnswers));
    for (int code : {0, 1, 255, 256, 319})
        EXPECT_EQ(Ask(code), (AnswerSet{true, true, true, true, true})) << code;
    EXPECT_FALSE(input->OverrideKey(300, -1));
    EXPECT_EQ(input->GetOverride(300), 0);
    EXPECT_EQ(Ask(300), (AnswerSet{}));
    EXPECT_FALSE(input->OverrideKey(-1, -1));
    EXPECT_EQ(input->GetOverride(5), 0);
}

TEST_F(OrvanteStageTest, CodesOutsideTheTableAreRefusedAndAnswerFalse) {
    // Even with every code in the table overridden, and from the key configuration too.
    ASSERT_FALSE(input->OverrideKey(-1, kAllAnswers));
    for (int code : {-2, 320, 1000, INT_MIN, INT_MAX}) {
        EXPECT_TRUE(input->OverrideKey(code, kAllAnswers)) << code;
        EXPECT_EQ(input->GetOverride(code), 0) << code;
        EXPECT_EQ(Ask(code), (AnswerSet{})) << code;
        engine->KeyConfig().BindRole(ROLE_AVOID_ON, {code});
        EXPECT_FALSE(engine->KeyConfig().IsRoleTriggered(ROLE_AVOID_ON)) << code;
        EXPECT_FALSE(engine->KeyConfig().IsRoleDown(ROLE_AVOID_ON)) << code;
    }
}

// The software renderer's screen keeps the size it started with: neither a new window size nor
// the full-screen switch changes the window or the game's scaling.
TEST_F(OrvanteStageTest, TheSoftwareRendererIgnoresSizeAndFullScreenChanges) {
    ASSERT_TRUE(engine->UsesSoftwareRenderer());
    auto native = std::make_shared<CNullWindow>();
    CGameWindow mainWindow(native);
    ASSERT_FALSE(mainWindow.Create(0, 0, 16, 8, "", "", WINDOW_STYLE_RESIZABLE, SHOW_NORMAL, nullptr));
    CStage& stage = *engine->Stage();
    window.SetClientSize(40, 8);
    engine->OnWindowSizeChanged();
    engine->ToggleFullscreen(false);
    EXPECT_FALSE(mainWindow.IsFullscreen());
    EXPECT_EQ(stage.Renderer()->GetWidth(), 16);
    EXPECT_FLOAT_EQ(stage.Placement().scale, 2.0f);
    EXPECT_FLOAT_EQ(stage.Placement().offsetX, 0.0f);
    mainWindow.Destroy();
}

TEST(OrvanteHeadlessTest, WithoutWindowOrSourceThereIsNoStageOrInput) {
    COrvante engine;
    EXPECT_EQ(engine.Stage(), nullptr);
    EXPECT_EQ(engine.GetInput(), nullptr);
    EXPECT_TRUE(engine.UsesSoftwareRenderer());
    engine.Render();
    EXPECT_FALSE(engine.KeyConfig().IsRoleTriggered(ROLE_CLICK));
    EXPECT_EQ(engine.KeyConfig().GetCodes().at(ROLE_CLICK), (std::set<int>{CODE_LBUTTON, CODE_ENTER}));
}

} // namespace
