// Debian's LuaSocket, linked into the program against our Lua interpreter. Preload registers
// its modules "socket.core" (the C part) and "socket" (the Lua part, compiled in) in
// package.preload of a state whose package library is open, so `require "socket"` takes
// them from the program and never loads a shared module built for another Lua.
#pragma once

struct lua_State;

namespace orvante::luasocket {

// Leaves the stack as it was. Raises a Lua error (memory) like any API call.
void Preload(lua_State* L);

// The Debian package's upstream version ("3.1.0"), and the version text that the library
// itself puts into socket._VERSION ("LuaSocket 3.0.0": upstream did not raise it for 3.1.0).
extern const char kPackageVersion[];
extern const char kVersion[];

} // namespace orvante::luasocket
