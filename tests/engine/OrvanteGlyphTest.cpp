#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "core/TweenRegistry.h"
#include "display/OrvanteLayer.h"
#include "engine/Orvante.h"
#include "platform/null/MemoryRenderWindow.h"
#include "platform/null/NullInputSource.h"
#include "shell/InputCode.h"
#include "stage/Stage.h"
#include "support/EngineFixture.h"
#include "tags/LayerFades.h"
#include "tags/TransitionTags.h"

namespace {

constexpr int kSpace = 32;

// An engine with a stage: an 8 x 4 screen in a window of the same size.
class OrvanteGlyphTest : public EngineFixture {
protected:
    void SetUp() override {
        CDynamicVariables& settings = CDynamicVariables::GetInstance();
        settings.SetInt("ini.Width", 8);
        settings.SetInt("ini.Height", 4);
        EngineFixture::SetUp();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        ClearTweenRegistries();
        CDynamicVariables::GetInstance().Erase("ini.Width");
        CDynamicVariables::GetInstance().Erase("ini.Height");
    }
    std::unique_ptr<COrvante> MakeEngine() override { return std::make_unique<COrvante>(&window, keys); }
    void Frame() { NextFrame(); }

    // A hidden leaf at `path` of the root's tree, committed.
    std::shared_ptr<COrvanteLayer> AddLayer(const std::string& path, bool visible = false) {
        CStage& stage = *engine->Stage();
        auto node = stage.NewNode(stage.Renderer()->CreateLayer());
        node->SetVisible(visible);
        stage.RootLayer()->SetLayer(path, node);
        stage.RootLayer()->CommitBackPage();
        return node;
    }
    bool InTree(const std::string& path) const {
        return engine->Stage()->RootLayer()->FindLayer(path) != nullptr;
    }

    CMemoryRenderWindow window{8, 4};
};

TEST_F(OrvanteGlyphTest, AClickWaitShowsTheLineOrThePageGlyphUntilItEnds) {
    Boot("[@]\n[rp]\n[@]\n[stop]\n");
    const auto line = AddLayer("line");
    const auto page = AddLayer("page");
    CGlyphInfo& info = engine->ClickGlyph().Settings()[""];
    info.lineGlyphOn = info.pageGlyphOn = true;
    info.lineGlyphLayer = "line";
    info.pageGlyphLayer = "page";
    Frame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    Frame();                         // the wait's check shows the glyph
    EXPECT_TRUE(page->GetVisible()); // a page break follows
    EXPECT_FALSE(line->GetVisible());
    EXPECT_EQ(engine->ClickGlyph().ShownPath(), "page");
    engine->ShowClickGlyph(); // twice shows one glyph
    Press(CODE_ENTER);
    EXPECT_FALSE(page->GetVisible());
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT); // past the page end, the next "@" waits
    Frame();
    EXPECT_TRUE(line->GetVisible());
    EXPECT_FALSE(page->GetVisible());
    engine->HideClickGlyph();
    engine->HideClickGlyph(); // nothing shown: nothing happens
    EXPECT_FALSE(line->GetVisible());
    EXPECT_TRUE(engine->ClickGlyph().ShownPath().empty());
}

// An event handler runs as a call of its own with an empty target: the glyph of the
// interrupted click wait goes, as with any jump or call.
TEST_F(OrvanteGlyphTest, ACallWithAnEmptyTargetHidesTheGlyph) {
    Boot("[@]\n[stop]\n");
    const auto line = AddLayer("line");
    CGlyphInfo& info = engine->ClickGlyph().Settings()[""];
    info.lineGlyphOn = true;
    info.lineGlyphLayer = "line";
    Frame();
    Frame();
    ASSERT_EQ(engine->ClickGlyph().ShownPath(), "line");
    ASSERT_FALSE(engine->CallLabel("", "", true));
    EXPECT_TRUE(engine->ClickGlyph().ShownPath().empty());
    EXPECT_FALSE(line->GetVisible());
}

