// The methods of script control against the fake engine: what each does to the engine, what
// it returns, and the line a wrong argument writes.

#include <random>

#include "LuaHostFixture.h"
#include "core/Clock.h"
#include "core/PackFile.h"
#include "script/OrvanteParser.h"

namespace {

// Adds helpers that run script code with an engine object, set byte-exact globals and install
// parsed scripts straight into the fake engine.
class ScriptApiTest : public LuaHostFixture {
protected:
    // Runs `body` as a function of the engine object `e`; "" when it ran, else the error.
    std::string Call(const std::string& body) {
        // Defining test_ comes first, so a syntax error in the body is returned before anything is
        // called.
        const std::string error = Run("function test_(e)\n" + body + "\nend");
        if (!error.empty()) return error;
        return lua.CallFunction("test_") ? lua.ResultText() : "";
    }
    void SetGlobal(const char* name, const std::string& bytes) {
        // The explicit length keeps every byte, zero bytes and non-UTF-8 text included.
        lua_pushlstring(lua.State(), bytes.data(), bytes.size());
        lua_setglobal(lua.State(), name);
    }
    // Files `text` as the loaded script `file`.
    void Load(const std::string& file, const std::string& text) {
        // Any earlier blocks and labels filed under the same name are replaced, not merged.
        COrvanteParser parser;
        parser.SetText(text.c_str());
        parser.Parse();
        host.engine.scripts.scripts[file] = std::move(parser.blocks);
        host.engine.scripts.labelTables[file] = std::move(parser.labels);
    }
};

TEST_F(ScriptApiTest, EveryWrongArgumentWritesItsLineAndReturnsNil) {
    const struct {
        const char* call;
        const char* message;
        const char* result; // the type of what the method returned
    } cases[] = {
        {"e:include(1)", "includeの引数が不正です", "nil"},
        {"e:debug(1)", "debugの引数が不正です", "nil"},
        {"e:debug({level = '1'})", "debugの引数が不正です", "nil"},
        {"e:debug({data = 'x', other = 1})", "debugの引数が不正です", "nil"},
        {"e:debug({raw = 1})", "debugの引数が不正です", "nil"},
        {"e:debugSkip(3)", "debugSkipの引数が不正です", "nil"},
        {"e:setHttpResponse({})", "setHttpResponseの引数が不正です", "nil"},
        {"e:convertEncoding('utf8')", "convertEncodingの引数が不正です", "nil"},
        {"e:convertEncoding({source = 'a'})", "convertEncodingの引数が不正です", "nil"},
        {"e:convertEncoding({to = 'latin1', source = 'a'})", "convertEncodingの引数が不正です", "nil"},
        {"e:file(1)", "fileの引数が不正です", "nil"},
        {"e:file('no such file.bin')", "指定されたファイルが見つかりません", "nil"},
        {"e:isFileExists(nil)", "isFileExistsの引数が不正です", "nil"},
        {"e:setMagicPath('a')", "setMagicPathの引数が不正です", "nil"},
        {"e:setMagicPath({[2] = 'folder'})", "setMagicPathの引数が不正です", "nil"},
        {"e:tag(1)", "tagの引数が不正です", "nil"},
        {"e:enqueueTag(true)", "tagの引数が不正です", "nil"},
        {"e:var({})", "varの引数が不正です", "nil"},
        {"e:setTagFilter(function() end)", "setTagFilterの引数が不正です", "nil"},
        {"e:setEventFilter({})", "setEventFilterの引数が不正です", "nil"},
        {"e:setLogFilter('f')", "setLogFilterの引数が不正です", "nil"},
        {"e:setScriptStatus('1')", "setScriptStatusの引数が不正です", "nil"},
        {"e:setScriptStack(3)", "setScriptStackの引数が不正です", "nil"},
        {"e:getScriptBlock(1)", "getScriptBlockの引数が不正です", "table"},
        {"e:restoreFontCache(1)", "loadFontCacheの引数が不正です", "nil"},
        {"e:setEventHandler('onSave')", "setEventHandlerの引数が不正です", "nil"},
        {"e:include('no such file.lua')", "includeで対象のファイルが見つかりません", "nil"},
    };
    // A sentinel: if any wrong call still moved the caret, the file would no longer read "before".
    host.engine.caret.file = "before";
    for (const auto& c : cases) {
        // The inner parentheses cut the results to exactly one, so a method that returns nothing
        // reads as nil instead of leaving type() without an argument.
        ASSERT_EQ(Call(std::string("result = type((") + c.call + "))"), "") << c.call;
        // Each wrong call writes exactly one line: the "Lua: " prefix, the message and a newline.
        EXPECT_EQ(TakeConsole(), std::vector<std::string>{std::string("Lua: ") + c.message + "\n"}) << c.call;
        EXPECT_EQ(Global("result"), c.result) << c.call;
    }
    // Nothing reached the engine.
    EXPECT_TRUE(host.engine.TakeCalls().empty());
    EXPECT_TRUE(host.engine.caret.insertedBlocks.empty());
    EXPECT_EQ(host.engine.caret.file, "before");
    EXPECT_EQ(lua.ResultText(), "");
    // Every hook name is still empty, so the rejected setEventHandler call registered nothing.
    for (const std::string& hook : host.hooks)
        EXPECT_EQ(hook, "");
    // In Shift_JIS mode the line is in the engine's encoding.
    CFakeLuaHost sjisHost(SHIFT_JIS);
    sjisHost.engine.debugMode = 1;
    sjisHost.engine.debugLevel = 1;
    CLua sjis(sjisHost);
    // Both calls are expected to return false, the same outcome Call treats as a run with nothing
    // to report.
    ASSERT_FALSE(sjis.DoString("function f(e) e:var(1) end"));
    ASSERT_FALSE(sjis.CallFunction("f"));
    // The expected text is converted too, so the comparison is byte for byte.
    EXPECT_EQ(sjisHost.console, std::vector<std::string>{"Lua: " + Utf8ToSjis("varの引数が不正です") + "\n"});
}

TEST_F(ScriptApiTest, AnObjectBoundToNoEngineDoesNothing) {
    // A loaded block means getScriptBlock would have found something had x been bound to the
    // engine.
    Load("first.txt", "[wait time=1]\n");
    // A nil in a table constructor leaves no key, so next(results) == nil shows every getter gave
    // nil or nothing; the calls after it use valid arguments that would change a bound engine.
    ASSERT_EQ(
        Run("local x = CLua()\n"
            "results = {x:now(), x:random(), x:var('1'), x:getScriptStatus(), x:getScriptWaitReason(),\n"
            "  x:getScriptStack(), x:getScriptBlock({file = 'first.txt', index = 0}), x:file(1),\n"
            "  x:isFileExists('x'), x:convertEncoding({to = 'utf8', source = 'a'})}\n"
            "count = next(results) == nil and 0 or 1\n"
            "x:tag('wait') x:enqueueTag('wait') x:setScriptStatus(3) x:setEventHandler({onSave = 'f'})\n"
            "x:debug('hello') x:include(1) x:setHttpResponse('reply') x:debugSkip({index = 2})\n"
            "x:setTagFilter({}) x:setScriptStack({file = 'x'})"),
        "");
    EXPECT_EQ(Global("count"), "0");
    EXPECT_TRUE(TakeConsole().empty());
    EXPECT_TRUE(host.engine.TakeCalls().empty());
    EXPECT_TRUE(host.engine.caret.insertedBlocks.empty());
    // setScriptStatus(3) left the caret in STATUS_RUN.
    EXPECT_EQ(host.engine.caret.status, IEngineContext::STATUS_RUN);
    EXPECT_EQ(host.engine.caret.file, "");
    EXPECT_EQ(host.hooks[static_cast<int>(LuaHook::ON_SAVE)], "");
    // Zero shows debugSkip({index = 2}) never set the run-to index.
    EXPECT_EQ(host.runToIndex, 0);
    EXPECT_EQ(lua.ResultText(), "");
}

TEST_F(ScriptApiTest, TagAndEnqueueTagBuildBlocksFromStringsAndTables) {
    // Table numbers round down, so 1.9 gives 1, -0.5 gives -1 and -1.5 gives -2; parameters come
    // out sorted by name; booleans, tables and values under number keys other than 1 are dropped.
    const struct {
        const char* argument;
        const char* block;
    } cases[] = {
        // A string is the whole name: the blank does not start a parameter.
        {"'wait time=100'", "[wait time=100]"},
        {"{'wait', time = 100}", "[wait time=\"100\"]"},
        {"{'x', a = 1.9, b = -0.5, c = 'text', d = true, [2] = 'no', e = {}}",
         "[x a=\"1\" b=\"-1\" c=\"text\"]"},
        {"{'x', n = 2.9, m = -1.5, z = 0}", "[x m=\"-2\" n=\"2\" z=\"0\"]"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Call(std::string("e:tag(") + c.argument + ")"), "") << c.argument;
        // A tag call goes straight to the engine as one "execute" call carrying the block text.
        EXPECT_EQ(host.engine.TakeCalls(), std::vector<std::string>{std::string("execute ") + c.block});
    }

    // Queued behind what is already queued, in the order given, as blocks of no script line.
    host.engine.caret.insertedBlocks.emplace_back("first", 3);
    ASSERT_EQ(Call("e:enqueueTag({'second', a = 1}) e:enqueueTag('third')"), "");
    const auto& queue = host.engine.caret.insertedBlocks;
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue[1].ToTagText(), "[second a=\"1\"]");
    EXPECT_EQ(queue[2].ToTagText(), "[third]");
    EXPECT_EQ(queue[1].line, -1);
    EXPECT_EQ(queue[2].line, -1);
    // enqueueTag only queues; the engine is never asked to execute.
    EXPECT_TRUE(host.engine.TakeCalls().empty());
    EXPECT_TRUE(TakeConsole().empty());
}

