/*
 * Tests the engine's Lua bridge by running booted scripts a frame at a time. Filters and hooks are
 * installed by calling methods on the engine object from a Lua chunk. Results are read back from
 * the logged lines, the caret's status and index, and Lua globals as text. Tag, log and event
 * filters decide whether a tag runs, a line is written or an event fires. When a filter or hook
 * raises an error, tag and event filters stay, the log filter is dropped, and a failing hook is
 * cleared after its one failed call.
 */
#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "support/EngineFixture.h"
#include "tags/LuaTags.h"

namespace {

// Error text logged when a hook or calllua names a Lua function that cannot be found; several
// expected lines end with it.
constexpr const char* kNoFunction = "指定されたfunctionが見つかりません";

// The engine with its Lua state: filters and hooks are set through the engine object's methods,
// as a script sets them, and Lua globals are read back as text.
class LuaEngineTest : public EngineFixture {
protected:
    CLua& Lua() { return engine->Lua(); }
    lua_State* L() { return Lua().State(); }

    // A true result from DoString fails the test, and ResultText is printed as the assertion
    // message.
    void Run(const std::string& chunk) { ASSERT_FALSE(Lua().DoString(chunk)) << Lua().ResultText(); }
    // Calls the engine object's `method` with the value of a Lua expression.
    void Call(const std::string& method, const std::string& expression) {
        // Wrapping the call in a global function lets the method run with the engine object as its
        // first argument; each Call redefines callMethod, so only the latest expression is kept.
        Run("function callMethod(engine) engine:" + method + "(" + expression + ") end");
        // CallFunction invokes the global by name; a true result means the Lua call failed.
        ASSERT_FALSE(Lua().CallFunction("callMethod")) << Lua().ResultText();
    }
    std::string Global(const char* name) {
        lua_getglobal(L(), name);
        // lua_isstring also accepts numbers, so 2 reads "2"; any other value, such as nil or a
        // table, reads as its type name, e.g. "nil".
        const std::string text = lua_isstring(L(), -1) ? lua_tostring(L(), -1) : luaL_typename(L(), -1);
        // Popping the fetched value keeps the Lua stack balanced between calls.
        lua_pop(L(), 1);
        return text;
    }
    void ExecuteTag(const std::string& name, int line, const CScriptBlock::Params& params = {},
                    bool restore = false) {
        // Builds the tag outside any script so its line can be chosen freely, e.g. a negative one
        // like tags issued from Lua.
        CScriptBlock block(name, line);
        block.params = params;
        // `restore` goes straight to ExecuteTag; the first test uses true to show a replayed tag
        // skips the tag filter.
        engine->ExecuteTag(restore, block);
    }
    // Empty when no function is registered, or after a failure has cleared the hook.
    const std::string& Hook(LuaHook hook) { return engine->LuaTags().HookName(hook); }
};

TEST_F(LuaEngineTest, TagFilterSwallowsScriptTagsButNotTagsFromLuaNorReplayedOnes) {
    Run("seen = ''");
    // A nonzero result (1 for wait, -1 for mymacro) takes the tag away, so the wait never waits
    // and the macro's debugprint never prints; 0 lets debugprint run.
    Call("setTagFilter", "{wait = function(engine, p) seen = seen .. p.time .. ';' return 1 end,"
                         " mymacro = function() return -1 end, debugprint = function() return 0 end}");
    dir.WriteFile("macro.iet", "*mymacro\n[debugprint data=macro]\n[return]\n");
    Boot("[wait time=\"$50+50\"]\n[mymacro]\n[debugprint data=ran]\n[wait time=7]\n");
    // Both waits are taken (with "$" evaluated first), the macro neither runs nor is unknown.
    EXPECT_EQ(RunFrame(), (Lines{"main.iet(3): ran"}));
    EXPECT_EQ(Global("seen"), "100;7;");
    EXPECT_EQ(Status(), S::STATUS_END);

    // A tag that Lua issues carries a negative line; a replayed one rebuilds a saved game.
    engine->Caret().status = S::STATUS_RUN;
    // Status is put back to RUN first so the wait has a running caret to suspend; seen staying
    // unchanged below shows the filter was skipped.
    Call("tag", "{'wait', time = 10}");
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    engine->SetStatus(S::STATUS_RUN);
    // The replayed wait with its negative line also waits without passing through the filter.
    ExecuteTag("wait", -4, {{"time", "10"}}, true);
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    EXPECT_EQ(Global("seen"), "100;7;");
}

TEST_F(LuaEngineTest, FailingTagFilterIsLoggedTheTagRunsAndTheFilterStays) {
    Run("calls = 0");
    Call("setTagFilter", "{wait = function() calls = calls + 1 error('boom', 0) end}");
    Boot("[wait time=10]\n[wait time=10]\n");
    // Each failure logs the tag name and the error message, and the tag then runs, so the caret
    // waits.
    EXPECT_EQ(RunFrame(), (Lines{"[Lua] TagFilter wait: boom"}));
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    // Moving the clock past the 10 ms wait reaches the second wait, whose filter fails again,
    // which shows the filter was not removed.
    clock += 20;
    EXPECT_EQ(RunFrame(), (Lines{"[Lua] TagFilter wait: boom"}));
    EXPECT_EQ(Status(), S::STATUS_WAIT);
    EXPECT_EQ(Global("calls"), "2");
}

TEST_F(LuaEngineTest, LogFilterSeesTheLineAndDropsItOrGoesWhenItFails) {
    Boot("");
    Run("seen = {}");
    Call("setLogFilter", "function(engine, line) seen[#seen + 1] = line "
                         "if line:find('secret') then return 1 end "
                         "if line:find('fail') then error('bad filter', 0) end return 0 end");
    // The line as it would be written: indentation included, without its line feed.
    ASSERT_FALSE(engine->CallLabel("", "", true));
    // Formatted to "a secret", this line makes the filter return 1 and is dropped; "plain" returns
    // 0 and is written.
    engine->Log(1, "a %s", "secret");
    engine->Log(1, "plain");
    EXPECT_EQ(lines, (Lines{"  plain\n"}));
    // Lines below the debug level never reach the filter.
    engine->Log(2, "too detailed");
    // Two entries: both level-1 lines, the dropped one included.
    Run("count = #seen");
    EXPECT_EQ(Global("count"), "2");

    lines.clear();
    // The failing filter's error is logged first, then the line itself is still written; the
    // filter is gone afterwards, so later "secret" lines and ScriptError output pass unfiltered.
    engine->Log(1, "fail now");
    engine->Log(1, "a secret after");
    CScriptBlock block("x", 0);
    engine->ScriptError(1, block, "secret error");
    EXPECT_EQ(lines, (Lines{"  [Lua] LogFilter: bad filter\n", "  fail now\n", "  a secret after\n",
                            "  [x] secret error\n"}));
    Run("count = #seen");
    // Only "fail now" was added to seen; nothing after the failure reached the filter.
    EXPECT_EQ(Global("count"), "3");
    EXPECT_FALSE(Lua().HasFilter(CLua::Filter::LOG));
}

TEST_F(LuaEngineTest, LinesTheLogFilterCausesArePassedUnfiltered) {
    Boot("");
    Run("calls = 0");
    Call("setLogFilter", "function(engine, line) calls = calls + 1 "
                         "engine:tag{'debugprint', data = 'from filter: ' .. line} return 1 end");
    engine->Log(1, "one");
    // The tag issued from Lua carries a negative line, hence main.iet(-1).
    EXPECT_EQ(lines, (Lines{"main.iet(-1): from filter: one\n"}));
    EXPECT_EQ(Global("calls"), "1");
    EXPECT_TRUE(Lua().HasFilter(CLua::Filter::LOG));
}

TEST_F(LuaEngineTest, EventFilterDecidesWhetherAnEventFires) {
    Boot("[debugprint data=zero]\n*target\n[debugprint data=target]\n");
    Run("seen = ''");
    CScriptBlock event("click");
    event.params = {{"label", "target"}, {"x", "1"}};
    struct Case {
        const char* result;
        bool notFired;
        int index; // where the caret is afterwards: 1 at the label, 0 unmoved
    };
    // A result of 2 reports the event as not fired; 1 and -1 report it fired but leave the caret;
    // only 0.4 lets it jump to the label (index 1), as a failing filter does below.
    const Case cases[] = {{"2", true, 0}, {"1", false, 0}, {"-1", false, 0}, {"0.4", false, 1}};
    for (const Case& c : cases) {
        // The caret is reset before each case so index compares against a fresh start.
        engine->Caret().index = 0;
        Call("setEventFilter",
             std::string("function(engine, name, p) seen = name .. p.label .. p.x return ") + c.result +
                 " end");
        EXPECT_EQ(engine->FireEvent(event), c.notFired) << c.result;
        EXPECT_EQ(engine->Caret().index, c.index) << c.result;
        // The filter received the event's name and its label and x parameters.
        EXPECT_EQ(Global("seen"), "clicktarget1");
    }
    // A failing filter is logged, the event fires, and the filter stays.
    Call("setEventFilter", "function() error('no', 0) end");
    engine->Caret().index = 0;
    lines.clear();
    EXPECT_FALSE(engine->FireEvent(event));
    EXPECT_EQ(engine->Caret().index, 1);
    EXPECT_EQ(lines, (Lines{"[Lua] EventFilter click: no\n"}));
    EXPECT_TRUE(Lua().HasFilter(CLua::Filter::EVENT));
    // A block without a name is never offered.
    EXPECT_TRUE(engine->FireEvent(CScriptBlock()));
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(LuaEngineTest, FailingHooksRunOnceAndAreCleared) {
    Boot("[wait time=100000]\n");
    Run("frames = 0 function onFrame(engine) frames = frames + 1 end "
        "function broken(engine) frames = frames + 100 error('frame', 0) end");
    Call("setEventHandler", "{onEnterFrame = 'onFrame'}");
    RunFrame();
    NextFrame();
    // onFrame ran once on each of the two frames.
    EXPECT_EQ(Global("frames"), "2");

    Call("setEventHandler", "{onEnterFrame = 'broken'}");
    // broken adds 100 and errors; the failure is logged once with hook and function names, the
    // hook is cleared, and the next frame logs nothing, leaving frames at 102.
    EXPECT_EQ(NextFrame(), (Lines{"[Lua] onEnterFrame broken: frame"}));
    EXPECT_EQ(NextFrame(), Lines{});
    EXPECT_EQ(Global("frames"), "102");
    EXPECT_EQ(Hook(LuaHook::ON_ENTER_FRAME), "");

    // A missing function fails the same way.
    Call("setEventHandler", "{onEnterFrame = 'no.such'}");
    EXPECT_EQ(NextFrame(), (Lines{std::string("[Lua] onEnterFrame no.such: ") + kNoFunction}));
    EXPECT_EQ(Hook(LuaHook::ON_ENTER_FRAME), "");
}

TEST_F(LuaEngineTest, ClickWaitHooksFollowTheStatus) {
    Boot("");
    Run("log = '' function waitIn(engine) log = log .. 'in;' end "
        "function waitOut(engine) log = log .. 'out;' end");
    // Of two keys for the one hook, the one set last counts.
    Call("setEventHandler", "{onClickWaitIn = 'nothing', onClickWaitOut = 'waitOut'}");
    // onClickWait sets the same hook as onClickWaitIn, replacing 'nothing'.
    Call("setEventHandler", "{onClickWait = 'waitIn'}");
    EXPECT_EQ(Hook(LuaHook::ON_CLICK_WAIT_IN), "waitIn");
    Call("setEventHandler", "{onClickWait = 'nothing'}");
    // The later onClickWaitIn overrides onClickWait in turn, since both write one hook.
    Call("setEventHandler", "{onClickWaitIn = 'waitIn'}");
    EXPECT_EQ(Hook(LuaHook::ON_CLICK_WAIT_IN), "waitIn");
    // Entering CLICK_WAIT runs waitIn and leaving it runs waitOut; the STOP to CLICK_WAIT step
    // enters again, giving "in;out;in;".
    engine->SetStatus(S::STATUS_CLICK_WAIT);
    engine->SetStatus(S::STATUS_RUN);
    engine->SetStatus(S::STATUS_WAIT); // a plain wait ends without the hook
    engine->SetStatus(S::STATUS_RUN);
    engine->SetStatus(S::STATUS_STOP);
    engine->SetStatus(S::STATUS_CLICK_WAIT);
    EXPECT_EQ(Global("log"), "in;out;in;");

    // The wait's fields are still there when the hook runs, and cleared after it.
    lua_pushlightuserdata(L(), engine.get());
    // A C closure holding the engine as its upvalue lets Lua read Caret().waitTime at the moment
    // waitOut runs.
    lua_pushcclosure(
        L(),
        [](lua_State* state) -> int {
            auto* self = static_cast<COrvante*>(lua_touserdata(state, lua_upvalueindex(1)));
            lua_pushboolean(state, self->Caret().waitTime);
            return 1;
        },
        1);
    lua_setglobal(L(), "waiting");
    Run("function waitOut(engine) log = tostring(waiting()) end");
    engine->Caret().waitTime = true;
    // The status is still CLICK_WAIT from the block above, so this change leaves the wait and runs
    // the new waitOut.
    engine->SetStatus(S::STATUS_RUN);
    EXPECT_EQ(Global("log"), "true");
    EXPECT_FALSE(engine->Caret().waitTime);

    // A failing hook names itself.
    Call("setEventHandler", "{onClickWaitIn = 'gone', onClickWaitOut = 'gone'}");
    lines.clear();
    // Each hook logs its own failure, the in hook before the out hook.
    engine->SetStatus(S::STATUS_CLICK_WAIT);
    engine->SetStatus(S::STATUS_RUN);
    EXPECT_EQ(lines, (Lines{std::string("[Lua] onClickWaitIn gone: ") + kNoFunction + "\n",
                            std::string("[Lua] onClickWaitOut gone: ") + kNoFunction + "\n"}));
}

TEST_F(LuaEngineTest, SaveHooksGetTheFileAndAResetClearsEveryHook) {
    Boot("");
    Run("function saved(engine, p) file = p.file end");
    Call("setEventHandler", "{onSave = 'saved', onLoad = 'missing'}");
    // The file name reaches the hook as p.file.
    engine->LuaTags().CallHook(LuaHook::ON_SAVE, "save01.dat");
    EXPECT_EQ(Global("file"), "save01.dat");
    engine->LuaTags().CallHook(LuaHook::ON_LOAD, "save01.dat");
    EXPECT_EQ(lines.back(), std::string("[Lua] onLoad missing: ") + kNoFunction + "\n");

    // Every hook, 0 up to COUNT - 1, gets a distinct name, so any name surviving the reset would
    // show.
    for (int i = 0; i < static_cast<int>(LuaHook::COUNT); ++i)
        engine->SetHook(static_cast<LuaHook>(i), "f" + std::to_string(i));
    ASSERT_FALSE(engine->Reset(true));
    for (const std::string& name : engine->LuaTags().Hooks())
        EXPECT_EQ(name, "");
}

TEST_F(LuaEngineTest, LuaBlocksRunAtLoadAndAFailingOneIsLoggedWithItsPlace) {
    dir.WriteFile("main.iet", "[lua]order = 'a'[/lua]\n[lua]\norder = order .. 'b'\nerror('no', 0)\n[/lua]\n"
                              "[lua]order = order .. 'c'[/lua]\n[debugprint data=\"$'loaded'\"]\n");
    // Reset(false) loads main.iet, running each [lua] block once during the load.
    ASSERT_FALSE(engine->Reset(false));
    EXPECT_EQ(lines, (Lines{"main.iet(5): [Lua] no\n"}));
    // 'b' stays because its assignment ran before the error, and the third block still ran.
    EXPECT_EQ(Global("order"), "abc");
    // At run time the blocks do nothing.
    EXPECT_EQ(RunFrame(), (Lines{"main.iet(7): loaded"}));
    EXPECT_EQ(Global("order"), "abc");
}

TEST_F(LuaEngineTest, CallluaPassesEveryParameterAndReportsAFailureAsAScriptError) {
    // The parameter is read as p['function'] because function is a Lua keyword.
    Run("t = {} function t.f(engine, p) got = tostring(engine) .. ':' .. p['function'] .. ':' .. p.a .. "
        "type(p.a) end");
    Boot("[calllua function=t.f a=\"$1+1\"]\n[calllua function=nope]\n[calllua function=t.f]\n");
    const Lines logged = RunFrame();
    // The engine object's tostring reads "Engine Object", and "$1+1" arrives evaluated as the
    // string "2", not a number.
    EXPECT_EQ(Global("got"), "Engine Object:t.f:2string");
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], std::string("main.iet(2): [calllua function=\"nope\"] ") + kNoFunction);
    // The third call has no `a`, so concatenating nil fails; the error is prefixed by the place
    // and the tag as rebuilt with quoted values.
    EXPECT_EQ(logged[1].rfind("main.iet(3): [calllua function=\"t.f\"] ", 0), 0u) << logged[1];
    EXPECT_NE(logged[1].find("attempt to concatenate"), std::string::npos) << logged[1];
}

} // namespace
