#include "lua/Lua.h"

#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/Log.h"
#include "core/StartingProgram.h"
#include "core/TextHelpers.h"
#include "lua/LuaApi.h"
#include "lua/Pluto.h"
#include "luasocket/LuaSocket.h"
#include "script/ScriptBlock.h"

namespace {

constexpr const char* kFunctionNotFound = "指定されたfunctionが見つかりません";

// A Lua error outside any protected call. The binding calls Lua only in protected mode; what
// remains is running out of memory while the state is built, which the engine cannot survive
// in any useful way: it ends the construction with an exception instead of Lua's exit().
int Panic(lua_State* L) {
    const char* text = lua_tostring(L, -1);
    throw std::runtime_error(std::string("Lua: ") + (text ? text : "unprotected error"));
}

// The standard libraries, in the order the state has always opened them.
void OpenStandardLibraries(lua_State* L) {
    static const luaL_Reg libraries[] = {
        {"", luaopen_base},
        {LUA_LOADLIBNAME, luaopen_package},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_IOLIBNAME, luaopen_io},
        {LUA_OSLIBNAME, luaopen_os},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_DBLIBNAME, luaopen_debug},
    };
    for (const luaL_Reg& library : libraries) {
        lua_pushcfunction(L, library.func);
        lua_pushstring(L, library.name);
        lua_call(L, 1, 0);
    }
}

// os.execute and io.popen as the library has them, with the program started as the engine was
// started (core/StartingProgram.h): SIGTERM ends it, whatever the engine's threads block.
// The library's function runs in this one's frame, not through another call, so that its
// errors still name it and the script's line ("bad argument #1 to 'execute'"); an error
// leaves through here as an exception, which puts the thread back.
int StartAsTheEngineStarted(lua_State* L) {
    const auto start = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    const CStartingProgram starting;
    return start(L);
}

void WrapProgramStarts(lua_State* L) {
    static const std::pair<const char*, const char*> starts[] = {
        {LUA_OSLIBNAME, "execute"},
        {LUA_IOLIBNAME, "popen"},
    };
    for (const auto& [library, name] : starts) {
        lua_getglobal(L, library);
        lua_getfield(L, -1, name);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(lua_tocfunction(L, -1)));
        lua_pushcclosure(L, StartAsTheEngineStarted, 1);
        // A file that popen makes takes its way to close from the running function's
        // environment: the wrapper must have the library function's.
        lua_getfenv(L, -2);
        lua_setfenv(L, -2);
        lua_setfield(L, -3, name);
        lua_pop(L, 2);
    }
}

std::string EngineObjectText(CLua&) { return "Engine Object"; }

} // namespace

CLua::CLua() : filterRefs{LUA_NOREF, LUA_NOREF, LUA_NOREF} {}

CLua::CLua(ILuaHost& host) : host(&host), filterRefs{LUA_NOREF, LUA_NOREF, LUA_NOREF} {
    // 1. The standard allocator (with this object as its user data, for the stop check); the
    // collector keeps Lua's default pause and step multiplier.
    state = lua_newstate(Allocate, this);
    if (!state) throw std::runtime_error("Lua: cannot create a state");
    lua_atpanic(state, Panic);
    // 2. The standard libraries; "require" keeps its default search paths.
    OpenStandardLibraries(state);
    WrapProgramStarts(state);
    // 3. and 4. luabind, and the engine object's class with its methods.
    luabind::open(state);
    orvante::lua::LuaClass luaClass("CLua");
    luaClass.def(luabind::constructor<>()).def("__tostring", &EngineObjectText);
    orvante::lua::RegisterScriptControl(luaClass);
    orvante::lua::RegisterSystem(luaClass);
    luabind::module(state)[luaClass];
    // 5. The E-mote player class.
    orvante::lua::RegisterEmotePlayer(state);
    // 6. The persistence library.
    orvante::lua::OpenPluto(state);
    // 7. LuaSocket as the global "socket", taken from the program, never from a shared module.
    orvante::luasocket::Preload(state);
    lua_getglobal(state, "require");
    lua_pushstring(state, "socket");
    if (lua_pcall(state, 1, 1, 0) != 0) {
        TakeError();
        // Nothing the script did: a warning, and scripts see no "socket".
        LogMessage(LOG_WARNING, "Lua: LuaSocket を開けません: " + resultText);
        resultText.clear();
    } else {
        lua_setglobal(state, "socket");
    }
    // 8. Last, once the libraries are in: only the game's own code needs stopping.
    InstallStopCheck();
}

CLua::~CLua() {
    if (!state) return;
    for (Filter filter : {Filter::TAG, Filter::EVENT, Filter::LOG})
        DropFilter(filter);
    CloseState();
}

std::string orvante::lua::ErrorText(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        return std::string(text, length);
    }
    case LUA_TNUMBER: {
        // As Lua writes a number, without making it a string of the state.
        char text[64];
        std::snprintf(text, sizeof text, LUA_NUMBER_FMT, lua_tonumber(L, index));
        return text;
    }
    default:
        // An error value that is not text (a table, say) has no message of its own: its type
        // says what was raised.
        return std::string("(error object is a ") + luaL_typename(L, index) + " value)";
    }
}

void CLua::TakeError() {
    resultText = orvante::lua::ErrorText(state, -1);
    lua_pop(state, 1);
}

bool CLua::DoString(const std::string& text) {
    if (!state) return true;
    // The chunk is named by its own text, so messages quote its first line.
    const char* chunk = text.c_str();
    auto body = [chunk](lua_State* L) {
        if (luaL_loadbuffer(L, chunk, std::strlen(chunk), chunk) != 0) lua_error(L);
        lua_call(L, 0, 0);
    };
    return Protected(body);
}