TEST_F(OrvanteGlyphTest, AHomingGlyphTravelsWithTheTextAndComesBack) {
    Boot("[@]\n[stop]\n");
    const auto glyph = AddLayer("ui.glyph");
    CGlyphInfo& info = engine->ClickGlyph().Settings()[""];
    info.homing = true;
    info.lineGlyphOn = true;
    info.lineGlyphLayer = "ui.glyph";
    info.lineGlyphOffset = TPoint<int>(3, 2);
    Frame();
    Frame();
    EXPECT_EQ(engine->ClickGlyph().ShownPath(), "ui.glyph");
    EXPECT_FALSE(InTree("ui.glyph")); // moved into the holder
    EXPECT_EQ(engine->ClickGlyph().Holder()->GetBackChildren().count(""), 1u);
    EXPECT_FLOAT_EQ(glyph->GetLeft(), 3.0f);
    EXPECT_FLOAT_EQ(glyph->GetTop(), 2.0f);
    EXPECT_TRUE(glyph->GetVisible());
    // The settings change while it is shown: it is still hidden the way it was shown.
    info.homing = false;
    Press(CODE_ENTER);
    EXPECT_TRUE(engine->ClickGlyph().ShownPath().empty());
    EXPECT_FALSE(glyph->GetVisible());
    EXPECT_EQ(engine->Stage()->RootLayer()->FindLayer("ui.glyph"), glyph);
    EXPECT_EQ(engine->ClickGlyph().Holder()->GetBackChildren().count(""), 0u);
}

TEST_F(OrvanteGlyphTest, AGlyphPathWithoutALayerShowsNothingAndLaterGlyphsStillShow) {
    Boot("[@]\n[@]\n[stop]\n");
    CGlyphInfo& info = engine->ClickGlyph().Settings()[""];
    info.homing = true;
    info.lineGlyphOn = true;
    info.lineGlyphLayer = "missing";
    Frame();
    Frame();
    EXPECT_TRUE(engine->ClickGlyph().ShownPath().empty());
    Press(CODE_ENTER);
    const auto glyph = AddLayer("missing");
    Frame();
    EXPECT_EQ(engine->ClickGlyph().ShownPath(), "missing");
    EXPECT_TRUE(glyph->GetVisible());
    // The reset hides it and puts it back.
    ASSERT_FALSE(engine->Reset(true));
    EXPECT_TRUE(engine->ClickGlyph().ShownPath().empty());
    EXPECT_TRUE(engine->ClickGlyph().Settings().empty());
}

TEST_F(OrvanteGlyphTest, FadesRunOverOneSecondToTheShowOpacityAndToZero) {
    Boot("[stop]\n");
    const auto layer = AddLayer("bg", true);
    layer->SetShowAlpha(0.5f);
    FadeOutLayer(engine->Stage(), "bg");
    UpdateTweens(clock);
    UpdateTweens(clock + 500);
    EXPECT_NEAR(layer->GetAlpha(), 0.5f, 0.01f);
    FadeInLayer(engine->Stage(), "bg"); // ends the fade out first
    EXPECT_FLOAT_EQ(layer->GetAlpha(), 0.0f);
    EXPECT_TRUE(layer->GetVisible());
    UpdateTweens(clock + 500);
    UpdateTweens(clock + 1500);
    EXPECT_NEAR(layer->GetAlpha(), 0.5f, 0.001f);
    FadeInLayer(engine->Stage(), "nothing"); // a missing layer is no error
}

TEST_F(OrvanteGlyphTest, LayerEventsTakeOneLimitedClickAFrameAndWaitOutATransition) {
    Boot("[stop]\n*a\n[stop]\n*b\n[stop]\n");
    Frame();
    CScriptBlock toA("setonclick");
    toA.params = {{"label", "a"}};
    CScriptBlock toB("setonclick");
    toB.params = {{"label", "b"}};
    engine->Modes().OnLayerEvent(0, false, toA);
    engine->Modes().OnLayerEvent(0, false, toB); // the second limited click of the frame is dropped
    EXPECT_EQ(engine->Caret().index, 1);
    engine->Modes().OnLayerEvent(0, true, toB); // an unlimited one is always taken
    EXPECT_EQ(engine->Caret().index, 2);

    engine->SetStatus(S::STATUS_TRANSITION);
    Frame(); // clears the guards
    engine->Modes().OnLayerEvent(0, false, toB);
    engine->Modes().OnLayerEvent(1, false, toA);
    EXPECT_EQ(engine->PendingEvents().size(), 2u);
    engine->Transitions().FinishTransition();
    // The second click fires first, so the first one's jump is where the script goes on.
    EXPECT_EQ(engine->Caret().index, 2);
    EXPECT_TRUE(engine->PendingEvents().empty());
}

