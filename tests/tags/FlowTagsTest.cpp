#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/Clock.h"
#include "tags/FlowTags.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"

namespace {

using Strings = std::vector<std::string>;

const std::string kNotFound = "指定された場所は見つかりません。";
const std::string kBadParameter = "パラメータが不正です。";

// The flow family on a fake engine, with the mode and sound families it leans on.
class FlowTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClockForTesting([] { return uint64_t{1000}; });
        flow.AddTags(map);
        modes.AddTags(map);
    }
    void TearDown() override { SetClockForTesting(nullptr); }

    CFakeEngine engine;
    CModeTags modes{engine};
    CSoundTags sound{engine, modes, nullptr, nullptr};
    CFlowTags flow{engine, modes, sound};
    TagMap map;
};

// What each tag asks of the engine, and what it reports.
TEST_F(FlowTagsTest, TagsAskTheEngineToMoveAndReportWhatFails) {
    struct Case {
        const char* script;
        Strings calls;
        Strings log;
    };
    const Case cases[] = {
        {"[jump file=sub.iet label=here]", {"jump sub.iet:here"}, {}},
        {"[jump label=nowhere]", {"jump :nowhere"}, {"error: [jump label=\"nowhere\"] " + kNotFound}},
        {"[call file=sub.iet label=x]", {"call sub.iet:x"}, {}},
        {"[call file=missing.iet]",
         {"call missing.iet:"},
         {"error: [call file=\"missing.iet\"] " + kNotFound}},
        // At the outermost level a return ends the game.
        {"[return]", {"return", "status 14"}, {}},
        {"[exit]", {"status 14"}, {}},
        {"[@]", {"status 1"}, {}},
        {"[tag data=\"print,text,ab,size,2\"]", {"execute [print size=\"2\" text=\"ab\"]"}, {}},
        {"[tag data=\"print,text\"]", {}, {"error: [tag data=\"print,text\"] " + kBadParameter}},
        // No data: one empty piece, a block without a name, which the engine skips.
        {"[tag]", {"execute []"}, {}},
    };
    engine.unreachable = {"nowhere", "missing.iet"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        engine.log.clear();
        engine.callDepth = 0;
        engine.Run(map, c.script);
        EXPECT_EQ(engine.TakeCalls(), c.calls);
        EXPECT_EQ(engine.log, c.log);
    }
    // Inside a call, a return only goes back.
    engine.callDepth = 1;
    engine.Run(map, "[return]");
    EXPECT_EQ(engine.TakeCalls(), Strings{"return"});
}

TEST_F(FlowTagsTest, StopWritesTheCaretDirectlyAndEndsAutomaticModeByOption) {
    engine.Run(map, "[automode]");
    modes.SetAutoMode(true, false);
    engine.caret.status = IEngineContext::STATUS_WAIT;
    engine.TakeCalls();
    engine.Run(map, "[stop]");
    EXPECT_EQ(engine.caret.status, IEngineContext::STATUS_STOP);
    EXPECT_EQ(engine.caret.previousStatus, IEngineContext::STATUS_WAIT);
    // No status change of the engine's: the stop's autosave, then the mode event of automatic
    // mode ending.
    EXPECT_EQ(engine.TakeCalls(), (Strings{"autosave", "event 1"}));
    EXPECT_FALSE(modes.IsAutoMode());

    engine.Run(map, "[automode stopbystop=0]");
    modes.SetAutoMode(true, false);
    engine.Run(map, "[stop]");
    EXPECT_TRUE(modes.IsAutoMode());

    // While a saved game is restored the caret keeps its status.
    engine.caret.status = IEngineContext::STATUS_RESTORING;
    engine.TakeCalls();
    engine.Run(map, "[stop]");
    EXPECT_EQ(engine.caret.status, IEngineContext::STATUS_RESTORING);
    EXPECT_EQ(engine.TakeCalls(), Strings{}) << "no autosave while a saved game is restored";
}

TEST_F(FlowTagsTest, WaitSetsTheCaretsWaitAndItsStatus) {
    struct Case {
        const char* script;
        bool skipping;
        uint64_t waitUntil; // the clock reads 1000
        bool time, scene, chars, video;
        int status; // -1: no status change
    };
    const Case cases[] = {
        {"[wait time=250]", false, 1250, true, false, false, false, IEngineContext::STATUS_WAIT},
        {"[wait time=-5]", false, 1000, true, false, false, false, IEngineContext::STATUS_WAIT},
        {"[wait time=250 input=1]", false, 1250, true, false, false, false,
         IEngineContext::STATUS_CLICK_WAIT},
        {"[wait time=250 input=2]", false, 1250, true, false, false, false, IEngineContext::STATUS_WAIT},
        {"[wait time=250 input=2]", true, 0, false, false, false, false, -1},
        {"[wait scenario=1]", false, 0, false, true, false, false, IEngineContext::STATUS_WAIT},
        {"[wait scenario=2]", false, 0, false, false, true, false, IEngineContext::STATUS_WAIT},
        {"[wait video=movie]", false, 0, false, false, false, true, IEngineContext::STATUS_WAIT},
        // A sound-effect channel that was never used: nothing to wait for.
        {"[wait se=voice]", false, 0, false, false, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        engine.caret = CCaret();
        engine.skipping = c.skipping;
        engine.TakeCalls();
        engine.Run(map, c.script);
        EXPECT_EQ(engine.caret.waitUntil, c.waitUntil);
        EXPECT_EQ(engine.caret.waitTime, c.time);
        EXPECT_EQ(engine.caret.waitSceneTweens, c.scene);
        EXPECT_EQ(engine.caret.waitCharTweens, c.chars);
        EXPECT_EQ(engine.caret.waitVideo, c.video);
        EXPECT_EQ(engine.TakeCalls(),
                  c.status < 0 ? Strings{} : Strings{"status " + std::to_string(c.status)});
    }
    EXPECT_EQ(engine.caret.waitVideoName, "");
    engine.Run(map, "[wait video=movie]");
    EXPECT_EQ(engine.caret.waitVideoName, "movie");
}

TEST_F(FlowTagsTest, CallnativeWithoutALibraryStoresTheEmptyText) {
    engine.variables.SetString("r", "old");
    engine.Run(map, "[callnative module=none.dll method=f param=x result=r]");
    EXPECT_EQ(engine.variables.GetString("r"), "");
    EXPECT_TRUE(engine.log.empty());
}

} // namespace
