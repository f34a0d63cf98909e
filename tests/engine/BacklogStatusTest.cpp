// The backlog status on an engine with a stage: opened by its key role or an "exec" request at
// a click wait, pages turned up and down, closed by its role, by paging past the newest page or
// by a window button; its events, the hide list and the indicator fades. And the backlog bound
// into the layer tree by "backloglayer".

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "context/Caret.h"
#include "core/TweenRegistry.h"
#include "shell/InputCode.h"
#include "stage/Stage.h"
#include "support/StageEngineFixture.h"
#include "tags/BacklogTags.h"
#include "text/BackLog.h"

namespace {

constexpr int kUp = 38;
constexpr int kDown = 40;
constexpr int kEscape = 27;

class BacklogStatusTest : public StageEngineFixture {
protected:
    BacklogStatusTest() : StageEngineFixture(64, 48) {}

    // `count` pages typing "a", "b", ..., as the page end would store them.
    void AddPages(int count) {
        for (int i = 0; i < count; ++i) {
            CScriptBlock print("print");
            print.params["data"] = std::string(1, char('a' + i));
            engine->Backlog().AddPage(nullptr, {}, {print}, false, "");
        }
    }
    // The fades run their second to the end.
    void FinishFades() {
        UpdateTweens(clock);
        UpdateTweens(clock + 1000);
    }
    std::shared_ptr<CLinkableTextLayer> BacklogMessageLayer() {
        return engine->Stage()->MessageLayers().at("backlog").layer;
    }
    CBackLog& Backlog() { return engine->Backlog(); }

    // Events, a hide list and an indicator; a click wait to open the backlog at.
    static constexpr const char* kScript = "[setonbacklogin handler=var name=opened data=1]\n"
                                           "[setonbacklogout handler=var name=closed data=1]\n"
                                           "[setonwindowbutton label=closing]\n"
                                           "[backlog layer=ind hide=win]\n"
                                           "[@]\n[var name=after data=1]\n[stop]\n*closing\n[stop]\n";
};

TEST_F(BacklogStatusTest, KeyRoleOpensTurnsAndClosesWithEventsAndFades) {
    Boot(kScript);
    const auto window = PlaceSolidLayer("win", 4, 4, 0xFF0000FFu);
    const auto indicator = PlaceSolidLayer("ind", 4, 4, 0xFF00FF00u);
    window->SetDraggable(true);
    NextFrame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    Press(kUp); // no page yet: nothing opens
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Var("opened"), 0);

    AddPages(3);
    Press(kUp);
    ASSERT_EQ(Status(), S::STATUS_BACKLOG);
    EXPECT_EQ(Var("opened"), 1);
    EXPECT_EQ(Backlog().PageModeLayer(), BacklogMessageLayer());
    EXPECT_EQ(Backlog().FirstDisplayed(), 2);
    EXPECT_FALSE(window->IsDraggable()); // dragging suspended
    FinishFades();
    EXPECT_FLOAT_EQ(window->GetAlpha(), 0.0f);
    EXPECT_FLOAT_EQ(indicator->GetAlpha(), 1.0f);
    EXPECT_TRUE(indicator->GetVisible());

    struct Turn {
        int key;
        int shown;
    };
    // Up to the oldest page and past it (nothing), back down to the newest; clicks do nothing.
    for (const Turn& turn :
         {Turn{kUp, 1}, Turn{kUp, 0}, Turn{kUp, 0}, Turn{CODE_ENTER, 0}, Turn{kDown, 1}, Turn{kDown, 2}}) {
        SCOPED_TRACE(turn.key);
        Press(turn.key);
        ASSERT_EQ(Status(), S::STATUS_BACKLOG);
        EXPECT_EQ(Backlog().FirstDisplayed(), turn.shown);
    }
    EXPECT_EQ(Var("after"), 0);
    EXPECT_EQ(Var("closed"), 0);

    Press(kDown); // past the newest page
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Var("closed"), 1);
    EXPECT_EQ(Var("after"), 0);
    EXPECT_EQ(Backlog().PageModeLayer(), nullptr);
    EXPECT_EQ(Backlog().FirstDisplayed(), -1);
    EXPECT_TRUE(window->IsDraggable());
    FinishFades();
    EXPECT_FLOAT_EQ(window->GetAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(indicator->GetAlpha(), 0.0f);

    // Open again and close with the close role.
    engine->Variables().SetInt("closed", 0);
    Press(kUp);
    ASSERT_EQ(Status(), S::STATUS_BACKLOG);
    Press(kEscape);
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Var("closed"), 1);
    Press(CODE_ENTER); // the click wait goes on as before
    EXPECT_EQ(Var("after"), 1);
}