TEST_F(ScriptApiTest, ScriptStatusChangesTheCaretOnly) {
    auto& caret = host.engine.caret;
    ASSERT_EQ(Call("before = e:getScriptStatus() e:setScriptStatus(1) after = e:getScriptStatus()"), "");
    EXPECT_EQ(Global("before"), "0");
    EXPECT_EQ(Global("after"), "1");
    // setScriptStatus saves the status it replaces in previousStatus, here the starting
    // STATUS_RUN, which reads as 0.
    EXPECT_EQ(caret.previousStatus, IEngineContext::STATUS_RUN);
    // Not through the engine's SetStatus: no hook, no event.
    EXPECT_TRUE(host.engine.TakeCalls().empty());

    const struct {
        double value;
        int32_t status;
    } cases[] = {{11, 11}, {2.5, 2}, {3.5, 4}, {-0.4, 0}};
    for (const auto& c : cases) {
        // Even a restoring engine takes the number.
        caret.status = IEngineContext::STATUS_RESTORING;
        // std::to_string writes six decimals, for example "2.500000", which Lua reads as the same
        // number.
        ASSERT_EQ(Call("e:setScriptStatus(" + std::to_string(c.value) + ")"), "");
        EXPECT_EQ(caret.status, c.status) << c.value;
        EXPECT_EQ(caret.previousStatus, IEngineContext::STATUS_RESTORING);
    }
    EXPECT_TRUE(host.engine.TakeCalls().empty());
}

