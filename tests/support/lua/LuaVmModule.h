#pragma once

// What a Lua interpreter module (LuaVmModule.cpp, built once against each interpreter that a
// benchmark or a test compares with the engine's) offers the program that loads it: a table of
// plain C functions, reached through the one exported symbol kLuaVmEntryPoint. Every
// interpreter lives inside its own module, so a program may load several that define the same
// lua_* symbols. A function that
// can fail returns null on success and the error message otherwise; the message belongs to the
// interpreter and stays valid until its next call.

#include <cstddef>

struct LuaVm; // one interpreter state with the standard libraries

struct LuaVmApi {
    LuaVm* (*open)();
    void (*close)(LuaVm* vm);
    // Compiles `chunk` under the chunk name `name` (as debug.sethalt names it) and runs it.
    const char* (*run)(LuaVm* vm, const char* chunk, const char* name);
    // Calls the global function `function` with `argument`; its first result, a number, goes to
    // `result`.
    const char* (*call)(LuaVm* vm, const char* function, int argument, double* result);
    // The global `name` as text: a string or a number; null for anything else.
    const char* (*text)(LuaVm* vm, const char* name);
};

using LuaVmEntryPoint = const LuaVmApi* (*)();
inline constexpr const char* kLuaVmEntryPoint = "orvante_bench_lua_vm";
