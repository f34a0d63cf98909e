#pragma once

// The engine's Lua API as luabind sees it: the registration of the "CLua" class's methods and
// the conversions they share. Only the binding's own files include this (it brings luabind).
//
// Every method is a free function whose first parameter is the engine object and whose one
// further parameter, when it has one, is any Lua value: each method checks the type itself and
// reports a wrong one with its "…の引数が不正です" line (CLua::ReportScriptError, level 1), then
// does nothing more and returns nil. A method called on an object bound to no engine does
// nothing and returns nil. No method raises a Lua error of its own.

#include <lua.hpp>
#include <luabind/luabind.hpp>

#include <cstdint>
#include <string>

#include "lua/Lua.h"
#include "script/ScriptBlock.h"

namespace orvante::lua {

using LuaClass = luabind::class_<CLua>;

// The 24 methods of script control (LuaScriptApi.cpp), in their registration order.
void RegisterScriptControl(LuaClass& luaClass);
// The methods of surfaces, input, touch and the operating system (LuaSystemApi.cpp), which
// follow them.
void RegisterSystem(LuaClass& luaClass);
// The E-mote methods of the engine object (LuaEmote.cpp), registered among the system ones.
luabind::object CreateEmoteLayer(CLua& lua, const luabind::object& request);
luabind::object GetEmoteLayer(CLua& lua, const luabind::object& request);
// The class "IEmotePlayer", once per state.
void RegisterEmotePlayer(lua_State* L);

// A Lua number as an int: the nearest integer, halves to the even neighbour; out-of-range
// values saturate.
int32_t ToInt(double value);

// The Lua type of a value, which every method checks before it converts.
inline bool IsString(const luabind::object& value) { return luabind::type(value) == LUA_TSTRING; }
inline bool IsNumber(const luabind::object& value) { return luabind::type(value) == LUA_TNUMBER; }
inline bool IsTable(const luabind::object& value) { return luabind::type(value) == LUA_TTABLE; }
// A field of a table as it is stored, without metamethods: reading an argument never runs
// script code.
inline luabind::object Field(const luabind::object& table, const char* key) {
    return luabind::rawget(table, key);
}

// A block from Lua: a string is the whole tag name with no parameters; a table has the tag
// name at index 1 and one parameter per other string key (strings as they are, numbers as
// the single-precision value rounded down). The block's line is -1, or minus the calling Lua
// line with that chunk's file in a debug mode. True when the value is neither.
[[nodiscard]] bool MakeScriptBlock(CLua& lua, const luabind::object& value, CScriptBlock& out);
// {command = name, line = line, parameter = {key = value, ...}}, all values strings but line.
luabind::object PushScriptBlock(lua_State* L, const CScriptBlock& block);

// The text of the error value at `index`: a string as it is, a number as Lua writes it, any
// other value by its type ("(error object is a table value)"). Converts nothing in Lua, so it
// never allocates there, which could run the collector.
std::string ErrorText(lua_State* L, int index);

// The engine object as Lua sees it (not owned by Lua).
luabind::object EngineObject(CLua& lua);

} // namespace orvante::lua
