// The methods of script control: the engine, the variables, files, filters and hooks.

#include "lua/LuaApi.h"

namespace orvante::lua {

void RegisterScriptControl(LuaClass& luaClass) { (void)luaClass; }

} // namespace orvante::lua
