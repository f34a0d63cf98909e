// The interpreter as the build links it: Lua 5.1 compiled as C++ behind its C API, luabind on
// top of it, and LuaSocket taken from the program rather than from a shared module.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "LuaStateFixture.h"
#include "luasocket/LuaSocket.h"

namespace {

using LuaState = LuaStateFixture;

TEST_F(LuaState, RunsChunksWithTheStandardLibraries) {
    ASSERT_EQ(Run("local t = {} for i = 1, 10 do t[#t + 1] = i * i end "
                  "return table.concat(t, ','), string.format('%5.2f', math.pi), "
                  "type(io.write), type(os.time), type(debug.getinfo), type(package.loaders)",
                  6),
              "");
    const std::vector<std::string> expected = {
        "1,4,9,16,25,36,49,64,81,100", " 3.14", "function", "function", "function", "table"};
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(lua_tostring(L, i), expected[i - 1]) << "result " << i;
    }
    EXPECT_STREQ(LUA_RELEASE, "Lua 5.1.5");
}

TEST_F(LuaState, ErrorsBecomePcallFailuresWithTheirMessage) {
    struct Case {
        const char* chunk;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"error('boom')", "[string \"error('boom')\"]:1: boom"},
        {"local t = nil; return t.x",
         "[string \"local t = nil; return t.x\"]:1: attempt to index local 't' (a nil value)"},
        {"return 1 +", "[string \"return 1 +\"]:1: unexpected symbol near '<eof>'"},
        {"error({})", "(no text)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.chunk), c.message) << c.chunk;
        EXPECT_EQ(lua_gettop(L), 0) << c.chunk;
    }
    // pcall inside Lua catches the same errors and the state goes on.
    ASSERT_EQ(Run("local ok, e = pcall(error, 'inner', 0) return ok, e", 2), "");
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_STREQ(lua_tostring(L, 2), "inner");
}

// A C function whose frame owns heap memory and an object with a destructor raises an error:
// the error leaves as a C++ exception, so the frame unwinds (the sanitized build's leak check
// sees the memory freed) and a handler inside the function sees it pass.
int destroyed = 0;
int passedThrough = 0;

struct Guard {
    ~Guard() { ++destroyed; }
};

int RaiseFromC(lua_State* L) {
    Guard guard;
    std::vector<std::string> owned(16, std::string(100, 'x'));
    try {
        return luaL_error(L, "raised from C with %d strings", static_cast<int>(owned.size()));
    } catch (...) {
        ++passedThrough;
        throw;
    }
}

TEST_F(LuaState, ErrorsFromCFunctionsUnwindAsCxxExceptions) {
    destroyed = passedThrough = 0;
    lua_register(L, "raise", RaiseFromC);
    EXPECT_EQ(Run("raise()"), "[string \"raise()\"]:1: raised from C with 16 strings");
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(passedThrough, 1);
    ASSERT_EQ(Run("local ok, e = pcall(raise) return ok, e", 2), "");
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_STREQ(lua_tostring(L, 2), "raised from C with 16 strings");
    EXPECT_EQ(destroyed, 2);
}

int Add(int a, int b) { return a + b; }
std::string Greet(const std::string& name) {
    if (name.empty()) {
        throw std::runtime_error("no name");
    }
    return "hello " + name;
}

TEST_F(LuaState, LuabindCallsBoundCxxFunctions) {
    luabind::open(L);
    // C++20 deprecates a bare comma inside [], so the registrations go in parentheses.
    luabind::module(L)[(luabind::def("add", &Add), luabind::def("greet", &Greet))];
    ASSERT_EQ(Run("return add(2, 40), greet('lua')", 2), "");
    EXPECT_EQ(lua_tointeger(L, 1), 42);
    EXPECT_STREQ(lua_tostring(L, 2), "hello lua");
    lua_settop(L, 0);
    // A C++ exception in the bound function and a call that matches no signature are Lua errors.
    EXPECT_EQ(Run("greet('')"), "std::runtime_error: 'no name'");
    EXPECT_NE(Run("add('x')").find("No matching overload found"), std::string::npos);
    // And C++ calls Lua through luabind.
    ASSERT_EQ(Run("function twice(x) return 2 * x end"), "");
    const int twice = luabind::call_function<int>(L, "twice", 21);
    EXPECT_EQ(twice, 42);
}

TEST_F(LuaState, RequireSocketTakesTheLinkedLuaSocket) {
    orvante::luasocket::Preload(L);
    EXPECT_EQ(lua_gettop(L), 0);
    // With no search paths, only package.preload can answer.
    ASSERT_EQ(Run("package.path = '' package.cpath = '' "
                  "local socket = require 'socket' "
                  "return socket._VERSION, type(socket.gettime()), type(socket.connect4), "
                  "package.loaded['socket.core'] == socket",
                  4),
              "");
    EXPECT_STREQ(lua_tostring(L, 1), orvante::luasocket::kVersion);
    EXPECT_STREQ(lua_tostring(L, 2), "number");
    EXPECT_STREQ(lua_tostring(L, 3), "function");
    EXPECT_TRUE(lua_toboolean(L, 4));
}

} // namespace