TEST_F(ScriptApiTest, GetScriptBlockGivesTheLoadedBlockOrAnEmptyTable) {
    Load("first.txt", "[wait time=100]\n[jump label=\"*x\"]\n");
    // Lists a table's keys sorted and comma-joined, so "" means the table was empty.
    constexpr const char* describe =
        "function describe(t) local keys = {} for k in pairs(t) do keys[#keys + 1] = k end "
        "table.sort(keys) return table.concat(keys, ',') end";
    ASSERT_EQ(Run(describe), "");
    // A file not loaded, index 2 with only two blocks, a negative index and no index all give an
    // empty table and one line.
    const struct {
        const char* argument;
        const char* keys;
        const char* message;
    } cases[] = {
        {"{file = 'first.txt', index = 0}", "command,line,parameter", nullptr},
        {"{file = 'other.txt', index = 0}", "",
         "getScriptBlockの引数が不正です。指定されたブロックは見つかりません"},
        {"{file = 'first.txt', index = 2}", "",
         "getScriptBlockの引数が不正です。指定されたブロックは見つかりません"},
        {"{file = 'first.txt', index = -1}", "",
         "getScriptBlockの引数が不正です。指定されたブロックは見つかりません"},
        {"{file = 'first.txt'}", "", "getScriptBlockの引数が不正です。指定されたブロックは見つかりません"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Call(std::string("b = e:getScriptBlock(") + c.argument + ") keys = describe(b)"), "");
        EXPECT_EQ(Global("keys"), c.keys) << c.argument;
        EXPECT_EQ(TakeConsole(), c.message ? std::vector<std::string>{std::string("Lua: ") + c.message + "\n"}
                                           : std::vector<std::string>{})
            << c.argument;
    }
    ASSERT_EQ(
        Call("b = e:getScriptBlock({file = 'first.txt', index = 0})\n"
             "text = b.command .. ' ' .. b.line .. ' ' .. describe(b.parameter) .. '=' .. b.parameter.time\n"
             "kind = type(b.parameter.time)"),
        "");
    // Lines count from 1, and parameter values come back as the text written in the script.
    EXPECT_EQ(Global("text"), "wait 1 time=100");
    EXPECT_EQ(Global("kind"), "string");
}

