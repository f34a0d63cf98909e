#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "engine/Orvante.h"
#include "shell/InputCode.h"
#include "support/EngineFixture.h"

namespace {

using ModeTagsTest = EngineFixture;

TEST_F(ModeTagsTest, AutomodeSetsItsOptionsAndAllowIsOnUnlessZero) {
    Boot("[automode layer=icon stopbyclick=0 stopbystop=0 syncse=\"voice,se1\"]\n"
         "[automode]\n[stop]\n");
    NextFrame();
    EXPECT_TRUE(engine->Modes().IsAutoModeAllowed());
    EXPECT_FALSE(engine->Modes().AutoModeStopsByClick());
    EXPECT_FALSE(engine->Modes().AutoModeStopsByStop());
    EXPECT_EQ(engine->Modes().AutoModeSyncSounds(), (std::vector<std::string>{"voice", "se1"}));
    // The second tag switched the indicator off but kept its name.
    EXPECT_FALSE(engine->Modes().AutoModeIcons()[""].iconOn);
    EXPECT_EQ(engine->Modes().AutoModeIcons()[""].iconLayer, "icon");

    engine->Modes().SetAutoMode(true, false);
    ASSERT_TRUE(engine->Modes().IsAutoMode());
    Boot("[automode allow=0 syncse=\"\"]\n[exec command=automode]\n[stop]\n");
    engine->Modes().SetAutoMode(true, true);
    Tag("[automode stopbystop=0]");
    NextFrame();
    // Forbidden and stopped, then started anyway by exec (forced).
    EXPECT_FALSE(engine->Modes().IsAutoModeAllowed());
    EXPECT_TRUE(engine->Modes().IsAutoMode());
    EXPECT_EQ(engine->Modes().AutoModeSyncSounds(), std::vector<std::string>{""});
}

TEST_F(ModeTagsTest, SkipAndExecSkip) {
    Boot("[skip allow=0]\n[exec command=skip]\n[skip unread=1]\n[exec command=skip]\n[exec command=skip]\n"
         "[exec command=skip mode=0]\n[stop]\n");
    engine->Modes().SetCommandSkip(true, false);
    NextFrame();
    EXPECT_TRUE(engine->Modes().IsSkipAllowed()); // "unread" alone leaves "allow" on
    EXPECT_TRUE(engine->Modes().IsUnreadSkipAllowed());
    // Forced on while forbidden, toggled off and on, then off by "mode".
    EXPECT_FALSE(engine->Modes().IsCommandSkip());
    EXPECT_EQ(Var("s.status.commandskip"), 0);
}

TEST_F(ModeTagsTest, AlreadyreadSwitchesTheReadMarks) {
    Boot("[alreadyread mode=0]\n[debugprint data=a]\n[alreadyread]\n[debugprint data=b]\n[stop]\n");
    NextFrame();
    const std::set<int>& marks = engine->Modes().ReadMarks()["main.iet"];
    // The "alreadyread" blocks themselves are never marked; block 1 ran untracked.
    EXPECT_EQ(marks, (std::set<int>{3, 4}));
}

TEST_F(ModeTagsTest, HideSetsItsListAndExecRequestsHidingEvenWhenNotAllowed) {
    Boot("[hide window=\"a.b,c\"]\n[hide window=c allow=0]\n[exec command=hide]\n[@]\n[stop]\n");
    NextFrame();
    EXPECT_FALSE(engine->Modes().IsHideAllowed());
    EXPECT_EQ(engine->Modes().HideList(), std::set<std::string>{"c"});
    EXPECT_EQ(Status(), S::STATUS_WAIT); // exec waits one frame
    NextFrame();
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
    NextFrame(); // the click wait carries the request out
    EXPECT_EQ(Status(), S::STATUS_HIDDEN);
    EXPECT_FALSE(engine->Modes().IsRequested(CModeTags::Request::HIDE));
    Press(CODE_ENTER);
    EXPECT_EQ(Status(), S::STATUS_CLICK_WAIT);
}

TEST_F(ModeTagsTest, ExecRclickEntersTheRightClickScriptAtTheNextWait) {
    dir.WriteFile("rclick.iet", "[debugprint data=menu level=1]\n[stop]\n");
    Boot("[exec command=rclick]\n[@]\n[stop]\n");
    NextFrame();
    EXPECT_EQ(NextFrame(), Lines{}); // the wait ends; the click wait is reached
    EXPECT_EQ(NextFrame(), (Lines{"  rclick.iet(1): menu"}));
    EXPECT_TRUE(engine->IsInRightClickScript());
}

} // namespace
