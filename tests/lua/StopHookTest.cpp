// The stop hook: Lua that never returns ends with a Lua error once the engine's stop check
// says so, whichever way the script loops (pcall, coroutines, a hook of its own), and the
// script's own debug.sethook and debug.gethook work as they did.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <thread>
#include <vector>

#include "LuaHostFixture.h"
#include "core/StopRequest.h"

namespace {

constexpr const char* kStopText = "ゲームの終了が求められたため、Luaの実行を打ち切りました";

class StopHookTest : public LuaHostFixture {
protected:
    // The stop check says yes from its `stopAt`th question on, as the engine's does until its
    // frame ends.
    void StopAfter(int stopAt) {
        asked = 0;
        host.engine.stopRequested = [this, stopAt] { return ++asked >= stopAt; };
    }
    int asked = 0;
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(StopHookTest, EndlessLoopsEndWithTheStopErrorWhereverTheyRun) {
    struct Case {
        const char* name;
        const char* chunk;
    };
    const std::vector<Case> cases = {
        {"plain", "while true do end"},
        {"in a function", "local function spin() local n = 0 while true do n = n + 1 end end spin()"},
        {"pcall inside the loop", "while true do pcall(function() while true do end end) end"},
        {"pcall around the loop", "while not pcall(function() while true do end end) do end"},
        {"xpcall with an endless handler",
         "while true do xpcall(function() while true do end end, function() while true do end end) end"},
        {"coroutine.wrap", "coroutine.wrap(function() while true do end end)()"},
        {"resumed again and again",
         "while true do coroutine.resume(coroutine.create(function() while true do end end)) end"},
        {"pcall inside a coroutine",
         "coroutine.wrap(function() while true do pcall(function() while true do end end) end end)()"},
        {"a coroutine made inside a coroutine",
         "coroutine.wrap(function() coroutine.wrap(function() while true do end end)() end)()"},
        {"the script's own line hook", "debug.sethook(function() end, 'l') while true do end"},
        {"the script's own count hook", "debug.sethook(function() end, '', 7) while true do end"},
        {"the script's hook cleared", "debug.sethook(function() end, 'c') debug.sethook() while true do end"},
        {"the hook set again and again", "while true do debug.sethook() end"},
        {"gethook asked again and again", "while true do debug.gethook() end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopAfter(3);
        const std::string error = Run(c.chunk);
        EXPECT_TRUE(EndsWith(error, kStopText)) << error;
        EXPECT_GE(asked, 3);
    }
}

TEST_F(StopHookTest, ARequestToEndStopsTheCoroutineThatRunsAtItsNextInstruction) {
    // "request" stands for a termination signal that comes while a C function runs (a sleep, a
    // wait on a socket): the stop hook fires as soon as the function returns, not thousands
    // of instructions (and calls) later.
    lua_register(lua.State(), "request", [](lua_State*) {
        (void)NoteStopRequest(StopSource::SIGNAL);
        return 0;
    });
    // As the thread that takes the signal notes it, while the call waits.
    lua_register(lua.State(), "requestElsewhere", [](lua_State*) {
        std::thread([] { (void)NoteStopRequest(StopSource::SIGNAL); }).join();
        return 0;
    });
    const std::vector<std::string> chunks = {
        "while true do n = n + 1 request() end",
        "coroutine.wrap(function() while true do n = n + 1 request() end end)()",
        "coroutine.wrap(function() coroutine.wrap(function() while true do n = n + 1 request() end end)() "
        "end)()",
        // The resumer runs on once a coroutine has yielded or failed.
        "coroutine.wrap(function() coroutine.yield() end)() while true do n = n + 1 request() end",
        "pcall(coroutine.wrap(function() error('x') end)) while true do n = n + 1 request() end",
        "while true do n = n + 1 requestElsewhere() end",
        "coroutine.wrap(function() while true do n = n + 1 requestElsewhere() end end)()",
    };
    for (const std::string& chunk : chunks) {
        SCOPED_TRACE(chunk);
        const int before = StopRequestCount();
        host.engine.stopRequested = [before] { return StopRequestCount() > before; };
        ASSERT_EQ(Run("n = 0"), "");
        const std::string error = Run(chunk);
        EXPECT_TRUE(EndsWith(error, kStopText)) << error;
        EXPECT_EQ(Global("n"), "1");
    }
}

TEST_F(StopHookTest, TheErrorNamesThePlaceOfTheLoop) {
    StopAfter(2);
    EXPECT_EQ(Run("local n = 0\nwhile true do\n  n = n + 1\nend"),
              std::string("[string \"local n = 0...\"]:3: ") + kStopText);
}

TEST_F(StopHookTest, ACoroutineThatTheStopEndsEndsItsResumerToo) {
    // coroutine.resume hands the coroutine's error back as a value: the resumer, which would
    // go on, fails at its next instruction.
    StopAfter(2);
    const std::string error =
        Run("ok, message = coroutine.resume(coroutine.create(function() while true do end end)) "
            "after = true");
    EXPECT_TRUE(EndsWith(error, kStopText)) << error;
    EXPECT_EQ(Global("after"), "nil");
}

TEST_F(StopHookTest, CalledFunctionsEndWithTheStopToo) {
    ASSERT_EQ(Run("spins = 0 function spin(engine, parameters) while true do spins = spins + 1 end end"), "");
    StopAfter(4);
    EXPECT_TRUE(lua.CallFunction("spin", {{"a", "1"}}));
    EXPECT_TRUE(EndsWith(lua.ResultText(), kStopText)) << lua.ResultText();
    EXPECT_GT(std::stoi(Global("spins")), 0);
}

TEST_F(StopHookTest, WithoutAStopTheHookOnlyAsksAndLongWorkRunsToItsEnd) {
    StopAfter(1 << 30);
    ASSERT_EQ(
        Run("total = 0 for i = 1, 1000000 do total = total + i end "
            "co = coroutine.wrap(function() local n = 0 for i = 1, 200000 do n = n + 1 end return n end) "
            "inner = co()"),
        "");
    EXPECT_EQ(Global("total"), "500000500000");
    EXPECT_EQ(Global("inner"), "200000");
    // At least one question per kInstructionsPerStopCheck instructions of the loops.
    EXPECT_GE(asked, 2 * 1000000 / CLua::kInstructionsPerStopCheck);
}

TEST_F(StopHookTest, TheScriptsOwnCountHookNeverSlowsTheStopHook) {
    // A profiler or a watchdog may count in the billions; the stop hook still asks at its own
    // pace, in the thread that set the hook and in a coroutine that sets its own or inherits it.
    struct Case {
        const char* name;
        const char* chunk;
    };
    const char* const loop = "for i = 1, 1000000 do total = total + i end";
    const std::vector<Case> cases = {
        {"2^31-1 on the main thread", "debug.sethook(hook, '', 2147483647) LOOP"},
        {"10^8 on the main thread", "debug.sethook(hook, '', 1e8) LOOP"},
        {"2^31-1 in a coroutine",
         "coroutine.wrap(function() debug.sethook(hook, '', 2147483647) LOOP end)()"},
        {"10^8 in a coroutine", "coroutine.wrap(function() debug.sethook(hook, '', 1e8) LOOP end)()"},
        {"inherited by a coroutine",
         "debug.sethook(hook, '', 2147483647) coroutine.wrap(function() LOOP end)()"},
        {"with lines and calls", "debug.sethook(hook, 'cr', 2147483647) LOOP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopAfter(1 << 30);
        std::string chunk = c.chunk;
        chunk.replace(chunk.find("LOOP"), 4, loop);
        ASSERT_EQ(Run("total = 0 counts = 0 function hook(event) if event == 'count' then counts = counts + "
                      "1 end end " +
                      chunk + " debug.sethook()"),
                  "");
        EXPECT_EQ(Global("total"), "500000500000");
        EXPECT_GE(asked, 1000000 / CLua::kInstructionsPerStopCheck);
        EXPECT_EQ(Global("counts"), "0") << "the script's count is far off";
    }
}

TEST_F(StopHookTest, TheScriptsCountHookGetsItsEventsAtItsOwnCount) {
    // The same loop counted instruction by instruction, then by a count above the stop hook's
    // pace and by one below it: each count's events are the instructions over the count.
    StopAfter(1 << 30);
    const auto events = [&](const std::string& count) {
        const std::string error = Run("n = 0 debug.sethook(function() n = n + 1 end, '', " + count +
                                      ") for i = 1, 300000 do local x = i * 2 end debug.sethook()");
        EXPECT_EQ(error, "");
        return std::stol(Global("n"));
    };
    const long instructions = events("1");
    ASSERT_GT(instructions, 600000);
    for (const long count :
         {3L * CLua::kInstructionsPerStopCheck + 7, 77777L, CLua::kInstructionsPerStopCheck / 3L}) {
        SCOPED_TRACE(count);
        EXPECT_NEAR(events(std::to_string(count)), instructions / count, 1);
    }
}

TEST_F(StopHookTest, AfterAStoppedCallTheNextCallRunsAtTheHooksPace) {
    StopAfter(1);
    EXPECT_TRUE(EndsWith(Run("while true do pcall(function() while true do end end) end"), kStopText));
    // The stop is still asked for, yet short work is not cut at its first instruction; long
    // work is, at the hook's next turn.
    EXPECT_EQ(Run("short = 0 for i = 1, 100 do short = short + i end"), "");
    EXPECT_EQ(Global("short"), "5050");
    EXPECT_TRUE(EndsWith(Run("while true do end"), kStopText));
}

TEST_F(StopHookTest, TheScriptsHookSeesItsEventsAndGethookShowsIt) {
    StopAfter(1 << 30);
    ASSERT_EQ(Run("events = {} "
                  "function hook(event) events[event] = (events[event] or 0) + 1 end "
                  "local function f() return 1 end "
                  "debug.sethook(hook, 'cr', 50) "
                  "for i = 1, 1000 do f() end "
                  "got, mask, count = debug.gethook() "
                  "debug.sethook() "
                  "cleared, clearedMask, clearedCount = debug.gethook() "
                  "calls, returns, counts = events.call, events['return'], events.count"),
              "");
    EXPECT_EQ(Global("mask"), "cr");
    EXPECT_EQ(Global("count"), "50");
    EXPECT_EQ(Global("cleared"), "nil");
    EXPECT_EQ(Global("clearedMask"), "");
    EXPECT_EQ(Global("clearedCount"), "0");
    ASSERT_EQ(Run("same = got == hook"), "");
    EXPECT_EQ(Global("same"), "true");
    EXPECT_GE(std::stoi(Global("calls")), 1000);
    EXPECT_GE(std::stoi(Global("returns")), 1000);
    // 1000 calls of f and the loop around them take some thousands of instructions.
    EXPECT_GE(std::stoi(Global("counts")), 40);
    // The hook is that of the one thread: a coroutine's is its own.
    ASSERT_EQ(Run("co = coroutine.create(function() debug.sethook(hook, 'l') coroutine.yield() end) "
                  "coroutine.resume(co) "
                  "inside = select(2, debug.gethook(co)) outside = debug.gethook() == nil"),
              "");
    EXPECT_EQ(Global("inside"), "l");
    EXPECT_EQ(Global("outside"), "true");
}

TEST_F(StopHookTest, TheScriptsCountHookAndTheStopBothRun) {
    StopAfter(3);
    const std::string error = Run("counted = 0 debug.sethook(function() counted = counted + 1 end, '', 1000) "
                                  "while true do end");
    EXPECT_TRUE(EndsWith(error, kStopText)) << error;
    EXPECT_GE(std::stoi(Global("counted")), 1);
}

} // namespace
