#include "luasocket/LuaSocket.h"

#include <lua.hpp>

extern "C" int luaopen_socket_core(lua_State* L);

namespace orvante::luasocket {

extern const char kSocketLua[];
extern const unsigned kSocketLuaSize;

namespace {

// require's loader for "socket": runs socket.lua with the module name, as require runs a file.
int OpenSocket(lua_State* L) {
    if (luaL_loadbuffer(L, kSocketLua, kSocketLuaSize, "=socket.lua") != 0) {
        return lua_error(L);
    }
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

} // namespace

void Preload(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_socket_core);
    lua_setfield(L, -2, "socket.core");
    lua_pushcfunction(L, OpenSocket);
    lua_setfield(L, -2, "socket");
    lua_pop(L, 2);
}

} // namespace orvante::luasocket
