/*
 * Registers persist and unpersist in the global table pluto, and raises the library's errors with
 * a formatted message and no position in front of it.
 */
#include "lua/Pluto.h"

#include <cstdarg>

#include "PlutoFormat.h"

namespace orvante::lua {

namespace pluto {

void Raise(lua_State* L, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    lua_pushvfstring(L, format, arguments);
    va_end(arguments);
    lua_error(L);
    // lua_error never comes back, which is what the [[noreturn]] declaration of Raise promises its
    // callers.
    __builtin_unreachable();
}

} // namespace pluto

void OpenPluto(lua_State* L) {
    static const luaL_Reg functions[] = {
        {"persist", pluto::Persist},
        {"unpersist", pluto::Unpersist},
        {nullptr, nullptr},
    };
    luaL_register(L, "pluto", functions);
    // luaL_register leaves the table on the stack, so popping it leaves the caller's stack as it
    // was.
    lua_pop(L, 1);
}

} // namespace orvante::lua