TEST_F(BacklogStatusTest, TheRoleNeedsPermissionAndTheLayer) {
    Boot("[backlog allow=0]\n[@]\n[stop]\n");
    AddPages(2);
    NextFrame();
    Press(kUp);
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    Tag("[backlog messagelayer=log]"); // made for the backlog; the current layer stays
    EXPECT_EQ(engine->Stage()->MessageLayers().count("log"), 1u);
    EXPECT_EQ(engine->Stage()->CurrentMessageLayer(), engine->Stage()->MessageLayers().at("").layer);
    Press(kUp);
    ASSERT_EQ(Status(), S::STATUS_BACKLOG);
    EXPECT_EQ(Backlog().PageModeLayer(), engine->Stage()->MessageLayers().at("log").layer);
    Press(kEscape);
    // A backlog layer that names no message layer opens nothing.
    Tag("[backloglayer id=nowhere]");
    Press(kUp);
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
}

TEST_F(BacklogStatusTest, ExecOpensTheBacklogAtTheNextClickWaitEvenWhenNotAllowed) {
    Boot("[exec command=backlog]\n[@]\n[stop]\n");
    AddPages(2);
    NextFrame(); // the request waits one frame
    NextFrame(); // the click wait takes it
    NextFrame();
    EXPECT_EQ(Status(), S::STATUS_BACKLOG);
    EXPECT_EQ(Backlog().FirstDisplayed(), 1);
    EXPECT_FALSE(engine->Modes().IsRequested(CModeTags::Request::BACKLOG));
}

TEST_F(BacklogStatusTest, ExecWithoutPagesIsTakenAndOpensNothing) {
    Boot("[exec command=backlog]\n[@]\n[stop]\n");
    for (int i = 0; i < 3; ++i)
        NextFrame();
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_FALSE(engine->Modes().IsRequested(CModeTags::Request::BACKLOG));
    AddPages(1); // a later page does not bring the old request back
    NextFrame();
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
}

TEST_F(BacklogStatusTest, WindowButtonClosesTheBacklogBeforeItsEventRuns) {
    Boot("[setonwindowbutton label=closing]\n[backlog hide=win]\n[@]\n[var name=after data=1]\n[stop]\n"
         "*closing\n[var name=closing data=1]\n[stop]\n");
    const auto window = PlaceSolidLayer("win", 4, 4, 0xFF0000FFu);
    AddPages(2);
    NextFrame();
    Press(kUp);
    ASSERT_EQ(Status(), S::STATUS_BACKLOG);
    EXPECT_TRUE(engine->OnWindowButton(0));
    EXPECT_EQ(Backlog().PageModeLayer(), nullptr);
    EXPECT_EQ(Backlog().FirstDisplayed(), -1);
    EXPECT_EQ(engine->Variables().GetInt("s.status.windowbutton"), 0);
    FinishFades();
    EXPECT_FLOAT_EQ(window->GetAlpha(), 1.0f);
    NextFrame();
    EXPECT_EQ(Var("closing"), 1);
    EXPECT_EQ(Var("after"), 0);
    EXPECT_EQ(Status(), S::STATUS_STOP);
}

TEST_F(BacklogStatusTest, TemplateIsACopyOfTheBacklogMessageLayerTakenAtTheReset) {
    Boot("[stop]\n");
    const auto made = Backlog().GetTemplateLayer();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, BacklogMessageLayer());
    Boot("[stop]\n");
    EXPECT_NE(Backlog().GetTemplateLayer(), made); // the reset's new layer gives a new copy
}

TEST_F(BacklogStatusTest, BindPutsTheBacklogIntoTheTreeAndUnbindTakesItOut) {
    Boot("[stop]\n");
    CStage& stage = *engine->Stage();
    Tag("[backloglayer bind=1]"); // no page: nothing bound
    EXPECT_EQ(stage.RootLayer()->FindLayer("backlog"), nullptr);
    AddPages(2);
    Tag("[backloglayer set_margin_top=3 bind=1]");
    ASSERT_NE(stage.RootLayer()->FindLayer("backlog"), nullptr);
    stage.RootLayer()->CommitBackPage();
    NextFrame();
    EXPECT_EQ(Backlog().LastDisplayed(), 1);
    EXPECT_EQ(Backlog().GetPages()[0].offset, 3.0f);
    Tag("[backloglayer clear=1 get_page_size=n]"); // not while pages are displayed
    EXPECT_EQ(Var("n"), 2);
    Tag("[backloglayer bind=0]");
    EXPECT_EQ(stage.RootLayer()->FindLayer("backlog"), nullptr);
    EXPECT_EQ(Backlog().LastDisplayed(), -1);
    Tag("[backloglayer clear=1 get_page_size=n]");
    EXPECT_EQ(Var("n"), 0);
}

} // namespace
