#include "luasocket/LuaSocket.h"

#include <signal.h>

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

// The library ignores SIGPIPE for the whole process as it opens, so that a write to a socket
// closed at the other end fails with EPIPE instead of killing the program. A program that
// answers SIGPIPE itself (the engine catches it with a handler that does nothing, to the same
// effect) keeps its answer: an ignored signal stays ignored in every program started after it,
// however it is started, where a caught one goes back to its default.
int OpenSocketCore(lua_State* L) {
    struct sigaction before {};
    const bool known = sigaction(SIGPIPE, nullptr, &before) == 0;
    const int results = luaopen_socket_core(L);
    const bool caught =
        (before.sa_flags & SA_SIGINFO) != 0 || (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN);
    if (known && caught) sigaction(SIGPIPE, &before, nullptr);
    return results;
}

} // namespace

void Preload(lua_State* L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, OpenSocketCore);
    lua_setfield(L, -2, "socket.core");
    lua_pushcfunction(L, OpenSocket);
    lua_setfield(L, -2, "socket");
    lua_pop(L, 2);
}

} // namespace orvante::luasocket
