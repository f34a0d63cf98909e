// The conversions that the API's methods share: numbers to ints, script blocks to and from Lua.

#include <cmath>
#include <cstdio>
#include <limits>
#include <lua.hpp>

#include "lua/LuaApi.h"

namespace orvante::lua {

int32_t ToInt(double value) {
    if (std::isnan(value)) return 0;
    // The default rounding mode rounds halves to the even neighbour.
    const double rounded = std::nearbyint(value);
    if (rounded <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    if (rounded >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(rounded);
}

luabind::object EngineObject(CLua& lua) {
    // A plain pointer: Lua never owns the engine object, which outlives every script.
    return luabind::object(lua.State(), &lua);
}

namespace {

// A number parameter as scripts have always seen it: the single-precision value, rounded down.
std::string NumberParameter(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", std::floor(static_cast<double>(static_cast<float>(value))));
    return text;
}

// Blocks from Lua carry a negative line, so the tag filter never sees them again; in a debug
// mode a block issued from a Lua file names that file and line.
void SetPosition(CLua& lua, CScriptBlock& block) {
    block.line = -1;
    ILuaHost* host = lua.Host();
    if (!host || host->DebugMode() == 0) return;
    lua_Debug where{};
    if (lua_getstack(lua.State(), 1, &where) && lua_getinfo(lua.State(), "Sl", &where) &&
        where.source[0] == '@' && where.currentline > 0) {
        block.file = where.source + 1;
        block.line = -where.currentline;
    }
}

} // namespace

bool MakeScriptBlock(CLua& lua, const luabind::object& value, CScriptBlock& out) {
    out = CScriptBlock();
    switch (luabind::type(value)) {
    case LUA_TSTRING:
        // The whole text is the tag's name: it is not parsed for parameters.
        out.name = luabind::object_cast<std::string>(value);
        break;
    case LUA_TTABLE:
        for (luabind::iterator it(value), end; it != end; ++it) {
            const luabind::object key = it.key();
            const luabind::object field = *it;
            if (luabind::type(key) == LUA_TNUMBER) {
                if (luabind::object_cast<double>(key) == 1.0 && luabind::type(field) == LUA_TSTRING)
                    out.name = luabind::object_cast<std::string>(field);
                continue;
            }
            if (luabind::type(key) != LUA_TSTRING) continue;
            const std::string name = luabind::object_cast<std::string>(key);
            if (luabind::type(field) == LUA_TSTRING)
                out.params[name] = luabind::object_cast<std::string>(field);
            else if (luabind::type(field) == LUA_TNUMBER)
                out.params[name] = NumberParameter(luabind::object_cast<double>(field));
        }
        break;
    default: return true;
    }
    SetPosition(lua, out);
    return false;
}

luabind::object PushScriptBlock(lua_State* L, const CScriptBlock& block) {
    luabind::object table = luabind::newtable(L);
    table["command"] = block.name;
    table["line"] = block.line;
    luabind::object parameters = luabind::newtable(L);
    for (const auto& [key, value] : block.params)
        parameters[key] = value;
    table["parameter"] = parameters;
    return table;
}

} // namespace orvante::lua
