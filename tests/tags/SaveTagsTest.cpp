/*
 * Runs the save family's tags through a fake engine and checks what they ask of it. SetUp
 * registers the tags into map, and engine.Run executes script text against that map. The engine
 * records each call as text that TakeCalls hands back. The family's transition callback appends to
 * transitions. The family keeps the autosave mode, which tests set and read directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeEngine.h"
#include "tags/SaveTags.h"

namespace {

using Strings = std::vector<std::string>;

class SaveTagsTest : public ::testing::Test {
protected:
    void SetUp() override { family.AddTags(map); }

    CFakeEngine engine;
    std::vector<std::string> transitions;
    // The callback records the block's tag text, with " restore" appended when the flag is set.
    CSaveTags family{engine, [this](CScriptBlock& block, bool restore) {
                         transitions.push_back(block.ToTagText() + (restore ? " restore" : ""));
                     }};
    TagMap map;
};

TEST_F(SaveTagsTest, AutosaveTakesOnlyTheThreeModes) {
    struct Case {
        const char* script;
        int32_t before;
        int32_t after;
    } cases[] = {
        {"[autosave allow=2]", 0, 2},  {"[autosave allow=1]", 2, 1},  {"[autosave allow=0]", 1, 0},
        {"[autosave allow=3]", 1, 1},  {"[autosave]", 2, 2},          {"[autosave allow=\"\"]", 2, 2},
        {"[autosave allow=02]", 0, 0}, {"[autosave allow=-1]", 1, 1},
    };
    for (const Case& c : cases) {
        // The mode is set first so that a refused value shows as no change. "3" and "02" are
        // refused even though "02" has the value 2, and an empty or missing allow keeps the mode.
        family.SetAutosaveMode(c.before);
        engine.Run(map, c.script);
        EXPECT_EQ(family.AutosaveMode(), c.after) << c.script;
        EXPECT_EQ(engine.TakeCalls(), Strings{}) << c.script << ": choosing the mode saves nothing";
    }
}

TEST_F(SaveTagsTest, SaveWritesWithTheBacklogAndTheGlobalData) {
    // An empty file attribute writes just like no attribute. The two 1 flags come before the file
    // name when one is given.
    engine.Run(map, "[save file=slot1.dat][save][save file=\"\"]");
    EXPECT_EQ(engine.TakeCalls(), (Strings{"save 1 1 slot1.dat", "save 1 1", "save 1 1"}));
}

// "load" saves the global data first; only a load that worked and names a "type" hands the
// block on to the transition, with the tag's restore flag.
TEST_F(SaveTagsTest, LoadHandsItsBlockToTheTransitionOnlyWithATypeAndOnlyWhenItLoaded) {
    // Makes broken.dat fail, so its load is still called but no transition follows.
    engine.unloadable = {"broken.dat"};
    struct Case {
        const char* script;
        const char* file;
        Strings transitions;
    } cases[] = {
        {"[load file=slot1.dat]", "slot1.dat", {}},
        {"[load file=slot1.dat time=300]", "slot1.dat", {}},
        {"[load file=slot1.dat type=crossfade time=300]",
         "slot1.dat",
         {R"([load file="slot1.dat" time="300" type="crossfade"])"}},
        {"[load file=broken.dat type=crossfade time=300]", "broken.dat", {}},
        {"[load type=crossfade]", "", {R"([load type="crossfade"])"}},
        // The instant flip is the load's own: the tag's one-frame wait would end a loaded click wait.
        {"[load file=slot1.dat type=0]", "slot1.dat", {}},
    };
    for (const Case& c : cases) {
        transitions.clear();
        engine.Run(map, c.script);
        // Every case calls load exactly once, with an empty name when no file is given.
        EXPECT_EQ(engine.TakeCalls(), Strings{std::string("load 1 ") + c.file}) << c.script;
        EXPECT_EQ(transitions, c.transitions) << c.script;
    }
    // Calling the handler from map directly with true shows the restore flag reaching the
    // callback. Type "1" counts as a transition, where "0" did not.
    CScriptBlock block("load", "file", "slot1.dat", 1);
    block.params["type"] = "1";
    map.at("load")(block, true);
    EXPECT_EQ(transitions.back(), R"([load file="slot1.dat" type="1"] restore)");
}

TEST_F(SaveTagsTest, ResetSavesTheGlobalDataThenResetsAndKeepsOnlyGlobalAndSystemVariables) {
    engine.variables.SetInt("g.cleared", 1);
    engine.variables.SetInt("s.bgmvol", 500);
    engine.variables.SetInt("score", 7);
    engine.variables.SetString("name.first", "x");
    // Names starting with g. and s. survive the reset. A plain name and a dotted name with any
    // other prefix are erased.
    engine.Run(map, "[reset]");
    EXPECT_EQ(engine.TakeCalls(), (Strings{"save 0 1", "reset 1"}));
    EXPECT_EQ(engine.variables.GetInt("g.cleared"), 1);
    EXPECT_EQ(engine.variables.GetInt("s.bgmvol"), 500);
    EXPECT_EQ(engine.variables.Find("score"), nullptr);
    EXPECT_EQ(engine.variables.Find("name.first"), nullptr);
}

} // namespace
