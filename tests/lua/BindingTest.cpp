// The binding's own calls: running text, calling named functions, the filters and the log.

#include <fstream>
#include <functional>

#include "LuaHostFixture.h"
#include "support/TempDir.h"

namespace {

using BindingTest = LuaHostFixture;

// The assert raises unless every named piece exists, so an empty result from Run means the debug
// halt call, the socket library, CLua and both pluto functions are all present.
TEST_F(BindingTest, TheStateHasTheLibrariesAndTheEngineClass) {
    EXPECT_EQ(Run("assert(debug.sethalt and package.loaded.socket and socket._VERSION and CLua and "
                  "pluto.persist and pluto.unpersist)"),
              "");
    // A "CLua" made by a script is bound to nothing, but prints like the engine object.
    EXPECT_EQ(Run("local x = CLua(); text = tostring(x)"), "");
    // The script-made object gives the same text as the engine object that CallFunction passes as
    // the first argument, as the next test shows.
    EXPECT_EQ(Global("text"), "Engine Object");
}

TEST_F(BindingTest, CallFunctionPassesTheEngineObjectAndStringParameters) {
    // The function sits three tables deep, so CallFunction has to walk the dotted name a.b.c.f one
    // field at a time.
    ASSERT_EQ(Run("a = {b = {c = {}}}\n"
                  "function a.b.c.f(engine, p)\n"
                  "  seen = tostring(engine) .. ' ' .. type(p)\n"
                  "  if p then x, kind = p.x, type(p.x) end\n"
                  "end"),
              "");
    // CallFunction returns false on success; with no parameters the function's second argument is
    // nil.
    EXPECT_FALSE(lua.CallFunction("a.b.c.f"));
    EXPECT_EQ(Global("seen"), "Engine Object nil");
    // Parameter pairs arrive as a table keyed by name, and their values stay strings: "1" is seen
    // as the string "1", not as a number.
    EXPECT_FALSE(lua.CallFunction("a.b.c.f", {{"x", "1"}}));
    EXPECT_EQ(Global("seen"), "Engine Object table");
    EXPECT_EQ(Global("x"), "1");
    EXPECT_EQ(Global("kind"), "string");
}

// Every case fails, and a failure is reported as true from CallFunction with the reason left in
// ResultText.
TEST_F(BindingTest, CallFunctionFailures) {
    ASSERT_EQ(Run("t = {n = 1}\nfunction boom() error('bang') end"), "");
    const struct {
        const char* name;
        const char* result;
    } cases[] = {
        {"undefined", "指定されたfunctionが見つかりません"},
        {"undefined.f", "指定されたfunctionが見つかりません"},
        {"t.n", "指定されたfunctionが見つかりません"},
        {"t.n.f", "指定されたfunctionが見つかりません"},
        {"boom", "[string \"t = {n = 1}...\"]:2: bang"},
    };
    for (const auto& c : cases) {
        // Cleared before each call so that a message left by an earlier case cannot make this one
        // match.
        lua.ClearResultText();
        EXPECT_TRUE(lua.CallFunction(c.name)) << c.name;
        EXPECT_EQ(lua.ResultText(), c.result) << c.name;
    }
    // After five failures the stack must be empty: no failing path may leave a looked-up value or
    // an error message behind.
    EXPECT_EQ(lua_gettop(lua.State()), 0);
}

TEST_F(BindingTest, DoStringNamesTheChunkByItsFirstLineAndKeepsEarlierGlobals) {
    EXPECT_TRUE(lua.DoString("kept = 1\nlocal x = = 2"));
    EXPECT_EQ(lua.ResultText(), "[string \"kept = 1...\"]:2: unexpected symbol near '='");
    // A runtime error does not undo what ran before it, so kept is already 2 when error is called.
    EXPECT_TRUE(lua.DoString("kept = 2\nerror('late')"));
    EXPECT_EQ(Global("kept"), "2");
    // Not a string: the error value's type says what was raised.
    EXPECT_TRUE(lua.DoString("error({})"));
    // An error value that is not a string gives a message naming only its type.
    EXPECT_EQ(lua.ResultText(), "(error object is a table value)");
}

// A log line from Lua code carries a position: the file path and line for code loaded from a file,
// or "Lua" for code loaded from a string.
TEST_F(BindingTest, WriteLogPositionIndentationAndLevel) {
    TempDir dir;
    const std::string path = (dir.Path() / "log.lua").string();
    std::ofstream(path) << "function fromFile(engine)\n  engine_log()\nend\n";
    ASSERT_EQ(lua_gettop(lua.State()), 0);
    // A C function standing in for an API method, called from Lua code.
    lua_pushlightuserdata(lua.State(), &lua);
    // The CLua object goes in as the closure's one upvalue, so the C function can reach it while
    // it is being called from Lua.
    lua_pushcclosure(
        lua.State(),
        [](lua_State* L) {
            // Level 1 without the raw flag, so WriteLog adds the position of the Lua line that
            // called engine_log.
            static_cast<CLua*>(lua_touserdata(L, lua_upvalueindex(1)))->WriteLog(1, "hello");
            return 0;
        },
        1);
    lua_setglobal(lua.State(), "engine_log");
    // Loaded with luaL_dofile, so the chunk is named after the path that appears in the log.
    ASSERT_EQ(luaL_dofile(lua.State(), path.c_str()), 0);
    ASSERT_EQ(Run("function fromString() engine_log() end"), "");

    // With two entries on the host's call stack, both expected lines begin with four spaces.
    host.callStack.resize(2);
    ASSERT_FALSE(lua.CallFunction("fromFile"));
    ASSERT_FALSE(lua.CallFunction("fromString"));
    EXPECT_EQ(TakeConsole(), (std::vector<std::string>{"    " + path + "(2): hello\n", "    Lua: hello\n"}));

    // The raw flag drops the position, leaving only the indentation before the text.
    lua.WriteLog(0, "raw", true);
    EXPECT_EQ(TakeConsole(), std::vector<std::string>{"    raw\n"});
    // Neither this level-3 line nor the level-0 line written after debugMode is set to 0 reaches
    // the console, which the last check finds empty.
    lua.WriteLog(3, "above the level");
    host.engine.debugMode = 0;
    lua.WriteLog(0, "no debug mode");
    EXPECT_TRUE(TakeConsole().empty());
}

TEST_F(BindingTest, ReportScriptErrorIsInTheEnginesEncoding) {
    // A separate host built for SHIFT_JIS, with debug mode and level 1 so the report is written.
    CFakeLuaHost sjisHost(SHIFT_JIS);
    sjisHost.engine.debugMode = 1;
    sjisHost.engine.debugLevel = 1;
    CLua sjis(sjisHost);
    // The UTF-8 argument reaches the console as its Shift JIS bytes, after the "Lua: " prefix.
    sjis.ReportScriptError(1, "引数");
    ASSERT_EQ(sjisHost.console.size(), 1u);
    EXPECT_EQ(sjisHost.console[0], "Lua: " + Utf8ToSjis("引数") + "\n");
}

TEST_F(BindingTest, AnErrorThatComesUpThroughAnEngineMethodReachesTheScriptAsRaised) {
    // A finaliser's error, raised by the collector inside a method of the engine object (the
    // stack's tables are made there, and nothing else allocates in the loop: the method is
    // looked up once, since the lookup allocates too).
    const struct {
        const char* raise;
        const char* got;
    } cases[] = {
        {"error({code = 42})", "table 42"},
        {"error('mine', 0)", "string mine"},
        {"error('mine')", "string [string \"function f(engine)...\"]:4: mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raise);
        // Five proxies with finalisers are left as garbage, and the million getScriptStack calls
        // allocate until the collector runs one; failing is reset first, so only one finaliser
        // raises, and the script's pcall catches it.
        ASSERT_EQ(
            Run(std::string("function f(engine)\n"
                            "  local failing = false\n"
                            "  for i = 1, 5 do local u = newproxy(true)\n"
                            "    getmetatable(u).__gc = function() if failing then failing = false ") +
                c.raise +
                " end end end\n"
                "  local get = engine.getScriptStack\n"
                "  local function stacks() for i = 1, 1000000 do get(engine) end end\n"
                "  failing = true\n"
                "  local ok, raised = pcall(stacks)\n"
                "  got = type(raised) .. ' ' .. tostring(type(raised) == 'table' and raised.code or raised)\n"
                "end"),
            "");
        // f itself must succeed, because the raised value was caught by the script's pcall and not
        // passed on to CallFunction.
        EXPECT_FALSE(lua.CallFunction("f")) << lua.ResultText();
        EXPECT_EQ(Global("got"), c.got);
    }
}

// The filters from C++'s side: the values a script sets are placed as the setters place them.
class FilterTest : public LuaHostFixture {
protected:
    // Evaluates the expression as "return expression" so its single value is left on the stack for
    // SetFilterFromStack.
    void SetFilter(CLua::Filter filter, const char* expression) {
        ASSERT_EQ(luaL_loadstring(lua.State(), (std::string("return ") + expression).c_str()), 0);
        ASSERT_EQ(lua_pcall(lua.State(), 0, 1, 0), 0);
        lua.SetFilterFromStack(filter);
    }
};

TEST_F(FilterTest, TagFilterEntriesByName) {
    // With no tag filter set, the call succeeds (false) and result becomes 0, not the -1 it
    // started at.
    int result = -1;
    CScriptBlock wait("wait", "time", "100", 3);
    EXPECT_FALSE(lua.ApplyTagFilter(wait, result));
    EXPECT_EQ(result, 0);
    // The tag filter is a table keyed by tag name: wait returns 1.4, boom raises, and text holds a
    // number instead of a function.
    SetFilter(CLua::Filter::TAG, "{wait = function(e, p) seen = p.time; return 1.4 end, "
                                 "boom = function() error('no') end, text = 5}");
    // 1.4 becomes 1, and the handler sees the time parameter as the string "100".
    EXPECT_FALSE(lua.ApplyTagFilter(wait, result));
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Global("seen"), "100");
    CScriptBlock other("text", 1);
    // An entry that is not a function is skipped, and result stays 0.
    EXPECT_FALSE(lua.ApplyTagFilter(other, result));
    EXPECT_EQ(result, 0);
    CScriptBlock boom("boom", 1);
    // A raising entry makes ApplyTagFilter report true, with the error text, containing "no", in
    // ResultText.
    EXPECT_TRUE(lua.ApplyTagFilter(boom, result));
    EXPECT_NE(lua.ResultText().find("no"), std::string::npos);
    // The tag filter stays after a failure.
    EXPECT_FALSE(lua.ApplyTagFilter(wait, result));
    EXPECT_EQ(result, 1);
    // No call, failed or not, leaves values on the stack.
    EXPECT_EQ(lua_gettop(lua.State()), 0);
}

TEST_F(FilterTest, EventFilterGetsNameAndParameters) {
    // The event filter is one function taking the engine, the event name and a table of
    // parameters.
    SetFilter(CLua::Filter::EVENT, "function(e, name, p) seen = name .. p.label; return 2.5 end");
    int result = 0;
    EXPECT_FALSE(lua.ApplyEventFilter(CScriptBlock("onclick", "label", "*a", 1), result));
    EXPECT_EQ(result, 2); // halves go to the even neighbour
    EXPECT_EQ(Global("seen"), "onclick*a");
    // Something other than a number lets the event through.
    SetFilter(CLua::Filter::EVENT, "function() return 'x' end");
    EXPECT_FALSE(lua.ApplyEventFilter(CScriptBlock("onclick", 1), result));
    EXPECT_EQ(result, 0);
    // A filter of false gives result 0 and success, like the string-returning one.
    SetFilter(CLua::Filter::EVENT, "false");
    EXPECT_FALSE(lua.ApplyEventFilter(CScriptBlock("onclick", 1), result));
    EXPECT_EQ(result, 0);
}

TEST_F(FilterTest, AFinalisersErrorFailsTheEngineCallThatRanIt) {
    // Garbage whose finaliser fails, collected while the engine pushes the arguments of a call or
    // a filter (the functions called allocate nothing): that call fails with the finaliser's
    // message, as it would had the script raised it, and the next call runs.
    const struct {
        const char* name;
        std::function<bool(CLua&)> call;
    } cases[] = {
        {"a called function's",
         [](CLua& lua) {
             return lua.CallFunction("noop", {{"a", "1"}, {"b", "2"}});
         }},
        {"the tag filter's",
         [](CLua& lua) {
             int result = 0;
             return lua.ApplyTagFilter(CScriptBlock("wait", "time", "100", 3), result);
         }},
        {"the event filter's",
         [](CLua& lua) {
             int result = 0;
             return lua.ApplyEventFilter(CScriptBlock("onclick", "label", "*a", 1), result);
         }},
        {"the log filter's",
         [](CLua& lua) {
             int result = 0;
             return lua.ApplyLogFilter("a line", result);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A pause of 100 lets the collector begin each new cycle at once; keep holds a proxy whose
        // finaliser raises with no position added.
        ASSERT_EQ(Run("function noop() return 0 end collectgarbage('setpause', 100) keep = newproxy(true) "
                      "getmetatable(keep).__gc = function() error('the finaliser failed', 0) end"),
                  "");
        // Every filter is set on each pass, so whichever case runs finds its own filter in place.
        SetFilter(CLua::Filter::TAG, "{wait = noop}");
        SetFilter(CLua::Filter::EVENT, "noop");
        SetFilter(CLua::Filter::LOG, "noop");
        // Dropping the only reference makes the proxy garbage, so its finaliser runs at some later
        // collection step.
        ASSERT_EQ(Run("keep = nil"), "");
        int calls = 0;
        // Calls repeat while each succeeds (false); the bound of 100000 keeps the loop finite if
        // the collector never reaches the proxy.
        while (calls < 100000 && !c.call(lua))
            ++calls;
        ASSERT_LT(calls, 100000) << "the finaliser never ran";
        EXPECT_EQ(lua.ResultText(), "the finaliser failed");
        // The finaliser has now run, so the very next call succeeds.
        EXPECT_FALSE(c.call(lua)) << lua.ResultText();
        EXPECT_EQ(lua_gettop(lua.State()), 0);
    }
}

TEST_F(FilterTest, AFailingLogFilterIsDropped) {
    // The filter counts its calls, raises on "bad", and returns 1 only for "hide".
    SetFilter(CLua::Filter::LOG,
              "function(e, line) calls = (calls or 0) + 1; if line == 'bad' then error('x') end "
              "return line == 'hide' and 1 or 0 end");
    int result = 0;
    EXPECT_FALSE(lua.ApplyLogFilter("hide", result));
    EXPECT_EQ(result, 1);
    // The raise is reported as a failure, and the filter is dropped after it.
    EXPECT_TRUE(lua.ApplyLogFilter("bad", result));
    // With no filter left, "hide" passes with result 0 and the script is not called, so calls
    // stays at 2.
    EXPECT_FALSE(lua.ApplyLogFilter("hide", result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Global("calls"), "2");
}

} // namespace
