/*
 * Tests the Lua tag family on a fake engine with a real Lua state. The lua tag does nothing when
 * run. calllua hands the tag's parameters to a named global Lua function and logs a function it
 * cannot find. Hook names set for each LuaHook are called by CallHook, and a hook that raises an
 * error is logged under its hook's name and then cleared. Each test first defines its Lua
 * functions through the fixture's Run, whose empty answer is taken as success, then drives the
 * family and reads globals back as text through Global.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/LuaHostFixture.h"
#include "tags/LuaTags.h"

namespace {

using Strings = std::vector<std::string>;

// The Lua family on a fake engine with a real Lua state.
class LuaTagsTest : public LuaHostFixture {
protected:
    void SetUp() override { family.AddTags(map); }

    // Built from the fixture's engine and Lua state, which exist before this member because the
    // base is constructed first.
    CLuaTags family{host.engine, lua};
    TagMap map;
};

TEST_F(LuaTagsTest, LuaTagDoesNothingAtRunTime) {
    // The block's script ran when its file loaded; running the tag must not run it again.
    host.engine.Run(map, "[lua]ran = true[/lua]");
    // Global gives a value as text, so "nil" shows that the assignment inside the block never ran.
    EXPECT_EQ(Global("ran"), "nil");
    EXPECT_TRUE(host.engine.TakeCalls().empty());
    EXPECT_TRUE(host.engine.log.empty());
}

TEST_F(LuaTagsTest, CallluaPassesTheParametersAndReportsFailures) {
    // The function gets the engine and a table of the tag's parameters; the expected "show,1"
    // shows that the table also holds the function name under 'function'.
    ASSERT_EQ(Run("function show(engine, p) shown = p['function'] .. ',' .. p.x end"), "");
    // The second tag names a function that does not exist; its failure is one log line at level 1,
    // and the first tag has already run.
    host.engine.Run(map, "[calllua function=show x=1][calllua function=no.such]");
    EXPECT_EQ(Global("shown"), "show,1");
    EXPECT_EQ(host.engine.log,
              (Strings{"1: [calllua function=\"no.such\"] 指定されたfunctionが見つかりません"}));
}

TEST_F(LuaTagsTest, HooksRunWhileNamedAndAFailingOneIsClearedWithItsOwnLine) {
    ASSERT_EQ(Run("calls = 0 function hook(engine, p) calls = calls + 1 file = p and p.file end "
                  "function bad(engine) error('oops', 0) end"),
              "");
    family.CallHook(LuaHook::ON_ENTER_FRAME); // no name: nothing runs
    EXPECT_EQ(Global("calls"), "0");
    for (LuaHook hook : {LuaHook::ON_ENTER_FRAME, LuaHook::ON_CLICK_WAIT_IN, LuaHook::ON_CLICK_WAIT_OUT,
                         LuaHook::ON_DEBUG_SKIP_OUT}) {
        family.SetHookName(hook, "hook");
        family.CallHook(hook);
    }
    EXPECT_EQ(Global("calls"), "4");
    // Hooks called without a file pass no table, so `p and p.file` leaves file nil; ON_SAVE with
    // "a.dat" passes a table holding it.
    EXPECT_EQ(Global("file"), "nil");
    family.SetHookName(LuaHook::ON_SAVE, "hook");
    family.CallHook(LuaHook::ON_SAVE, "a.dat");
    EXPECT_EQ(Global("file"), "a.dat");

    struct Case {
        LuaHook hook;
        const char* line;
    };
    const Case cases[] = {
        {LuaHook::ON_ENTER_FRAME, "1: [Lua] onEnterFrame bad: oops"},
        {LuaHook::ON_CLICK_WAIT_IN, "1: [Lua] onClickWaitIn bad: oops"},
        {LuaHook::ON_CLICK_WAIT_OUT, "1: [Lua] onClickWaitOut bad: oops"},
        {LuaHook::ON_SAVE, "1: [Lua] onSave bad: oops"},
        {LuaHook::ON_LOAD, "1: [Lua] onLoad bad: oops"},
        {LuaHook::ON_DEBUG_SKIP_OUT, "1: [Lua] luaOnDebugSkipOut bad: oops"},
    };
    for (const Case& c : cases) {
        host.engine.log.clear();
        family.SetHookName(c.hook, "bad");
        if (c.hook == LuaHook::ON_SAVE || c.hook == LuaHook::ON_LOAD) {
            family.CallHook(c.hook, "a.dat");
        } else {
            family.CallHook(c.hook);
        }
        EXPECT_EQ(host.engine.log, Strings{c.line});
        EXPECT_EQ(family.HookName(c.hook), "");
    }

    // Names every hook from 0 up to COUNT, so the check after ResetHooks covers each slot that
    // Hooks() lists.
    for (int i = 0; i < static_cast<int>(LuaHook::COUNT); ++i)
        family.SetHookName(static_cast<LuaHook>(i), "f");
    family.ResetHooks();
    for (const std::string& name : family.Hooks())
        EXPECT_EQ(name, "");
}

} // namespace
