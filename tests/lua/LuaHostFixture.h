#pragma once

// The binding over a fake engine: the tag families' fake (calls and log lines recorded) with
// what the binding needs beyond it, and a CLua built on that.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <lua.hpp>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tags/FakeEngine.h"
#include "lua/LookAlarm.h"
#include "lua/Lua.h"
#include "lua/LuaHost.h"
#include "platform/posix/PosixAlarm.h"

class CFakeLuaHost : public ILuaHost {
public:
    explicit CFakeLuaHost(CharsetKind charset = UTF_8) : engine(charset) {}
    IEngineContext& Context() override { return engine; }
    int32_t DebugMode() const override { return engine.debugMode; }
    int32_t DebugLevel() const override { return engine.debugLevel; }
    void WriteConsole(const std::string& line) override { console.push_back(line); }
    const std::vector<CCaret>& CallStack() const override { return callStack; }
    void SetRunToIndex(int32_t index) override { runToIndex = index; }
    uint32_t NextRandom() override { return random(); }
    void SetHook(LuaHook hook, const std::string& name) override { hooks[static_cast<int>(hook)] = name; }

    CFakeEngine engine;
    std::vector<std::string> console;
    std::vector<CCaret> callStack;
    int32_t runToIndex = 0;
    std::mt19937 random{5489u};
    std::array<std::string, static_cast<int>(LuaHook::COUNT)> hooks;
};

// The program's look alarm (platform/posix), with the times it was set counted.
class CountedLookAlarm : public IAlarm {
public:
    static inline std::atomic<int> sets{0};

    static std::unique_ptr<IAlarm> Create(void (*goesOff)()) {
        auto alarm = std::make_unique<CountedLookAlarm>();
        alarm->inner = CreatePosixAlarm(goesOff);
        if (!alarm->inner) return nullptr;
        return alarm;
    }
    void Set(uint64_t delayMs) override {
        ++sets;
        inner->Set(delayMs);
    }

private:
    std::unique_ptr<IAlarm> inner;
};

class LuaHostFixture : public ::testing::Test {
protected:
    // Debug mode 1 at level 2 unless a test changes it, so log lines are written.
    LuaHostFixture() {
        host.engine.debugMode = 1;
        host.engine.debugLevel = 2;
    }
    // Running Lua keeps time by the program's alarm, installed before the first state runs, and
    // counted here.
    static void SetUpTestSuite() { SetLookAlarmFactory(CountedLookAlarm::Create); }

    // Runs a chunk; "" when it ran, else the error text.
    std::string Run(const std::string& chunk) { return lua.DoString(chunk) ? lua.ResultText() : ""; }
    // The global's value as text ("nil" for nil, "true"/"false" for booleans).
    std::string Global(const char* name) {
        lua_State* L = lua.State();
        lua_getglobal(L, name);
        std::string text = lua_isnil(L, -1)       ? "nil"
                           : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                           : lua_isstring(L, -1)  ? lua_tostring(L, -1)
                                                  : luaL_typename(L, -1);
        lua_pop(L, 1);
        return text;
    }
    // The global string's bytes, NULs included.
    std::string Bytes(const char* name) {
        lua_getglobal(lua.State(), name);
        size_t length = 0;
        const char* text = lua_tolstring(lua.State(), -1, &length);
        std::string bytes = text ? std::string(text, length) : "<not a string>";
        lua_pop(lua.State(), 1);
        return bytes;
    }
    std::vector<std::string> TakeConsole() {
        std::vector<std::string> out;
        out.swap(host.console);
        return out;
    }

    CFakeLuaHost host;
    CLua lua{host};
};
