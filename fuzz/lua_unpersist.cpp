// Unpersists arbitrary bytes with an empty permanents table in a fresh state that has nothing but
// the persistence library, then once more with a yield function as permanent 1 (so that streams of
// suspended coroutines, written with coroutine.yield as permanent 1, come back whole) (a restore function
// read from the stream runs, and must reach no file or process), a memory cap and an instruction budget
// (restore functions and resumed coroutines may loop or allocate without end). Whatever comes back is
// inspected the way scripts can: each thread among the root and its fields is resumed and its frames walked,
// then the collector traverses what is left, half-built objects of a failed read included.
#include <lua.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "lua/Pluto.h"

namespace {

constexpr size_t kMemoryCap = size_t{64} << 20;

void* Allocate(void* used, void* block, size_t oldSize, size_t newSize) {
    size_t& total = *static_cast<size_t*>(used);
    if (newSize == 0) {
        std::free(block);
        total -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && newSize - oldSize > kMemoryCap - total) return nullptr;
    void* grown = std::realloc(block, newSize);
    if (grown != nullptr) total = total - oldSize + newSize;
    return grown;
}

void Budget(lua_State* L, lua_Debug*) {
    lua_pushliteral(L, "instruction budget spent");
    lua_error(L);
}

void Inspect(lua_State* thread) {
    lua_Debug ar;
    for (int level = 0; lua_getstack(thread, level, &ar) != 0; ++level) {
        lua_getinfo(thread, "nSlu", &ar);
        for (int n = 1; n < 300; ++n) {
            if (lua_getlocal(thread, &ar, n) == nullptr) break;
            lua_pop(thread, 1);
        }
    }
}

void Exercise(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TTHREAD) return;
    lua_State* thread = lua_tothread(L, index);
    for (int i = 0; i < 3; ++i) {
        Inspect(thread);
        const int status = lua_status(thread);
        if (status != LUA_YIELD && !(status == 0 && lua_gettop(thread) > 0)) break;
        if (lua_resume(thread, 0) > LUA_YIELD) break;
        lua_settop(thread, 0);
    }
}

int Yield(lua_State* L) { return lua_yield(L, lua_gettop(L)); }

int Run(lua_State* L) {
    const char* data = static_cast<const char*>(lua_touserdata(L, 1));
    const size_t size = static_cast<size_t>(lua_tointeger(L, 2));
    const bool withYield = lua_toboolean(L, 3);
    lua_settop(L, 0);
    lua_getglobal(L, "pluto");
    lua_getfield(L, -1, "unpersist");
    lua_newtable(L);
    if (withYield) {
        lua_pushcfunction(L, Yield);
        lua_rawseti(L, -2, 1);
    }
    lua_pushlstring(L, data, size);
    lua_call(L, 2, 1);
    Exercise(L, -1);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            Exercise(L, -1);
            lua_pop(L, 1);
        }
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const bool withYield : {false, true}) {
        size_t used = 0;
        lua_State* L = lua_newstate(Allocate, &used);
        if (L == nullptr) return 0;
        orvante::lua::OpenPluto(L);
        lua_sethook(L, Budget, LUA_MASKCOUNT, 200000);
        lua_pushcfunction(L, Run);
        lua_pushlightuserdata(L, const_cast<uint8_t*>(data));
        lua_pushinteger(L, static_cast<lua_Integer>(size));
        lua_pushboolean(L, withYield);
        lua_pcall(L, 3, 0, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_close(L);
    }
    return 0;
}
