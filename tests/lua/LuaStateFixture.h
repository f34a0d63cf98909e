#pragma once

// A fresh interpreter with the standard libraries for each test, and a way to run a chunk.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

class LuaStateFixture : public ::testing::Test {
protected:
    LuaStateFixture() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~LuaStateFixture() override { lua_close(L); }

    // Runs a chunk in protected mode; returns its error text, or "" when it ran.
    std::string Run(const std::string& chunk, int results = 0) {
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, results, 0) != 0) {
            std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no text)";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }

    lua_State* L;
};
