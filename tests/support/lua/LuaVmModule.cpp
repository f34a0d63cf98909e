// One Lua interpreter behind the table of LuaVmModule.h. The interpreter is linked in with its
// symbols hidden and this file is compiled with hidden visibility, so the entry point is all
// the module exports and its calls into Lua bind to its own copy.

#include "LuaVmModule.h"

#include <lua.hpp>

#include <string>

struct LuaVm {
    lua_State* state = nullptr;
    std::string error;
};

namespace {

const char* Failure(LuaVm* vm) {
    const char* message = lua_tostring(vm->state, -1);
    vm->error = message ? message : "(error object is not a string)";
    lua_pop(vm->state, 1);
    return vm->error.c_str();
}

LuaVm* Open() {
    auto* vm = new LuaVm;
    vm->state = luaL_newstate();
    if (!vm->state) {
        delete vm;
        return nullptr;
    }
    luaL_openlibs(vm->state);
    return vm;
}

void Close(LuaVm* vm) {
    lua_close(vm->state);
    delete vm;
}

const char* Run(LuaVm* vm, const char* chunk, const char* name) {
    if (luaL_loadbuffer(vm->state, chunk, std::char_traits<char>::length(chunk), name) ||
        lua_pcall(vm->state, 0, 0, 0))
        return Failure(vm);
    return nullptr;
}

const char* Call(LuaVm* vm, const char* function, int argument, double* result) {
    lua_State* L = vm->state;
    lua_getglobal(L, function);
    lua_pushinteger(L, argument);
    if (lua_pcall(L, 1, 1, 0)) return Failure(vm);
    *result = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return nullptr;
}

const char* Text(LuaVm* vm, const char* name) {
    lua_State* L = vm->state;
    lua_getglobal(L, name);
    const char* text = lua_tostring(L, -1);
    vm->error = text ? text : "";
    lua_pop(L, 1);
    return text ? vm->error.c_str() : nullptr;
}

constexpr LuaVmApi kApi{Open, Close, Run, Call, Text};

} // namespace

extern "C" __attribute__((visibility("default"))) const LuaVmApi* orvante_bench_lua_vm() { return &kApi; }