TEST_F(ScriptApiTest, DebugSkipByIndexLineOrLabel) {
    // Lines 1, 2 and 4; the label stands before the block of line 4.
    Load("first.txt", "[wait time=1]\n[wait time=2]\n*there\n[wait time=4]\n");
    // Line and label targets are looked up in the caret's current file.
    host.engine.caret.file = "first.txt";
    const auto& labels = host.engine.scripts.labelTables["first.txt"];
    ASSERT_EQ(labels.count("there"), 1u);
    const int32_t labelIndex = labels.at("there");
    ASSERT_EQ(host.engine.scripts.scripts["first.txt"][1]->line, 2);
    constexpr const char* notFound = "Lua: "
                                     "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabe"
                                     "lパラメータを確認してください\n";
    // An index of zero or more is taken as is, even over a line that exists; a line that is found
    // beats a label, and one that is not found falls through to the label; negative and non-number
    // values are passed over; when nothing matches, runToIndex keeps its value and notFound is
    // written.
    const struct {
        const char* argument;
        int32_t runTo; // 99: unchanged
        bool reported;
    } cases[] = {
        {"{index = 5, line = 2}", 5, false},
        {"{index = 0}", 0, false}, // no skip
        {"{line = 2, label = 'there'}", 1, false},
        {"{line = 99, label = 'there'}", labelIndex, false},
        {"{index = -1, line = -1, label = 'there'}", labelIndex, false},
        {"{label = 'there', index = 'x'}", labelIndex, false},
        {"{line = 99}", 99, true},
        {"{label = 'nowhere'}", 99, true},
        {"{label = ''}", 99, true},
        {"{}", 99, true},
    };
    for (const auto& c : cases) {
        // Reset before every case so an untouched run-to index is visible.
        host.runToIndex = 99;
        ASSERT_EQ(Call(std::string("e:debugSkip(") + c.argument + ")"), "");
        EXPECT_EQ(host.runToIndex, c.runTo) << c.argument;
        EXPECT_EQ(TakeConsole(), c.reported ? std::vector<std::string>{notFound} : std::vector<std::string>{})
            << c.argument;
    }
}

TEST_F(ScriptApiTest, WaitReasonHoldsOnlyTheActiveWaits) {
    // Builds a sorted "key=value:type" list of the table getScriptWaitReason returns.
    constexpr const char* describe =
        "local r = e:getScriptWaitReason() local keys = {} for k, v in pairs(r) do "
        "keys[#keys + 1] = k .. '=' .. tostring(v) .. ':' .. type(v) end table.sort(keys) "
        "text = table.concat(keys, ',')";
    auto& caret = host.engine.caret;
    caret.waitUntil = (uint64_t{1} << 31) + 250; // what the clock that "now" shows calls 250
    caret.waitSeName = "se1";
    caret.waitVideoName = "movie";
    // Names and a time are set but every flag is false, so no key appears: a key shows only while
    // its flag is on.
    ASSERT_EQ(Call(describe), "");
    EXPECT_EQ(Global("text"), "");
    // The tween flags show as the number 1; time, sound and video carry their values.
    caret.waitTime = caret.waitCharTweens = caret.waitSceneTweens = caret.waitSe = caret.waitVideo = true;
    ASSERT_EQ(Call(describe), "");
    EXPECT_EQ(
        Global("text"),
        "sound=se1:string,textClearTween=1:number,textTween=1:number,time=250:number,video=movie:string");
    // Turning off waitSceneTweens removes textClearTween, so it is that flag; textTween follows
    // waitCharTweens.
    caret.waitTime = caret.waitSceneTweens = caret.waitVideo = false;
    ASSERT_EQ(Call(describe), "");
    EXPECT_EQ(Global("text"), "sound=se1:string,textTween=1:number");
}

