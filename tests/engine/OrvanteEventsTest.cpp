/*
 * Tests the engine's input and event handling frame by frame, with the clock moving 16 ms per
 * frame. Key presses are fed through the fixture and checked against logged lines, the caret's
 * status and the s.status variables. Roles and keyconfig decide which keys end a click wait. Seton
 * blocks jump, call or run a handler when a key or window button fires. The mode switches set
 * their variables and fire their events. Other tests cover what a reset keeps, the debug reload
 * and the right-click script. A recording message box is installed before the engine is built so
 * the reload's messages can be checked.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "context/OrvanteInput.h"
#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/FileHelpers.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "platform/null/NullInputSource.h"
#include "shell/InputCode.h"
#include "shell/SystemServices.h"
#include "support/EngineFixture.h"

namespace {

// Key code pressed to ask for the debug reload.
constexpr int kF5 = 116;

// Keeps each shown box as "caption|text" in the order shown, ignoring the icon.
class RecordingMessageBox : public IMessageBox {
public:
    void Show(const std::string& caption, const std::string& text, Icon) override {
        shown.push_back(caption + "|" + text);
    }
    std::vector<std::string> shown;
};

// The events tests advance the clock 16 ms a frame; message boxes are recorded.
class OrvanteEventsTest : public EngineFixture {
protected:
    void SetUp() override {
        // Services are installed before the base SetUp so the engine is built with the recording
        // box; TearDown empties them again after the base teardown.
        SystemServices services;
        services.messageBox = messageBox;
        SetSystemServices(services);
        EngineFixture::SetUp();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        SetSystemServices({});
    }
    Lines Frame() { return NextFrame(); }

    std::shared_ptr<RecordingMessageBox> messageBox = std::make_shared<RecordingMessageBox>();
};

TEST_F(OrvanteEventsTest, ClickRoleEndsAClickWaitButNotAStop) {
    Boot("[@]\n[debugprint data=after level=1]\n[stop]\n[debugprint data=never level=1]\n");
    EXPECT_EQ(Frame(), Lines{});
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    // Enter ends the click wait, and the script then runs on to [stop].
    EXPECT_EQ(Press(CODE_ENTER), (Lines{"main.iet(2): after"}));
    EXPECT_EQ(Status(), S::STATUS_STOP);
    // A left click at a stop does nothing, so "never" is not printed.
    EXPECT_EQ(Press(CODE_LBUTTON), Lines{});
    EXPECT_EQ(Status(), S::STATUS_STOP);
}

TEST_F(OrvanteEventsTest, KeyconfigRebindsARole) {
    Boot("[keyconfig keys=90]\n[keyconfig role=0 keys=\"-5, 90,136,400\"]\n[@]\n[debugprint data=clicked "
         "level=1]\n"
         "[keyconfig role=0]\n[@]\n[debugprint data=never level=1]\n");
    // The first keyconfig has no role, so it only logs the missing-role error.
    const Lines first = Frame();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("roleパラメータが必要です。"), std::string::npos);
    EXPECT_TRUE(engine->KeyConfig().GetWheelUp().at(0));
    // Codes no input has are kept and never answer (nor read outside the input tables).
    EXPECT_EQ(engine->KeyConfig().GetCodes().at(0), (std::set<int>{-5, 90, 400}));
    EXPECT_EQ(Press(CODE_ENTER), Lines{}); // no longer bound
    // 'Z' is code 90, now bound to role 0, so it ends the first click wait.
    EXPECT_EQ(Press('Z'), (Lines{"main.iet(4): clicked"}));
    // A role without keys has nothing left that triggers it.
    EXPECT_EQ(Press('Z'), Lines{});
    // After the bare keyconfig, neither Z nor the left button ends the second click wait.
    EXPECT_EQ(Press(CODE_LBUTTON), Lines{});
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
}

TEST_F(OrvanteEventsTest, PushEventsFireAtClickWaitsAndStopsOnly) {
    Boot("[setonpush key=65 label=pushed]\n"
         "[setonpush key=66 keyrepeat=1 label=repeated]\n"
         "[wait time=100]\n"
         "[stop]\n"
         "*pushed\n[debugprint data=pushed level=1]\n[stop]\n"
         "*repeated\n[debugprint data=repeated level=1]\n[delonpush key=66]\n[stop]\n");
    Frame();
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    EXPECT_EQ(Press('A'), Lines{}); // a timed wait does not look at push events
    clock += 100;
    Frame();
    ASSERT_EQ(Status(), S::STATUS_STOP);
    // At the stop, B runs its label, whose delonpush then removes the block.
    EXPECT_EQ(Press('B'), (Lines{"main.iet(9): repeated"}));
    EXPECT_EQ(Press('B'), Lines{}); // removed by delonpush, from both maps
    // A's block is still in place after the earlier press during the timed wait, and it fires at
    // the stop.
    EXPECT_EQ(Press('A'), (Lines{"main.iet(6): pushed"}));
    // Firing does not remove a push block; only delonpush does.
    EXPECT_TRUE(engine->Events().PushBlocks().count(65));
}

TEST_F(OrvanteEventsTest, EventBlocksJumpCallOrRunAHandlerAtTheInterruptedPlace) {
    // A macro is a label of macro.iet; its parameters are the call's local variables.
    dir.WriteFile("macro.iet", "*note\n[debugprint data=$text level=1]\n[return]\n");
    Boot("[setonpush key=65 handler=note text=one]\n"
         "[setonpush key=66 label=sub call=1]\n"
         "[setonpush key=67 file=other.iet label=there call=0]\n"
         "[@]\n[debugprint data=continued level=1]\n[stop]\n"
         "*sub\n[debugprint data=in-sub level=1]\n[return]\n");
    dir.WriteFile("other.iet", "*there\n[debugprint data=there level=1]\n[stop]\n");
    Frame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    // The handler runs as a call of its own; the click wait goes on afterwards.
    EXPECT_EQ(Press('A'), (Lines{"    macro.iet(2): one"}));
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    // The handler's call has been left again by the time the press returns.
    EXPECT_TRUE(engine->CallStack().empty());
    // A call returns to the click wait it interrupted.
    EXPECT_EQ(Press('B'), (Lines{"  main.iet(8): in-sub"}));
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Press(CODE_ENTER), (Lines{"main.iet(5): continued"}));
    // A jump leaves for good.
    EXPECT_EQ(Press('C'), (Lines{"other.iet(2): there"}));
    EXPECT_EQ(engine->Caret().file, "other.iet");
}

TEST_F(OrvanteEventsTest, FireEventReportsBlocksThatDidNotFire) {
    Boot("[stop]\n");
    Frame();
    // A nameless block is reported as not fired.
    EXPECT_TRUE(engine->FireEvent(CScriptBlock()));
    CScriptBlock missing("setonpush");
    missing.params = {{"file", "main.iet"}, {"label", "nowhere"}};
    // A block whose label does not exist is also reported as not fired.
    EXPECT_TRUE(engine->FireEvent(missing));
    CScriptBlock nothing("setonpush"); // no place and no handler: fired, nothing happens
    EXPECT_FALSE(engine->FireEvent(nothing));
    EXPECT_EQ(Status(), S::STATUS_STOP);
}

TEST_F(OrvanteEventsTest, ModeSwitchesSetTheirVariablesAndFireTheirEvents) {
    Boot("[setoncontrolskipin handler=debugprint data=ctrl-in level=1]\n"
         "[setoncontrolskipout handler=debugprint data=ctrl-out level=1]\n"
         "[setoncommandskipout handler=debugprint data=skip-out level=1]\n"
         "[stop]\n");
    Frame();
    // Holding control switches control skip on at the next frame and runs its in handler.
    keys->SetKeyDown(CODE_CONTROL, true);
    // A handler runs in a call of its own with an empty caret: its line has no file.
    EXPECT_EQ(Frame(), (Lines{"  (1): ctrl-in"}));
    EXPECT_EQ(Var("s.status.controlskip"), 1);
    EXPECT_TRUE(engine->IsSkipping());
    keys->SetKeyDown(CODE_CONTROL, false);
    // Releasing control switches it off again and runs the out handler.
    EXPECT_EQ(Frame(), (Lines{"  (2): ctrl-out"}));
    EXPECT_EQ(Var("s.status.controlskip"), 0);

    // The second argument false still turns command skip on while skip is allowed.
    engine->Modes().SetCommandSkip(true, false);
    EXPECT_EQ(Var("s.status.commandskip"), 1);
    // Forbidding skip switches it off first, with its event.
    lines.clear();
    engine->Modes().SetSkipAllowed(false);
    Frame();
    EXPECT_FALSE(engine->Modes().IsCommandSkip());
    EXPECT_FALSE(engine->Modes().IsSkipAllowed());
    engine->Modes().SetControlSkip(true); // no force: stays off while skip is forbidden
    EXPECT_FALSE(engine->Modes().IsControlSkip());
    // A true second argument turns command skip on even though skip is forbidden.
    engine->Modes().SetCommandSkip(true, true);
    EXPECT_TRUE(engine->Modes().IsCommandSkip());

    // Auto mode starts out not allowed, so only the forced call turns it on and sets its variable.
    EXPECT_FALSE(engine->Modes().IsAutoModeAllowed());
    engine->Modes().SetAutoMode(true, false);
    EXPECT_FALSE(engine->Modes().IsAutoMode());
    engine->Modes().SetAutoMode(true, true);
    EXPECT_EQ(Var("s.status.automode"), 1);
}

TEST_F(OrvanteEventsTest, AutomaticModeAdvancesAClickWaitAfterTheSetDelay) {
    Boot("[@]\n[debugprint data=advanced level=1]\n[stop]\n");
    // Auto mode waits 500 ms at a click wait before advancing.
    engine->Variables().SetInt("s.automodewait", 500);
    engine->Modes().SetAutoMode(true, true);
    Frame();
    ASSERT_EQ(Status(), S::STATUS_CLICK_WAIT);
    Frame(); // the wait's first check starts the delay
    // With the next frame's 16 ms, this puts that frame exactly 500 ms after the delay began; the
    // advance needs more than the delay, so it comes one frame later.
    clock += 500 - 16;
    EXPECT_EQ(Frame(), Lines{}); // exactly the delay: not yet
    EXPECT_EQ(Frame(), (Lines{"main.iet(2): advanced"}));
}

TEST_F(OrvanteEventsTest, AStopEndsAutomaticModeUnlessTheOptionIsOff) {
    Boot("[stop]\n");
    engine->Modes().SetAutoMode(true, true);
    Frame();
    // By default the stop ends auto mode and clears its variable.
    EXPECT_FALSE(engine->Modes().IsAutoMode());
    EXPECT_EQ(Var("s.status.automode"), 0);

    Boot("[stop]\n");
    // stopbystop=0 keeps auto mode running through a stop.
    Tag("[automode stopbystop=0]");
    engine->Modes().SetAutoMode(true, true);
    Frame();
    EXPECT_TRUE(engine->Modes().IsAutoMode());
}

TEST_F(OrvanteEventsTest, WindowButtonsAreHandledOnlyWithABlock) {
    Boot("[stop]\n*closing\n[debugprint data=closing level=1]\n[stop]\n");
    Frame();
    // Without a block the button is not handled.
    EXPECT_FALSE(engine->OnWindowButton(0));
    CScriptBlock close("setonwindowbutton");
    close.params = {{"button", "0"}, {"label", "closing"}};
    engine->Events().TagSeton(close, false);
    // TagSeton fills in the current file when the block names only a label.
    EXPECT_EQ(engine->Events().WindowButtonBlocks().at(0).GetParam("file"), "main.iet");
    EXPECT_FALSE(engine->OnWindowButton(2)); // no block for this button, no default
    // The button is handled, its variable reads 0, and the jump to the label runs on the next
    // frame.
    EXPECT_TRUE(engine->OnWindowButton(0));
    EXPECT_EQ(Var("s.status.windowbutton"), 0);
    EXPECT_EQ(Frame(), (Lines{"main.iet(3): closing"}));

    // A reset leaves the window's blocks but drops the game's events.
    CScriptBlock push("setonpush");
    push.params = {{"key", "13"}, {"label", "closing"}};
    engine->Events().TagSeton(push, false);
    // The reset empties the push blocks and keeps the one window button block.
    ASSERT_FALSE(engine->Reset(true));
    EXPECT_TRUE(engine->Events().PushBlocks().empty());
    EXPECT_EQ(engine->Events().WindowButtonBlocks().size(), 1u);
    CScriptBlock delon("delonwindowbutton");
    delon.params = {{"button", "0"}};
    engine->Events().TagDelon(delon, false);
    // Once delonwindowbutton removes the block, the button is no longer handled.
    EXPECT_FALSE(engine->OnWindowButton(0));
}

TEST_F(OrvanteEventsTest, ResetAtBootSetsTheSystemVariablesAndTheResetTagKeepsVolumes) {
    Boot("[stop]\n");
    EXPECT_EQ(Var("s.engineversion"), 2934);
    EXPECT_EQ(Var("s.minimumsupportversion"), 1103);
    EXPECT_EQ(Var("s.savedataversion"), 1003);
    EXPECT_EQ(Var("s.bgmvol"), 1000);
    const std::string date = engine->Variables().GetString("s.builddate");
    EXPECT_EQ(date.size(), 24u) << date; // "Thu Oct 21 13:58:38 2021"
    EXPECT_NE(engine->Variables().GetString("s.copyright").find("**** SDL2 ****"), std::string::npos);
    EXPECT_NE(engine->Variables().GetString("s.windowsversion").find('.'), std::string::npos);
    // The volume set here survives the reset below.
    engine->Variables().SetInt("s.bgmvol", 300);
    engine->Variables().SetInt("s.status.automode", 1);
    ASSERT_FALSE(engine->Reset(true));
    EXPECT_EQ(Var("s.bgmvol"), 300);
    // After the reset, the macro file list holds macro.iet alone.
    EXPECT_EQ(engine->Conditional().MacroFiles(), std::vector<std::string>{"macro.iet"});
}

TEST_F(OrvanteEventsTest, TheDebugReloadReadsTheScriptsAgainAndSaysWhenOneNoLongerLoads) {
    Boot("[@]\n[debugprint data=old level=1]\n[@]\n");
    Frame();
    dir.WriteFile("main.iet", "[@]\n[debugprint data=new level=1]\n[@]\n");
    // The pack caches are cleared so the reload reads the rewritten file.
    ClearPackCaches();
    // In debug mode the reload runs and reports it in a message box.
    Press(kF5);
    ASSERT_EQ(messageBox->shown.size(), 1u);
    EXPECT_NE(messageBox->shown[0].find("再読み込みしました"), std::string::npos);
    EXPECT_EQ(Press(CODE_ENTER), (Lines{"main.iet(2): new"}));

    // With main.iet gone, the next reload reports a failure in a second box.
    RemoveFile(dir.Path().string() + "/main.iet", UTF_8);
    ClearPackCaches();
    Press(kF5);
    ASSERT_EQ(messageBox->shown.size(), 2u);
    EXPECT_NE(messageBox->shown[1].find("失敗"), std::string::npos);

    // Outside debug mode the key does nothing and no box appears.
    engine->SetDebugMode(0); // no reload outside debug mode
    Press(kF5);
    EXPECT_EQ(messageBox->shown.size(), 2u);
}

TEST_F(OrvanteEventsTest, TheRightClickScriptIsEnteredAndLeftByItsRoles) {
    Boot("[@]\n[debugprint data=back level=1]\n[stop]\n");
    Frame();
    // Right clicks are allowed, but no rclick.iet exists yet.
    Tag("[rclick]");
    // Without the script there is no call to leave: the flag stays clear.
    EXPECT_EQ(Press(CODE_RBUTTON), Lines{});
    EXPECT_FALSE(engine->IsInRightClickScript());
    EXPECT_TRUE(engine->CallStack().empty());
    // Right clicks are forbidden again before the script is written and the game booted anew.
    Tag("[rclick allow=0]");

    dir.WriteFile("rclick.iet", "[debugprint data=menu level=1]\n[stop]\n*leave\n[debugprint data=leaving "
                                "level=1]\n[return]\n");
    Boot("[@]\n[debugprint data=back level=1]\n[stop]\n");
    Frame();
    EXPECT_EQ(Press(CODE_RBUTTON), Lines{}); // not allowed yet
    Tag("[rclick]");
    // The right click enters rclick.iet as a call, so its line is indented.
    EXPECT_EQ(Press(CODE_RBUTTON), (Lines{"  rclick.iet(1): menu"}));
    EXPECT_TRUE(engine->IsInRightClickScript());
    // A second right click leaves through the script's *leave label, whose [return] ends the call
    // and returns to the click wait.
    EXPECT_EQ(Press(CODE_RBUTTON), (Lines{"  rclick.iet(4): leaving"}));
    EXPECT_FALSE(engine->IsInRightClickScript());
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    // The interrupted click wait then ends normally with Enter.
    EXPECT_EQ(Press(CODE_ENTER), (Lines{"main.iet(2): back"}));
}

} // namespace
