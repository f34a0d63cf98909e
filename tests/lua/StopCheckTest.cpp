// The stop check: Lua that never returns ends with a Lua error once the engine's stop check
// says so, whichever way the script loops (pcall, coroutines, tail calls, inside a hook of its
// own or a finaliser), and the script's own debug.sethook and debug.gethook are Lua's: what
// its hooks see, and what they may do to the hooks, is what plain Lua 5.1 gives.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <lua.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LuaHostFixture.h"
#include "core/StopRequest.h"
#include "support/lua/LuaVmModule.h"

namespace {

constexpr const char* kStopText = "ゲームの終了が求められたため、Luaの実行を打ち切りました";

class StopCheckTest : public LuaHostFixture {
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

// A C function for the scripts ("request"): a termination signal noted while it runs, as one
// that comes while a C function waits (a sleep, a socket) is.
int NoteRequest(lua_State*) {
    (void)NoteStopRequest(StopSource::SIGNAL);
    return 0;
}

// Lua that the stop fails to reach runs for ever, where nothing else could end it: a hook or a
// finaliser, the state's close. Each such case runs under a watch of its own, which ends the
// test program with its name once the case has run this long (a stop comes within milliseconds,
// and within seconds on a loaded machine under the sanitizers).
class CLoopWatch {
public:
    explicit CLoopWatch(std::string name, int seconds = 60)
        : name(std::move(name)), watcher([this, seconds] { Watch(seconds); }) {}
    ~CLoopWatch() {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            over = true;
        }
        ended.notify_one();
        watcher.join();
    }
    CLoopWatch(const CLoopWatch&) = delete;
    CLoopWatch& operator=(const CLoopWatch&) = delete;

private:
    void Watch(int seconds) {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, std::chrono::seconds(seconds), [this] { return over; })) return;
        std::fprintf(stderr, "FAIL: \"%s\" still runs %d s after it began: the stop never reached it\n",
                     name.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(1);
    }

    const std::string name;
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    std::thread watcher;
};

TEST_F(StopCheckTest, EndlessLoopsEndWithTheStopErrorWhereverTheyRun) {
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
        {"repeat until", "repeat local n = 1 until false"},
        {"an endless iterator", "for _ in function() return 1 end do end"},
        {"tail calls without end", "local function f() return f() end f()"},
        {"a loop inside the script's own count hook",
         "debug.sethook(function() while true do end end, '', 1) local n = 1"},
        {"a loop inside the script's own line hook in a coroutine",
         "coroutine.wrap(function() debug.sethook(function() while true do end end, 'l')\nlocal n = 1 "
         "end)()"},
        {"a loop in a finaliser",
         "local u = newproxy(true) getmetatable(u).__gc = function() while true do end end u = nil "
         "collectgarbage()"},
        {"a hook that sets a hook",
         "debug.sethook(function() debug.sethook(function() end, 'l') end, 'r') while true do end"},
        {"a pcall loop inside the script's own hook",
         "debug.sethook(function() while true do pcall(function() while true do end end) end end, '', 1) "
         "local n = 1"},
        {"a pcall loop in a finaliser",
         "local u = newproxy(true) getmetatable(u).__gc = function() while true do pcall(function() while "
         "true do end end) end end u = nil collectgarbage()"},
        {"a loop in the halt handler", "function __halt__() while true do end end "
                                       "debug.sethalt(debug.getinfo(1, 'S').source, 2)\nlocal n = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopAfter(3);
        const CLoopWatch watch(c.name);
        const std::string error = Run(c.chunk);
        EXPECT_TRUE(EndsWith(error, kStopText)) << error;
        EXPECT_GE(asked, 3);
        // The hook that a case left on the main thread must not run in the next.
        lua_sethook(lua.State(), nullptr, 0, 0);
    }
}