TEST_F(ScriptApiTest, ScriptStackListsTheFramesThenTheCaret) {
    // Frames are listed in the order they are held in callStack, and the caret comes last.
    host.callStack.emplace_back("title.txt", 4);
    host.callStack.emplace_back("menu.txt", 9);
    host.callStack[1].insertedBlocks.emplace_back("a", 1);
    // This block's parameter x is "1", so it reads as "b1" in the text below.
    host.callStack[1].insertedBlocks.emplace_back(CScriptBlock("b", "x", "1", 2));
    host.engine.caret = CCaret("main.txt", 12);
    ASSERT_EQ(
        Call("local parts = {}\n"
             "for i, f in ipairs(e:getScriptStack()) do\n"
             "  local queue = {}\n"
             "  for j, b in ipairs(f.reservedCommands) do queue[j] = b.command .. (b.parameter.x or '') end\n"
             "  parts[i] = f.file .. '@' .. f.index .. '[' .. table.concat(queue, ' ') .. ']'\n"
             "end\n"
             "text = table.concat(parts, ',')"),
        "");
    // Only the middle frame has queued blocks.
    EXPECT_EQ(Global("text"), "title.txt@4[],menu.txt@9[a b1],main.txt@12[]");

    // setScriptStack changes what it is given, unchecked.
    const struct {
        const char* argument;
        const char* file;
        int32_t index;
    } cases[] = {
        {"{file = 'other.txt', index = 3}", "other.txt", 3},
        {"{index = 7.5}", "other.txt", 8},
        {"{file = 'not loaded.txt'}", "not loaded.txt", 8},
        {"{file = 1, index = -20}", "not loaded.txt", -20},
    };
    // The cases run in order, each on the caret the one before left: a missing field keeps the old
    // value, 7.5 becomes 8 and a non-string file is ignored.
    for (const auto& c : cases) {
        ASSERT_EQ(Call(std::string("e:setScriptStack(") + c.argument + ")"), "");
        EXPECT_EQ(host.engine.caret.file, c.file) << c.argument;
        EXPECT_EQ(host.engine.caret.index, c.index) << c.argument;
    }
    // setScriptStack changes the caret only, never the frames below it.
    EXPECT_EQ(host.callStack[0].file, "title.txt");
    EXPECT_TRUE(TakeConsole().empty());
}