TEST_F(OrvanteGlyphTest, TheHideRoleHidesTheWindowUntilAnyUnhideKey) {
    Boot("[setonhidein handler=var name=hid data=1]\n[setonhideout handler=var name=shown data=1]\n"
         "[@]\n[var name=after data=1]\n[stop]\n");
    const auto window = AddLayer("msgwin", true);
    Tag("[hide window=msgwin allow=0]");
    Frame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    Press(kSpace); // not allowed yet: nothing
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    Tag("[hide]");
    keys->SetKeyDown(kSpace, true);
    Frame();
    keys->SetKeyDown(kSpace, false);
    Frame(); // the hidein handler runs as a call of its own, back to the hidden state
    EXPECT_EQ(Status(), S::STATUS_HIDDEN);
    EXPECT_EQ(engine->Variables().GetInt("hid"), 1);
    Frame(); // no block runs while hidden
    EXPECT_EQ(Status(), S::STATUS_HIDDEN);
    UpdateTweens(clock);
    UpdateTweens(clock + 1000);
    EXPECT_FLOAT_EQ(window->GetAlpha(), 0.0f);
    Press(CODE_ENTER); // any unhide key shows it again, and does not click
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(engine->Variables().GetInt("after"), 0);
    EXPECT_EQ(engine->Variables().GetInt("shown"), 1);
    UpdateTweens(clock + 2000);
    EXPECT_FLOAT_EQ(window->GetAlpha(), 1.0f);
}

TEST_F(OrvanteGlyphTest, SwitchingAutomaticModeOffHidesItsIndicatorEvenWhenNotShownByIt) {
    Boot("[stop]\n");
    const auto icon = AddLayer("auto", true);
    engine->Modes().AutoModeIcons()[""].iconLayer = "auto"; // iconOn stays false
    engine->Modes().SetAutoMode(true, true);
    EXPECT_TRUE(icon->GetVisible()); // not shown by switching on: it was visible already
    engine->Modes().SetAutoMode(false, false);
    EXPECT_FALSE(icon->GetVisible());
    engine->Modes().AutoModeIcons()[""].iconOn = true;
    engine->Modes().SetAutoMode(true, true);
    EXPECT_TRUE(icon->GetVisible());
}

TEST_F(OrvanteGlyphTest, AvoidModeCoversTheGameAndHoldsItsEventsAndWindowButtons) {
    Boot("[keyconfig role=15 keys=118]\n[keyconfig role=16 keys=119]\n"
         "[setonwindowbutton label=closing]\n[stop]\n[stop]\n*closing\n[stop]\n");
    Frame();
    Press(118); // F7: no avoid picture set, so the key does nothing
    EXPECT_FALSE(engine->Modes().IsAvoid());
    Tag("[avoid file=cover.png]");
    Press(118);
    ASSERT_TRUE(engine->Modes().IsAvoid());
    ASSERT_NE(engine->Stage()->AvoidLayer(), nullptr);
    EXPECT_EQ(engine->Variables().GetInt("s.status.avoid"), 1);
    // The picture is missing: the game is covered in black all the same.
    const SurfacePtr cover = engine->Stage()->AvoidLayer()->GetSurface();
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->GetWidth(), 8);

    CScriptBlock toClosing("setonclick");
    toClosing.params = {{"label", "closing"}};
    engine->Modes().OnLayerEvent(0, true, toClosing); // dropped while covered
    EXPECT_EQ(engine->Caret().index, 4);
    EXPECT_TRUE(engine->OnWindowButton(0)); // mode 0: swallowed
    EXPECT_EQ(engine->Caret().index, 4);
    Tag("[avoid file=cover.png windowbutton=1]");
    EXPECT_FALSE(engine->OnWindowButton(0));      // left to the window
    Tag("[avoid file=cover.png windowbutton=2]"); // uncovers, then the block runs
    EXPECT_TRUE(engine->OnWindowButton(0));
    EXPECT_FALSE(engine->Modes().IsAvoid());
    EXPECT_EQ(engine->Stage()->AvoidLayer(), nullptr);
    EXPECT_EQ(engine->Caret().index, 5); // at "closing"

    // With the picture: lent by the surface manager, and given back when uncovered.
    std::filesystem::copy_file(std::string(ORVANTE_TESTDATA_DIR) + "/images/png_adam7_5x3.png",
                               dir.Path() / "cover.png");
    engine->SetAvoid(true);
    const SurfacePtr picture = engine->Stage()->AvoidLayer()->GetSurface();
    EXPECT_EQ(engine->Stage()->Surfaces()->GetSurfaceName(picture), std::optional<std::string>("cover.png"));
    EXPECT_EQ(picture->GetWidth(), 5);
    Press(119); // F8 uncovers
    EXPECT_FALSE(engine->Modes().IsAvoid());
    EXPECT_EQ(engine->Variables().GetInt("s.status.avoid"), 0);
    EXPECT_EQ(picture.use_count(), 1); // neither the stage nor the manager's reference holds it
}

} // namespace
