#pragma once

// The Lua library "pluto": persist(permanents, root) turns a graph of Lua values (tables with
// metatables, Lua functions with their prototypes and upvalues, coroutines, userdata, strings,
// numbers, booleans) into one byte string, and unpersist(permanents, data) rebuilds an equivalent
// graph from it. Objects named by the permanents table are written as a reference to their key.
//
// The stream is native little-endian with no header; the format is described in PlutoFormat.h.
// unpersist checks everything it reads: malformed, truncated or hostile data raises a Lua error
// whose message starts with "unpersist: ", never a crash. Functions that it rebuilds pass the
// interpreter's bytecode checker; that checker is what stands between hostile bytecode and the VM
// when such a function runs (a restore function runs during unpersist itself).

struct lua_State;

namespace orvante::lua {

// Registers the global table "pluto" with "persist" and "unpersist".
void OpenPluto(lua_State* L);

} // namespace orvante::lua
