#pragma once

// The methods of script control that read or move the interpreter's position: its status and
// waits, the call stack, the caret's queue of inserted blocks, the loaded blocks and the debug
// skip. Registered by RegisterScriptControl (LuaScriptApi.cpp) among the others, under the
// conventions of LuaApi.h.

#include "lua/LuaApi.h"

namespace orvante::lua {

void DebugSkip(CLua& lua, const luabind::object& value);
void EnqueueTag(CLua& lua, const luabind::object& value);
luabind::object GetScriptStatus(CLua& lua);
void SetScriptStatus(CLua& lua, const luabind::object& value);
luabind::object GetScriptWaitReason(CLua& lua);
luabind::object GetScriptStack(CLua& lua);
void SetScriptStack(CLua& lua, const luabind::object& value);
luabind::object GetScriptBlock(CLua& lua, const luabind::object& value);

} // namespace orvante::lua