TEST_F(StopCheckTest, ARequestToEndStopsTheCoroutineThatRunsWhenItsCallReturns) {
    // "request" stands for a termination signal that comes while a C function runs (a sleep, a
    // wait on a socket): the check asks as soon as the function returns, not thousands of
    // instructions (and calls) later.
    lua_register(lua.State(), "request", NoteRequest);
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

TEST_F(StopCheckTest, TheErrorNamesThePlaceOfTheLoop) {
    StopAfter(2);
    EXPECT_EQ(Run("local n = 0\nwhile true do\n  n = n + 1\nend"),
              std::string("[string \"local n = 0...\"]:3: ") + kStopText);
}

TEST_F(StopCheckTest, ACoroutineThatTheStopEndsEndsItsResumerToo) {
    // coroutine.resume hands the coroutine's error back as a value: the resumer, which would
    // go on, fails at its next instruction.
    StopAfter(2);
    const std::string error =
        Run("ok, message = coroutine.resume(coroutine.create(function() while true do end end)) "
            "after = true");
    EXPECT_TRUE(EndsWith(error, kStopText)) << error;
    EXPECT_EQ(Global("after"), "nil");
}

TEST_F(StopCheckTest, CalledFunctionsEndWithTheStopToo) {
    ASSERT_EQ(Run("spins = 0 function spin(engine, parameters) while true do spins = spins + 1 end end"), "");
    StopAfter(4);
    EXPECT_TRUE(lua.CallFunction("spin", {{"a", "1"}}));
    EXPECT_TRUE(EndsWith(lua.ResultText(), kStopText)) << lua.ResultText();
    EXPECT_GT(std::stoi(Global("spins")), 0);
}

TEST_F(StopCheckTest, WithoutAStopTheCheckOnlyAsksAndLongWorkRunsToItsEnd) {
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
    // And no more: each question comes after that many units of work, none of which is more
    // than an instruction (counted here by a hook of the script's own), or after one of the few
    // C functions' returns.
    const int questions = asked;
    // (A hook is the thread's own: the coroutine sets its own.)
    ASSERT_EQ(Run("instructions = 0 local function count() instructions = instructions + 1 end "
                  "debug.sethook(count, '', 1) "
                  "total = 0 for i = 1, 1000000 do total = total + i end "
                  "co = coroutine.wrap(function() debug.sethook(count, '', 1) "
                  "local n = 0 for i = 1, 200000 do n = n + 1 end return n end) "
                  "inner = co() debug.sethook()"),
              "");
    EXPECT_LE(questions, std::stol(Global("instructions")) / CLua::kInstructionsPerStopCheck + 5);
}

TEST_F(StopCheckTest, OnceRaisedTheCheckAsksAtEveryTurnUntilTheCallEnds) {
    // A pcall in the script catches the stop: the check then asks at every loop turn, so that
    // the code around the pcall fails in turn (here the engine's check says yes once only, and
    // the script goes on).
    asked = 0;
    host.engine.stopRequested = [this] { return ++asked == 3; };
    ASSERT_EQ(Run("caught = not pcall(function() while true do end end) "
                  "for i = 1, 1000 do end"),
              "");
    EXPECT_EQ(Global("caught"), "true");
    EXPECT_GE(asked, 1000);
}

TEST_F(StopCheckTest, TheScriptsOwnCountHookNeverSlowsTheStop) {
    // A profiler or a watchdog may count in the billions; the stop check still asks at its own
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

TEST_F(StopCheckTest, TheScriptsCountHookGetsItsEventsAtItsOwnCount) {
    // The same loop counted instruction by instruction, then by a count above the stop check's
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

TEST_F(StopCheckTest, AfterAStoppedCallTheNextCallRunsAtTheChecksPace) {
    StopAfter(1);
    EXPECT_TRUE(EndsWith(Run("while true do pcall(function() while true do end end) end"), kStopText));
    // The stop is still asked for, yet short work is not cut at its first instruction; long
    // work is, at the check's next turn.
    EXPECT_EQ(Run("short = 0 for i = 1, 100 do short = short + i end"), "");
    EXPECT_EQ(Global("short"), "5050");
    EXPECT_TRUE(EndsWith(Run("while true do end"), kStopText));
}

TEST_F(StopCheckTest, TheScriptsHookSeesItsEventsAndGethookShowsIt) {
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

TEST_F(StopCheckTest, TheScriptsCountHookAndTheStopBothRun) {
    StopAfter(3);
    const std::string error = Run("counted = 0 debug.sethook(function() counted = counted + 1 end, '', 1000) "
                                  "while true do end");
    EXPECT_TRUE(EndsWith(error, kStopText)) << error;
    EXPECT_GE(std::stoi(Global("counted")), 1);
}

TEST_F(StopCheckTest, ALoopAroundSlowCallsAsksAfterEachOfThem) {
    // A call of a tenth of a second (a sleep, a native call) takes a loop's time, with a few
    // instructions between two calls: the engine is asked after each such call, as the tag
    // loop asks before each tag, so that the window's close is seen when the call returns.
    lua_register(lua.State(), "nap", [](lua_State* L) {
        const unsigned int ticks = lua_getstopsoon();
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * CLua::kLookIntervalMs));
        // The time is kept on a thread of its own, which a loaded machine may hold back: the nap
        // ends once it has ticked.
        for (int i = 0; i < 10000 && lua_getstopsoon() == ticks; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lua_getglobal(L, "naps");
        const lua_Number naps = lua_tonumber(L, -1) + 1;
        lua_pop(L, 1);
        lua_pushnumber(L, naps);
        lua_setglobal(L, "naps");
        // Without a question after each, the stop would come thousands of naps later.
        if (naps > 50) return luaL_error(L, "the stop check never asked");
        return 0;
    });
    // Inside a hook, the halt handler or a finaliser too, as a debugger waits for its user
    // where it stopped.
    for (const char* chunk :
         {"naps = 0 while true do nap() end",
          "naps = 0 coroutine.wrap(function() while true do pcall(nap) end end)()",
          "naps = 0 debug.sethook(function() while true do nap() end end, 'l')\nlocal n = 1",
          "naps = 0 function __halt__() while true do nap() end end "
          "debug.sethalt(debug.getinfo(1, 'S').source, 2)\nlocal n = 1",
          "naps = 0 local u = newproxy(true) getmetatable(u).__gc = function() while true do nap() end end "
          "u = nil collectgarbage()"}) {
        SCOPED_TRACE(chunk);
        StopAfter(3);
        const std::string error = Run(chunk);
        EXPECT_TRUE(EndsWith(error, kStopText)) << error;
        // The third question says yes; an earlier one may come between two naps.
        EXPECT_LE(std::stoi(Global("naps")), 3);
        // The hook that a case left on the main thread must not run in the next.
        lua_sethook(lua.State(), nullptr, 0, 0);
    }
}

TEST_F(StopCheckTest, HooksThatSetHooksRunAsInPlainLua) {
    // A debugger's hooks set, clear and replace the hooks from inside a hook, under the engine's
    // stop check, then the script goes on past a loop of many calls and returns.
    struct Case {
        const char* name;
        const char* hooks;
    };
    const std::vector<Case> cases = {
        {"a return hook that clears itself", "debug.sethook(function() debug.sethook() end, 'r')"},
        {"a step out",
         "local function line() end "
         "debug.sethook(function(ev) if ev == 'return' then debug.sethook(line, 'l') end end, 'cr')"},
        {"sethook(gethook()) in a return hook",
         "debug.sethook(function() debug.sethook(debug.gethook()) end, 'r')"},
        {"a count hook that sets a call hook",
         "debug.sethook(function() debug.sethook(function() end, 'c', 3) end, '', 5)"},
        {"a line hook that replaces itself at every line",
         "local h h = function() debug.sethook(h, 'l') end debug.sethook(h, 'l')"},
        {"a call hook that hooks a coroutine",
         "local co = coroutine.create(function() while true do coroutine.yield() end end) "
         "debug.sethook(function() debug.sethook(co, function() end, 'crl') coroutine.resume(co) end, 'c')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StopAfter(1 << 30);
        EXPECT_EQ(Run(std::string("after = false ") + c.hooks +
                      " local t = 0 for i = 1, 20000 do t = t + math.abs(-i) end after = t == 200010000 "
                      "debug.sethook()"),
                  "");
        EXPECT_EQ(Global("after"), "true");
        lua_sethook(lua.State(), nullptr, 0, 0);
    }
}

TEST_F(StopCheckTest, AFinishedCoroutinesHookNeverRunsInANewOne) {
    // Watchdogs set in coroutines that have ended, then new coroutines that set no hook: Lua
    // gives a new coroutine the hook of the thread that makes it, here none.
    StopAfter(1 << 30);
    ASSERT_EQ(
        Run("for i = 1, 50 do "
            "  coroutine.wrap(function() debug.sethook(function() error('watchdog ' .. i) end, '', "
            "100) end)() "
            "end "
            "collectgarbage() "
            "failed, first = 0, nil "
            "for i = 1, 200 do "
            "  local ok, message = pcall(coroutine.wrap(function() local n = 0 for j = 1, 20000 do n = n "
            "+ j end end)) "
            "  if not ok then failed = failed + 1 first = first or message end "
            "end"),
        "");
    EXPECT_EQ(Global("failed"), "0") << Global("first");
}

TEST_F(StopCheckTest, ACallThatWaitsIsLookedAtAfterEachOfItsCalls) {
    // One engine call of ten C calls of 100 ms each, the engine's check never saying yes: the
    // look ticks every kLookIntervalMs from kLookDelayMs into the call, so the check is asked
    // after nearly every one of them, however long the machine keeps the alarm's thread waiting
    // for a core now and then.
    lua_register(lua.State(), "wait100", [](lua_State*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0;
    });
    StopAfter(1 << 30);
    ASSERT_EQ(Run("for i = 1, 10 do wait100() end"), "");
    EXPECT_GE(asked, 5);
}

// The voluntary switches of the process's threads but the calling one (the main thread, whose
// id is the process's): how often they were woken.
long OtherThreadsWakes() {
    long wakes = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self) continue;
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) wakes += std::stol(line.substr(24));
    }
    return wakes;
}

TEST_F(StopCheckTest, ShortCallsWakeNoThreadAndSetTheAlarmRarely) {
    ASSERT_EQ(getpid(), static_cast<pid_t>(syscall(SYS_gettid))) << "the test must run on the main thread";
    ASSERT_EQ(Run("function noop(engine) end"), "");
    StopAfter(1 << 30);
    // A frame hook's calls, a few milliseconds apart: no thread is woken for them (a few wakes
    // are left to a machine that holds the test back past half kLookDelayMs now and then).
    const long wakes = OtherThreadsWakes();
    for (int i = 0; i < 100; ++i) {
        ASSERT_FALSE(lua.CallFunction("noop"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LE(OtherThreadsWakes() - wakes, 10);
    // The same calls as fast as the machine makes them: the alarm is set again only when the
    // time it was set for is less than half kLookDelayMs away.
    const int sets = CountedLookAlarm::sets;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i)
        ASSERT_FALSE(lua.CallFunction("noop"));
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_LE(CountedLookAlarm::sets - sets, 2 + took / static_cast<long>(CLua::kLookDelayMs / 2))
        << took << " ms";
}

// The engine's own work in Lua around a call (the name it looks up, the engine object, the
// parameters), where the collector may run a finaliser, stops as the script's code does.
TEST_F(StopCheckTest, AFinaliserThatLoopsWhereTheEngineWorksEndsWithTheStop) {
    lua_register(lua.State(), "request", NoteRequest);
    const int before = StopRequestCount();
    host.engine.stopRequested = [before] { return StopRequestCount() > before; };
    // The garbage is made and let go first; its finalisers note a request to end and loop. The
    // called function allocates nothing, so they run while the engine pushes its arguments.
    ASSERT_EQ(Run("function noop(engine) end collectgarbage('setpause', 100) keep = {} "
                  "for i = 1, 5 do local u = newproxy(true) "
                  "getmetatable(u).__gc = function() request() while true do end end keep[i] = u end"),
              "");
    ASSERT_EQ(Run("keep = nil"), "");
    {
        const CLoopWatch watch("a finaliser that loops while the engine pushes a call's arguments");
        bool stopped = false;
        for (int i = 0; i < 100000 && !stopped; ++i)
            stopped = lua.CallFunction("noop", {{"a", "1"}, {"b", "2"}});
        ASSERT_TRUE(stopped);
        EXPECT_TRUE(EndsWith(lua.ResultText(), kStopText)) << lua.ResultText();
    }
}

TEST_F(StopCheckTest, AStopInsideAnEngineMethodComesUpThroughItAsTheStop) {
    lua_register(lua.State(), "request", NoteRequest);
    // A finaliser that loops inside a method of the engine object (the stack's tables are made
    // there; the method is looked up once, since the lookup allocates too).
    ASSERT_EQ(Run("function points(engine) local get = engine.getScriptStack "
                  "for i = 1, 5 do local u = newproxy(true) "
                  "getmetatable(u).__gc = function() request() while true do end end end "
                  "while true do get(engine) end end"),
              "");
    const int before = StopRequestCount();
    host.engine.stopRequested = [before] { return StopRequestCount() > before; };
    const CLoopWatch watch("a finaliser that loops inside an engine method");
    EXPECT_TRUE(lua.CallFunction("points"));
    EXPECT_TRUE(EndsWith(lua.ResultText(), kStopText)) << lua.ResultText();
}

TEST_F(StopCheckTest, TheCloseCutsAFinaliserThatNeverEndsAndRunsTheOthers) {
    // A state of its own, closed with three finalisers left: the last made runs first, then the
    // one that does not end, then the first made. What ends the looping one: the close's time,
    // or a request to end while it runs; the others still do what they do.
    struct Case {
        const char* name;
        const char* loop;
    };
    const std::vector<Case> cases = {
        {"the close's time", "while true do end"},
        {"the close's time, with a pcall in the loop",
         "while true do pcall(function() while true do end end) end"},
        {"the close's time, around slow calls", "while true do nap() end"},
        {"a request to end", "request() while true do end"},
    };
    static std::vector<std::string> ran;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        CFakeLuaHost closeHost;
        closeHost.engine.debugMode = 1;
        closeHost.engine.debugLevel = 2;
        auto closing = std::make_unique<CLua>(closeHost);
        lua_State* L = closing->State();
        lua_register(L, "ran", [](lua_State* L) {
            ran.emplace_back(luaL_checkstring(L, 1));
            return 0;
        });
        lua_register(L, "nap", [](lua_State*) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return 0;
        });
        lua_register(L, "request", NoteRequest);
        ASSERT_FALSE(
            closing->DoString("first = newproxy(true) getmetatable(first).__gc = function() ran('first') end "
                              "loops = newproxy(true) getmetatable(loops).__gc = function() ran('loops') " +
                              std::string(c.loop) +
                              " end "
                              "last = newproxy(true) getmetatable(last).__gc = function() ran('last') end"))
            << closing->ResultText();
        {
            const CLoopWatch watch(std::string("the close of a state whose finaliser loops: ") + c.name);
            closing.reset();
        }
        EXPECT_EQ(ran, (std::vector<std::string>{"last", "loops", "first"}));
        ASSERT_FALSE(closeHost.console.empty());
        EXPECT_EQ(closeHost.console.back(), "終了時のLuaのファイナライザを打ち切りました\n");
    }
}

// Lua 5.1 as it comes, with none of our patches, in a module of its own.
class PlainLua {
public:
    PlainLua() {
        module = dlopen(LUA_VM_PLAIN_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!module) return;
        auto entry = reinterpret_cast<LuaVmEntryPoint>(dlsym(module, kLuaVmEntryPoint));
        api = entry ? entry() : nullptr;
        vm = api ? api->open() : nullptr;
    }
    ~PlainLua() {
        if (vm) api->close(vm);
        if (module) dlclose(module);
    }
    PlainLua(const PlainLua&) = delete;
    PlainLua& operator=(const PlainLua&) = delete;
    bool Ready() const { return vm != nullptr; }
    // Runs the chunk; its error, or "".
    std::string Run(const std::string& chunk, const char* name) {
        const char* error = api->run(vm, chunk.c_str(), name);
        return error ? error : "";
    }
    std::string Text(const char* name) {
        const char* text = api->text(vm, name);
        return text ? text : "nil";
    }

private:
    void* module = nullptr;
    const LuaVmApi* api = nullptr;
    LuaVm* vm = nullptr;
};

TEST_F(StopCheckTest, TheScriptsHooksSeeTheEventsOfPlainLua) {
    // Every event that the script's hook gets, with its line, against Lua as it comes running the
    // same chunk. Calls of debug.sethook and debug.gethook under a call hook, hooks that change
    // the hooks, tail calls, coroutines and errors are where a hook of the engine's would show.
    PlainLua plain;
    ASSERT_TRUE(plain.Ready()) << dlerror();
    const std::string prelude =
        "local log = {} "
        "local function rec(event, line) log[#log + 1] = event .. (line and ':' .. line or '') end "
        "local function f() return 1 end "
        "local function g(n) if n > 0 then return g(n - 1) end return 0 end\n";
    const std::vector<std::string> bodies = {
        "debug.sethook(rec, 'c') f() debug.gethook() debug.sethook()",
        "debug.sethook(rec, 'r') f() debug.gethook() debug.sethook(rec, 'r') debug.sethook()",
        "debug.sethook(rec, 'cr') f() debug.gethook() debug.sethook(debug.gethook()) f() debug.sethook()",
        "debug.sethook(rec, 'l')\nfor i = 1, 3 do\nlocal x = i\nend\ndebug.sethook()",
        "debug.sethook(rec, '', 7) for i = 1, 100 do local x = i * 2 end debug.sethook()",
        "debug.sethook(rec, 'crl', 5)\ng(5)\ndebug.sethook()",
        "debug.sethook(function(e, l) rec(e, l) debug.sethook(rec, 'l') end, 'r')\nf()\nlocal y = "
        "1\ndebug.sethook()",
        "debug.sethook(function(e, l) rec(e, l) if e == 'return' then debug.sethook(rec, 'l') end end, "
        "'cr')\n"
        "f()\nlocal z = 2\ndebug.sethook()",
        "debug.sethook(function(e) rec(e) debug.sethook(debug.gethook()) end, 'r') f() f() debug.sethook()",
        "debug.sethook(function(e) rec(e) debug.sethook() end, 'r') f() f()",
        "local co = coroutine.create(function() debug.sethook(rec, 'cr') coroutine.yield() local t = {} "
        "end)\n"
        "coroutine.resume(co)\ncoroutine.resume(co)",
        "debug.sethook(rec, 'cr') local co = coroutine.wrap(function() return f() end) co() debug.sethook()",
        "debug.sethook(rec, 'r', 3) pcall(error, 'x') pcall(g, 'x') debug.sethook()",
        "debug.sethook(rec, 'cl', 9) local h, m, c = debug.gethook() debug.sethook() rec(tostring(h == rec) "
        ".. m .. c)",
        "local co = coroutine.create(function()\nlocal a = 1\ncoroutine.yield()\nlocal b = 2\nend)\n"
        "debug.sethook(co, rec, 'lr')\ncoroutine.resume(co)\ncoroutine.resume(co)\nrec(select(2, "
        "debug.gethook(co)))",
        // A hook set from inside a hook, in a coroutine: the coroutine's own hooks change.
        "local co = coroutine.create(function()\n"
        "debug.sethook(function(e, l) rec(e, l) debug.sethook(function(e, l) rec('inner ' .. e, l) end, 'l') "
        "end, 'r')\n"
        "f()\nlocal y = 1\ncoroutine.yield()\nlocal z = 2\ndebug.sethook()\nend)\n"
        "coroutine.resume(co)\nrec('outside')\ncoroutine.resume(co)\nrec(tostring(debug.gethook()))",
    };
    StopAfter(1 << 30);
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        const std::string chunk = prelude + body + "\nresult = table.concat(log, ' ')";
        ASSERT_EQ(plain.Run(chunk, "=hooks"), "");
        const std::string expected = plain.Text("result");
        ASSERT_NE(expected, "") << "the hook saw nothing in plain Lua";
        ASSERT_EQ(Run(chunk), "");
        EXPECT_EQ(Global("result"), expected);
        lua_sethook(lua.State(), nullptr, 0, 0);
    }
}

} // namespace
