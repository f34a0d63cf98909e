/*
 * Tests the mode family on a fake engine. It covers automatic mode, command and control skip,
 * hide, read tracking, avoid mode, layer events and the requests of the exec tag. Each test checks
 * the family's options, the system events it fires (read from the engine's call record) and the
 * s.status variables it mirrors. Switches are driven both directly, through SetAutoMode,
 * SetCommandSkip and similar calls, and through tags. Before the step under test, each case drains
 * the recorded calls with TakeCalls, so that only that step's calls are compared.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/Clock.h"
#include "tags/ModeTags.h"

namespace {

using Strings = std::vector<std::string>;
using E = IEngineContext;

// The mode family on a fake engine.
class ModeTagsTest : public ::testing::Test {
protected:
    // Only the mode tags are registered; the scripts here use automode, skip, hide, alreadyread
    // and exec.
    void SetUp() override { modes.AddTags(map); }

    CFakeEngine engine;
    CModeTags modes{engine};
    TagMap map;
};

TEST_F(ModeTagsTest, AutomodeTagSetsItsOptionsAndTheCurrentLayersIndicator) {
    // The indicator is kept for each message layer, keyed by the engine's current layer name, so
    // it is filed under "msg".
    engine.messageLayerName = "msg";
    // syncse is split at commas into sound names, in order.
    engine.Run(map, "[automode layer=icon stopbyclick=0 stopbystop=0 syncse=\"voice,se1\"]");
    EXPECT_TRUE(modes.IsAutoModeAllowed());
    EXPECT_FALSE(modes.AutoModeStopsByClick());
    EXPECT_FALSE(modes.AutoModeStopsByStop());
    EXPECT_EQ(modes.AutoModeSyncSounds(), (Strings{"voice", "se1"}));
    EXPECT_TRUE(modes.AutoModeIcons()["msg"].iconOn);
    EXPECT_EQ(modes.AutoModeIcons()["msg"].iconLayer, "icon");
    // Nothing is stored under the empty layer name.
    EXPECT_EQ(modes.AutoModeIcons().count(""), 0u);

    // Without "layer" the indicator goes off and keeps its name; "allow=0" forbids and stops.
    modes.SetAutoMode(true, false);
    engine.TakeCalls();
    engine.Run(map, "[automode allow=0]");
    EXPECT_FALSE(modes.AutoModeIcons()["msg"].iconOn);
    EXPECT_EQ(modes.AutoModeIcons()["msg"].iconLayer, "icon");
    EXPECT_FALSE(modes.IsAutoModeAllowed());
    EXPECT_FALSE(modes.IsAutoMode());
    // Switching automatic mode off records the automode-out event once and writes 0 to
    // s.status.automode.
    EXPECT_EQ(engine.TakeCalls(), Strings{"event " + std::to_string(E::EVENT_AUTOMODE_OUT)});
    EXPECT_EQ(engine.variables.GetInt("s.status.automode"), 0);
}

TEST_F(ModeTagsTest, SwitchesNeedPermissionUnlessForcedAndFireTheirEvents) {
    struct Case {
        const char* script; // run before the switch
        bool on, force;
        bool result;
        Strings calls;
    };
    // Each case starts with the mode off, runs the permission tag, drains the calls and then
    // switches on. With allow=0, only a forced switch turns the mode on, and an event is fired
    // only when the mode actually changes.
    const Case automode[] = {
        {"[automode allow=0]", true, false, false, {}},
        {"[automode allow=0]", true, true, true, {"event 0"}},
        {"[automode]", true, false, true, {"event 0"}},
    };
    for (const Case& c : automode) {
        SCOPED_TRACE(c.script);
        modes.SetAutoMode(false, false);
        engine.Run(map, c.script);
        engine.TakeCalls();
        modes.SetAutoMode(c.on, c.force);
        EXPECT_EQ(modes.IsAutoMode(), c.result);
        EXPECT_EQ(engine.TakeCalls(), c.calls);
        // s.status.automode follows the mode's result as 1 or 0.
        EXPECT_EQ(engine.variables.GetInt("s.status.automode"), c.result ? 1 : 0);
    }
    const Case skip[] = {
        {"[skip allow=0]", true, false, false, {}},
        {"[skip allow=0]", true, true, true, {"event 2"}},
        {"[skip]", true, false, true, {"event 2"}},
    };
    for (const Case& c : skip) {
        SCOPED_TRACE(c.script);
        // Command skip follows the same rules as automatic mode; this case checks only its state
        // and events, not a status variable.
        modes.SetCommandSkip(false, false);
        engine.Run(map, c.script);
        engine.TakeCalls();
        modes.SetCommandSkip(c.on, c.force);
        EXPECT_EQ(modes.IsCommandSkip(), c.result);
        EXPECT_EQ(engine.TakeCalls(), c.calls);
    }
    // Forbidding skipping ends both skips; control skip is never forced.
    modes.SetSkipAllowed(true);
    modes.SetControlSkip(true);
    engine.TakeCalls();
    modes.SetSkipAllowed(false);
    EXPECT_FALSE(modes.IsCommandSkip());
    EXPECT_FALSE(modes.IsControlSkip());
    // One event for each skip ended, command skip's first.
    EXPECT_EQ(engine.TakeCalls(), (Strings{"event 3", "event 5"}));
    // Skipping is still forbidden, so this unforced switch stays off.
    modes.SetControlSkip(true);
    EXPECT_FALSE(modes.IsControlSkip());
}

TEST_F(ModeTagsTest, ExecRequestsWaitAFrameAndOtherCommandsActAtOnce) {
    // The clock is pinned at 777 so the wait's end can be compared exactly: these commands leave
    // the wait ending at the current time.
    SetClockForTesting([] { return uint64_t{777}; });
    for (const auto& [command, request] :
         {std::pair{"rclick", CModeTags::Request::RIGHT_CLICK}, std::pair{"hide", CModeTags::Request::HIDE},
          std::pair{"backlog", CModeTags::Request::BACKLOG}}) {
        SCOPED_TRACE(command);
        engine.Run(map, std::string("[exec command=") + command + "]");
        EXPECT_TRUE(modes.IsRequested(request));
        // The exec tag does not act on these commands itself; it records a request and sets a
        // status, and the request is taken later.
        EXPECT_EQ(engine.TakeCalls(), Strings{"status 4"});
        EXPECT_EQ(engine.caret.waitUntil, 777u);
        // TakeRequest answers true once and clears the request, so the second take answers false.
        EXPECT_TRUE(modes.TakeRequest(request));
        EXPECT_FALSE(modes.TakeRequest(request)); // taken once
    }
    // Later steps use the real clock again.
    SetClockForTesting(nullptr);

    // Skipping is forbidden first, yet exec still turns command skip on, so exec switches by
    // force; fullscreen goes straight to the engine.
    engine.Run(map, "[skip allow=0][exec command=automode][exec command=skip][exec command=fullscreen]");
    EXPECT_TRUE(modes.IsAutoMode()); // forced
    EXPECT_TRUE(modes.IsCommandSkip());
    EXPECT_EQ(engine.TakeCalls(), (Strings{"event 0", "event 2", "fullscreen"}));
    // exec skip without mode toggles command skip off, and mode=0 asks for off explicitly, which
    // leaves it off.
    engine.Run(map, "[exec command=skip][exec command=automode mode=0][exec command=skip mode=0]");
    EXPECT_FALSE(modes.IsCommandSkip()); // toggled off, then asked off
    EXPECT_FALSE(modes.IsAutoMode());
}

TEST_F(ModeTagsTest, HideAndAlreadyreadKeepTheirOptions) {
    // window is split at commas into a set of layer names, and a name may contain a dot.
    engine.Run(map, "[hide window=\"a.b,c\"]");
    EXPECT_TRUE(modes.IsHideAllowed());
    EXPECT_EQ(modes.HideList(), (std::set<std::string>{"a.b", "c"}));
    engine.Run(map, "[hide allow=0]"); // the list stays without "window"
    EXPECT_FALSE(modes.IsHideAllowed());
    EXPECT_EQ(modes.HideList().size(), 2u);
    // mode=0 turns read tracking off; the tag without mode turns it back on.
    engine.Run(map, "[alreadyread mode=0]");
    EXPECT_FALSE(modes.IsTracking());
    engine.Run(map, "[alreadyread]");
    EXPECT_TRUE(modes.IsTracking());

    // The reset's steps put every option back.
    engine.Run(map, "[automode layer=i stopbyclick=0 syncse=x]");
    // Avoid options and automatic-mode options are set before the resets, so each reset is seen to
    // clear its own fields.
    modes.SetAvoidOptions("cover.png", 2);
    modes.ResetAutoModeOptions();
    modes.ResetHideOptions();
    EXPECT_TRUE(modes.AutoModeStopsByClick());
    EXPECT_TRUE(modes.AutoModeSyncSounds().empty());
    EXPECT_EQ(modes.AvoidFile(), "");
    EXPECT_TRUE(modes.HideList().empty());
    EXPECT_TRUE(modes.AutoModeIcons().empty());
}

TEST_F(ModeTagsTest, ReadMarksFollowTheBlocksAndUnreadTextEndsCommandSkip) {
    // The caret stands on main.iet, block 3, the same place that is marked below.
    engine.caret = CCaret("main.iet", 3);
    modes.SetCommandSkip(true, true);
    // The first pass over unread block 3 ends command skip and records the mark, and
    // s.status.alreadyread says 0 (unread).
    EXPECT_TRUE(modes.MarkRead("main.iet", 3));
    EXPECT_FALSE(modes.IsCommandSkip());
    EXPECT_EQ(modes.ReadMarks()["main.iet"], std::set<int>{3});
    EXPECT_EQ(engine.variables.GetInt("s.status.alreadyread"), 0);
    modes.SetCommandSkip(true, true);
    // The second pass finds block 3 already read, so s.status.alreadyread becomes 1.
    EXPECT_TRUE(modes.MarkRead("main.iet", 3)); // read: skipping goes on
    EXPECT_TRUE(modes.IsCommandSkip());
    EXPECT_EQ(engine.variables.GetInt("s.status.alreadyread"), 1);

    // "unread" lets command skip run through unread text.
    engine.Run(map, "[skip unread=1]");
    // Block 4 is unread, but unread=1 keeps command skip on.
    engine.caret.index = 4;
    EXPECT_TRUE(modes.MarkRead("main.iet", 4));
    EXPECT_TRUE(modes.IsCommandSkip());
    EXPECT_EQ(engine.variables.GetInt("s.status.alreadyread"), 0);

    // When the skip's end moves the caret (its event jumped), the block is not run or marked.
    engine.Run(map, "[skip unread=0]");
    engine.caret = CCaret("other.iet", 0);
    // The caret is no longer on main.iet, block 9, so MarkRead answers false and records no mark.
    EXPECT_FALSE(modes.MarkRead("main.iet", 9));
    EXPECT_EQ(modes.ReadMarks()["main.iet"].count(9), 0u);
}

TEST_F(ModeTagsTest, LayerEventsRunNowOrWaitAndTakeOneClickAFrame) {
    CScriptBlock click("setonclick");
    click.params = {{"label", "a"}};
    struct Case {
        int status;
        bool fires;
    };
    // The first four statuses fire the event at once; the others queue the block in
    // engine.pending.
    const Case cases[] = {
        {E::STATUS_RUN, true},      {E::STATUS_CLICK_WAIT, true},  {E::STATUS_STOP, true},
        {E::STATUS_WAIT, true},     {E::STATUS_TRANSITION, false}, {E::STATUS_HIDDEN, false},
        {E::STATUS_BACKLOG, false}, {E::STATUS_DIALOG, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        engine.caret.status = static_cast<E::STATUS>(c.status);
        engine.pending.clear();
        // Each case starts a new frame, so the once-a-frame limit on clicks cannot hide a fire.
        modes.BeginFrame();
        modes.OnLayerEvent(0, false, click);
        EXPECT_EQ(engine.TakeCalls(), c.fires ? Strings{"fire [setonclick label=\"a\"]"} : Strings{});
        EXPECT_EQ(engine.pending.size(), c.fires ? 0u : 1u);
    }
    // One click and one rollover a frame, unless unlimited; other events are never held back.
    engine.caret.status = E::STATUS_RUN;
    modes.BeginFrame();
    // Types 0 and 1 are held to one each a frame, and type 2 is never held: 1 + 1 + 2 = 4 calls.
    for (int type : {0, 0, 1, 1, 2, 2})
        modes.OnLayerEvent(type, false, click);
    EXPECT_EQ(engine.TakeCalls().size(), 4u);
    // The second argument lifts the limit, so a second click in the same frame still fires.
    modes.OnLayerEvent(0, true, click);
    EXPECT_EQ(engine.TakeCalls().size(), 1u);
    // A new frame lets one limited click through again.
    modes.BeginFrame();
    modes.OnLayerEvent(0, false, click);
    EXPECT_EQ(engine.TakeCalls().size(), 1u);
    // Avoid mode drops them.
    EXPECT_TRUE(modes.SetAvoid(true));
    EXPECT_FALSE(modes.SetAvoid(true));
    modes.BeginFrame();
    // In avoid mode even an unlimited type-2 event is dropped, and s.status.avoid reads 1.
    modes.OnLayerEvent(2, true, click);
    EXPECT_TRUE(engine.TakeCalls().empty());
    EXPECT_EQ(engine.variables.GetInt("s.status.avoid"), 1);
}

} // namespace