void CLua::PushEngineObject() { orvante::lua::EngineObject(*this).push(state); }

bool CLua::CallFunction(const std::string& name, const Parameters& parameters) {
    if (!state) return true;
    // "." never occurs inside a Shift_JIS character, but the split follows the engine's
    // encoding like every other split of script text.
    const CharsetKind charset = host ? host->Context().Charset() : UTF_8;
    const std::vector<std::string> pieces = SplitString(name, ".", charset);
    bool found = false;
    auto body = [&](lua_State* L) {
        // Plain lookups: a name that only a metamethod could resolve is not found, and looking
        // it up runs no script code.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        for (const std::string& piece : pieces) {
            if (!lua_istable(L, -1)) break;
            lua_pushlstring(L, piece.data(), piece.size());
            lua_rawget(L, -2);
            lua_remove(L, -2);
        }
        if (!lua_isfunction(L, -1)) return;
        found = true;
        PushEngineObject();
        int arguments = 1;
        if (!parameters.empty()) {
            lua_createtable(L, 0, static_cast<int>(parameters.size()));
            for (const auto& [key, value] : parameters) {
                lua_pushlstring(L, key.data(), key.size());
                lua_pushlstring(L, value.data(), value.size());
                lua_rawset(L, -3);
            }
            ++arguments;
        }
        lua_call(L, arguments, 0);
    };
    if (Protected(body)) return true;
    if (found) return false;
    resultText = host ? host->Context().FromUtf8(kFunctionNotFound) : kFunctionNotFound;
    return true;
}

void CLua::PushFilter(Filter filter) const {
    lua_rawgeti(state, LUA_REGISTRYINDEX, filterRefs[static_cast<int>(filter)]);
}

void CLua::DropFilter(Filter filter) {
    int& ref = filterRefs[static_cast<int>(filter)];
    luaL_unref(state, LUA_REGISTRYINDEX, ref);
    ref = LUA_NOREF;
}

void CLua::SetFilterFromStack(Filter filter) {
    DropFilter(filter);
    filterRefs[static_cast<int>(filter)] = luaL_ref(state, LUA_REGISTRYINDEX);
}

namespace {

void PushParameters(lua_State* L, const CScriptBlock::Params& params) {
    lua_createtable(L, 0, static_cast<int>(params.size()));
    for (const auto& [key, value] : params) {
        lua_pushlstring(L, key.data(), key.size());
        lua_pushlstring(L, value.data(), value.size());
        lua_rawset(L, -3);
    }
}

// A filter's answer. Filters are to return a number; anything else (nil, a boolean, text that
// is no number) lets the tag, event or line through as 0 would.
int FilterResult(lua_State* L) {
    const int result = lua_isnumber(L, -1) ? orvante::lua::ToInt(lua_tonumber(L, -1)) : 0;
    lua_pop(L, 1);
    return result;
}

bool IsSet(lua_State* L) { return lua_toboolean(L, -1) != 0; }

} // namespace

bool CLua::ApplyTagFilter(const CScriptBlock& block, int& result) {
    result = 0;
    if (!state) return false;
    auto body = [&](lua_State* L) {
        PushFilter(Filter::TAG);
        if (!lua_istable(L, -1)) return;
        lua_pushlstring(L, block.name.data(), block.name.size());
        lua_rawget(L, -2);
        if (!lua_isfunction(L, -1)) return;
        PushEngineObject();
        PushParameters(L, block.params);
        lua_call(L, 2, 1);
        result = FilterResult(L);
    };
    return Protected(body);
}

bool CLua::ApplyEventFilter(const CScriptBlock& block, int& result) {
    result = 0;
    if (!state) return false;
    auto body = [&](lua_State* L) {
        PushFilter(Filter::EVENT);
        if (!IsSet(L)) return;
        PushEngineObject();
        lua_pushlstring(L, block.name.data(), block.name.size());
        PushParameters(L, block.params);
        lua_call(L, 3, 1);
        result = FilterResult(L);
    };
    return Protected(body);
}

bool CLua::ApplyLogFilter(const std::string& line, int& result) {
    result = 0;
    if (!state) return false;
    auto body = [&](lua_State* L) {
        PushFilter(Filter::LOG);
        if (!IsSet(L)) return;
        PushEngineObject();
        lua_pushlstring(L, line.data(), line.size());
        lua_call(L, 2, 1);
        result = FilterResult(L);
    };
    if (!Protected(body)) return false;
    // A log filter that fails would fail again on the line that reports it, and on every line
    // after: it goes.
    DropFilter(Filter::LOG);
    return true;
}

void CLua::WriteLog(int level, const std::string& text, bool noPosition) {
    if (!host || host->DebugMode() == 0 || host->DebugLevel() < level) return;
    std::string line(2 * host->CallStack().size(), ' ');
    if (!noPosition) {
        // Level 0 is the engine's function that Lua called; level 1 is the Lua code calling it.
        lua_Debug where{};
        if (state && lua_getstack(state, 1, &where) && lua_getinfo(state, "Sl", &where) &&
            where.source[0] == '@') {
            line += where.source + 1;
            line += "(" + std::to_string(where.currentline) + "): ";
        } else {
            line += "Lua: ";
        }
    }
    line += text;
    line += "\n";
    host->WriteConsole(line);
}

void CLua::ReportScriptError(int level, const char* utf8Text) {
    if (!host) return;
    WriteLog(level, host->Context().FromUtf8(utf8Text));
}