TEST_F(ScriptApiTest, DebugWritesAtItsLevelOnlyInADebugMode) {
    const struct {
        const char* argument;
        std::vector<std::string> lines;
    } cases[] = {
        {"'hello'", {"Lua: hello\n"}},       {"{data = 'two', level = 2}", {"Lua: two\n"}},
        {"{data = 'three', level = 3}", {}}, {"{data = 'bare', raw = true}", {"bare\n"}},
        {"{level = 1.4}", {"Lua: \n"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Call(std::string("e:debug(") + c.argument + ")"), "");
        EXPECT_EQ(TakeConsole(), c.lines) << c.argument;
    }
    // Without a debug mode not even a wrong argument is written.
    host.engine.debugMode = 0;
    ASSERT_EQ(Call("e:debug('hello') e:debug(1) e:debug({other = 1})"), "");
    EXPECT_TRUE(TakeConsole().empty());
}

TEST_F(ScriptApiTest, HttpResponseClockAndRandom) {
    // The C++ "\\0" reaches Lua as the escape \0, a real zero byte, and the response ends before
    // it.
    ASSERT_EQ(Call("e:setHttpResponse('reply\\0hidden')"), "");
    EXPECT_EQ(lua.ResultText(), "reply");

    const struct {
        uint64_t clock;
        const char* now;
    } clocks[] = {
        {5, "5"},
        {(uint64_t{1} << 31) + 5, "5"},
        {(uint64_t{1} << 32) - 1, "2147483647"},
        {(uint64_t{1} << 40) + (uint64_t{1} << 31) - 2, "2147483646"},
    };
    // now() keeps the low 31 bits of the clock: 2^31 + 5 gives 5 and 2^32 - 1 gives 2147483647.
    for (const auto& c : clocks) {
        SetClockForTesting([&] { return c.clock; });
        ASSERT_EQ(Call("now = e:now()"), "");
        EXPECT_EQ(Global("now"), c.now);
    }
    // An empty function puts the normal clock back for later tests.
    SetClockForTesting({});

    // The engine's generator modulo 65536, never above 65535.
    std::mt19937 expected(5489u);
    ASSERT_EQ(Call("values = {} for i = 1, 2000 do values[i] = e:random() end"), "");
    lua_State* L = lua.State();
    lua_getglobal(L, "values");
    bool high = false;
    for (int i = 1; i <= 2000; ++i) {
        lua_rawgeti(L, -1, i);
        const double value = lua_tonumber(L, -1);
        lua_pop(L, 1);
        ASSERT_EQ(value, static_cast<double>(expected() % 65536)) << i;
        ASSERT_LE(value, 65535);
        // At least one value of 32768 or more shows that a full 16 bits are kept.
        high = high || value >= 32768;
    }
    // Pops the values table so the Lua stack is left as it was found.
    lua_pop(L, 1);
    EXPECT_TRUE(high);
}

TEST_F(ScriptApiTest, ConvertEncodingByNameOrDetected) {
    const std::string utf8 = "日本語のテキスト";
    const std::string sjis = "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x65\x83\x4c\x83\x58\x83\x67";
    const std::string euc = "\xc6\xfc\xcb\xdc\xb8\xec\xa4\xce\xa5\xc6\xa5\xad\xa5\xb9\xa5\xc8";
    const std::string jis = "\x1b$BF|K\\8l$N%F%-%9%H\x1b(B";
    // SetGlobal passes each string with its length, so the globals hold exactly these bytes.
    SetGlobal("utf8", utf8);
    SetGlobal("sjis", sjis);
    SetGlobal("euc", euc);
    SetGlobal("jis", jis);
    const struct {
        const char* argument;
        const std::string& expected;
    } cases[] = {
        {"{from = 'sjis', to = 'utf8', source = sjis}", utf8},
        {"{from = 'utf8', to = 'euc', source = utf8}", euc},
        {"{from = 'euc', to = 'jis', source = euc}", jis},
        {"{from = 'jis', to = 'sjis', source = jis}", sjis},
        {"{from = 'utf8', to = 'utf8', source = utf8}", utf8},
        // Without a known "from" the source's own encoding is found.
        {"{to = 'utf8', source = sjis}", utf8},
        {"{from = 'shift_jis', to = 'utf8', source = euc}", utf8},
        {"{from = 1, to = 'sjis', source = jis}", sjis},
        {"{to = 'euc', source = utf8}", euc},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Call(std::string("out = e:convertEncoding(") + c.argument + ")"), "") << c.argument;
        // 'shift_jis' and 1 are not taken as encoding names, so detection decides, even against a
        // misleading hint.
        EXPECT_EQ(Bytes("out"), c.expected) << c.argument;
    }
    EXPECT_TRUE(TakeConsole().empty());
}

