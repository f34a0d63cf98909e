// The methods of surfaces, input, touch and the operating system.

#include "lua/LuaApi.h"

namespace orvante::lua {

void RegisterSystem(LuaClass& luaClass) { (void)luaClass; }

} // namespace orvante::lua