TEST_F(ScriptApiTest, VariablesAndFilters) {
    host.engine.variables.SetInt("a", 5);
    // An expression that cannot be computed gives an empty string, not nil.
    ASSERT_EQ(Call("sum = e:var('a + 1') broken = e:var('a +') kind = type(broken)"), "");
    EXPECT_EQ(Global("sum"), "6");
    EXPECT_EQ(Global("broken"), "");
    EXPECT_EQ(Global("kind"), "string");
    // Why the value is empty, at debug level 2 only.
    EXPECT_EQ(TakeConsole(),
              (std::vector<std::string>{"Lua: varの式を計算できないため、値は空になります (a +)\n"}));
    host.engine.debugLevel = 1;
    // At debug level 1 the same failure writes nothing.
    ASSERT_EQ(Call("e:var('a +')"), "");
    EXPECT_TRUE(TakeConsole().empty());
    host.engine.debugLevel = 2;

    ASSERT_EQ(Call("e:setTagFilter({wait = function() return 1 end})\n"
                   "e:setEventFilter(function() return 2 end)\n"
                   "e:setLogFilter(function() return 3 end)"),
              "");
    // Runs each installed filter on a fixed input and collects the number each one sets; the calls
    // are expected to return false.
    const auto results = [&] {
        int tag = -1, event = -1, log = -1;
        EXPECT_FALSE(lua.ApplyTagFilter(CScriptBlock("wait", 1), tag));
        EXPECT_FALSE(lua.ApplyEventFilter(CScriptBlock("onclick", 1), event));
        EXPECT_FALSE(lua.ApplyLogFilter("line", log));
        return std::vector<int>{tag, event, log};
    };
    EXPECT_EQ(results(), (std::vector<int>{1, 2, 3}));
    // A wrong value leaves the filter as it was.
    ASSERT_EQ(Call("e:setTagFilter(false) e:setEventFilter(nil) e:setLogFilter({})"), "");
    // Each rejected value writes its own line, three in all.
    EXPECT_EQ(TakeConsole().size(), 3u);
    EXPECT_EQ(results(), (std::vector<int>{1, 2, 3}));
    // A table without a "wait" entry gives 0 for wait blocks; the log filter keeps 3.
    ASSERT_EQ(Call("e:setTagFilter({}) e:setEventFilter(function() return 0 end)"), "");
    EXPECT_EQ(results(), (std::vector<int>{0, 0, 3}));
}

TEST_F(ScriptApiTest, SetEventHandlerNamesHooks) {
    const auto hook = [&](LuaHook which) { return host.hooks[static_cast<int>(which)]; };
    ASSERT_EQ(
        Call("e:setEventHandler({onEnterFrame = 'frame', onClickWait = 'a.in', onClickWaitOut = 'out',\n"
             "  onSave = 'save', onLoad = 'load', onInputEvent = 'input', onDebugSkipOut = 'skip',\n"
             "  onclickwaitout = 'lower', onSomething = 'x', onLoadX = 'y', [1] = 'z', onSave2 = 3})"),
        "");
    // Hook names are case-sensitive, so 'onclickwaitout' is ignored, along with unknown names,
    // number keys and non-string values; dots in a value are kept as written.
    EXPECT_EQ(host.hooks,
              (std::array<std::string, 7>{"frame", "a.in", "out", "save", "load", "input", "skip"}));
    // onClickWaitIn is the same hook; hooks not named keep their names; "" clears.
    ASSERT_EQ(Call("e:setEventHandler({onClickWaitIn = 'b.in', onLoad = '', onSave = 5})"), "");
    EXPECT_EQ(hook(LuaHook::ON_CLICK_WAIT_IN), "b.in");
    EXPECT_EQ(hook(LuaHook::ON_LOAD), "");
    // 5 is not a string, so onSave keeps "save".
    EXPECT_EQ(hook(LuaHook::ON_SAVE), "save");
    EXPECT_EQ(hook(LuaHook::ON_ENTER_FRAME), "frame");
    // onClickWait sets the same hook as onClickWaitIn.
    ASSERT_EQ(Call("e:setEventHandler({onClickWait = 'c.in'})"), "");
    EXPECT_EQ(hook(LuaHook::ON_CLICK_WAIT_IN), "c.in");
    EXPECT_TRUE(TakeConsole().empty());
}

TEST_F(ScriptApiTest, RestoreFontCacheWithoutAStageDoesNothing) {
    // With no stage, the call writes no line and makes no engine call.
    ASSERT_EQ(Call("e:restoreFontCache('cache/')"), "");
    EXPECT_TRUE(TakeConsole().empty());
    EXPECT_TRUE(host.engine.TakeCalls().empty());
}

} // namespace
