// The stop hook: Lua that loops without end still ends when the game is asked to end.
//
// The engine asks its stop check between tags, and Lua runs inside one tag (a "lua" block, a
// "calllua", a hook or a filter), so a loop in Lua would keep the game from ever asking. A
// count hook asks instead, every CLua::kInstructionsPerStopCheck instructions.
//
// Lua 5.1 keeps one hook per thread, which debug.sethook would replace. The script's calls of
// debug.sethook still go to the debug library (its checks, its table of hook functions and its
// own hook function, which calls the script's), and the thread's hook then becomes the stop
// hook again, with the script's events added to its mask; the stop hook passes on those
// events to the library's function. The script's count is counted down by the stop hook's own
// counts, which come at least every kInstructionsPerStopCheck instructions whatever count the
// script asked for. debug.gethook answers as though the script's hook were the thread's. The
// halts (debug.sethalt) call a handler of their own and are not concerned.
//
// A stop raised inside a pcall would only end that pcall, and the next one that the loop
// around it makes would catch the next stop again: once it has raised, the hook runs at every
// instruction of the thread (and of the main thread, which a coroutine's error reaches through
// coroutine.resume), so the code that caught the error fails at its next instruction, and so
// on out to the engine's call. When that call returns, or a count comes with no stop asked
// for, the hook goes back to its pace.

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/StopRequest.h"
#include "lua/Lua.h"
// The thread's countdown to its next count event, which changing the hook would reset.
#include "lstate.h"

namespace {

constexpr const char* kStopText = "ゲームの終了が求められたため、Luaの実行を打ち切りました";

// The registry key of the table of the script's hooks: thread -> {mask, count}.
char scriptHooksKey;

int MaskOfEvent(int event) {
    switch (event) {
    case LUA_HOOKCALL: return LUA_MASKCALL;
    case LUA_HOOKRET:
    case LUA_HOOKTAILRET: return LUA_MASKRET;
    case LUA_HOOKLINE: return LUA_MASKLINE;
    case LUA_HOOKCOUNT: return LUA_MASKCOUNT;
    default: return 0;
    }
}

// The thread that a debug library function works on: its first argument when that is a thread.
lua_State* HookedThread(lua_State* L) { return lua_isthread(L, 1) ? lua_tothread(L, 1) : L; }

// A request may be noted on any thread (the one that takes the signal, the main thread at the
// window's close), in the middle of a long C call of the Lua that runs or of a count that has
// thousands of instructions to go: the hook then fires once that call returns.
void HookSoonOnRequest(StopEvent event) {
    if (event == StopEvent::REQUEST) lua_hooksoon();
}

CLua& OwnerOf(lua_State* L) {
    void* owner = nullptr;
    lua_getallocf(L, &owner);
    return *static_cast<CLua*>(owner);
}

} // namespace

void* CLua::Allocate(void*, void* block, size_t, size_t newSize) {
    // As luaL_newstate's allocator.
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void CLua::InstallStopHook() {
    lua_sethook(state, StopHook, LUA_MASKCOUNT, kInstructionsPerStopCheck);
    // Once for the process: the request reaches every state.
    [[maybe_unused]] static const bool full = AddStopListener(HookSoonOnRequest);
    lua_getglobal(state, LUA_DBLIBNAME);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return;
    }
    const struct {
        const char* name;
        lua_CFunction wrapper;
    } wrapped[] = {{"sethook", SetScriptHook}, {"gethook", GetScriptHook}};
    for (const auto& [name, wrapper] : wrapped) {
        lua_getfield(state, -1, name);
        lua_pushcclosure(state, wrapper, 1); // the library's function, which does the work
        lua_setfield(state, -2, name);
    }
    lua_pop(state, 1);
}

void CLua::EndCall() {
    // Only the outermost call: Lua that calls the engine, which calls Lua again, must see the
    // stop at once when the inner call returns with it.
    if (--callDepth == 0 && state && lua_gethook(state) == StopHook) PaceStopHook(state, state);
}

int CLua::StopHookCount(const ScriptHook& hook) {
    // The script's next count event comes at one of the stop hook's, never between two; a
    // script that counts in billions (a profiler, a watchdog) does not slow the stop.
    return (hook.mask & LUA_MASKCOUNT) != 0
               ? static_cast<int>(std::min<int64_t>(hook.left, kInstructionsPerStopCheck))
               : kInstructionsPerStopCheck;
}

void CLua::PaceStopHook(lua_State* thread, const ScriptHook& script) {
    const int mask = script.mask | LUA_MASKCOUNT;
    if (lua_gethookcount(thread) != StopHookCount(script) || lua_gethookmask(thread) != mask)
        lua_sethook(thread, StopHook, mask, StopHookCount(script));
}

void CLua::PaceStopHook(lua_State* L, lua_State* thread) {
    PaceStopHook(thread, libraryHook ? ScriptHookOf(L, thread) : ScriptHook{});
}

bool CLua::CountDown(lua_State* L) {
    ScriptHook script = libraryHook ? ScriptHookOf(L, L) : ScriptHook{};
    bool due = false;
    if ((script.mask & LUA_MASKCOUNT) != 0) {
        // The count that ended now ran from the hook's base count (SetScriptHook makes up for a
        // count it cut short).
        script.left -= lua_gethookcount(L);
        if (script.left <= 0) {
            due = true;
            script.left = script.count;
        }
        SetScriptCountLeft(L, L, script.left);
    }
    PaceStopHook(L, script);
    return due;
}

void CLua::StopHook(lua_State* L, lua_Debug* ar) {
    CLua& self = OwnerOf(L);
    // Any event asks, not only the count: instructions that run inside a hook count down with
    // hooks off, and a count that ends there is lost. A script's line hook may take most of
    // the instructions of a tight loop, and with them every count.
    if (self.host && self.host->Context().StopRequested()) self.RaiseStop(L);
    const bool scriptEvent =
        ar->event == LUA_HOOKCOUNT
            ? self.CountDown(L)
            : self.libraryHook && (self.ScriptHookOf(L, L).mask & MaskOfEvent(ar->event)) != 0;
    if (scriptEvent) self.libraryHook(L, ar);
}

void CLua::RaiseStop(lua_State* L) {
    stopRaised = true;
    for (lua_State* thread : {L, G(L)->mainthread})
        lua_sethook(thread, StopHook, lua_gethookmask(thread) | LUA_MASKCOUNT, 1);
    // A hook runs with hooks off, and an error raised in it leaves them so for the message
    // handler of an xpcall: that handler must stay stoppable as well. The pcall that catches
    // the error sets the flag back as it was.
    L->allowhook = 1;
    // Level 0: a hook has no level of its own, the running function is where the stop hit.
    luaL_where(L, 0);
    const std::string text = host->Context().FromUtf8(kStopText);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
    lua_error(L);
    std::abort(); // lua_error does not return
}

CLua::ScriptHook CLua::ScriptHookOf(lua_State* L, lua_State* thread) {
    ScriptHook hook;
    lua_pushlightuserdata(L, &scriptHooksKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return hook;
    }
    lua_pushlightuserdata(L, thread);
    lua_rawget(L, -2);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, 1);
        lua_rawgeti(L, -2, 2);
        lua_rawgeti(L, -3, 3);
        hook.mask = static_cast<int>(lua_tointeger(L, -3));
        hook.count = static_cast<int>(lua_tointeger(L, -2));
        hook.left = static_cast<int64_t>(lua_tointeger(L, -1));
        lua_pop(L, 3);
    }
    lua_pop(L, 2);
    return hook;
}

void CLua::SetScriptCountLeft(lua_State* L, lua_State* thread, int64_t left) {
    lua_pushlightuserdata(L, &scriptHooksKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, thread);
    lua_rawget(L, -2);
    lua_pushinteger(L, static_cast<lua_Integer>(left));
    lua_rawseti(L, -2, 3);
    lua_pop(L, 2);
}

void CLua::SetScriptHookOf(lua_State* L, lua_State* thread, const ScriptHook& hook) {
    lua_pushlightuserdata(L, &scriptHooksKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, &scriptHooksKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushlightuserdata(L, thread);
    if (hook.mask != 0) {
        lua_createtable(L, 3, 0);
        lua_pushinteger(L, hook.mask);
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, hook.count);
        lua_rawseti(L, -2, 2);
        lua_pushinteger(L, static_cast<lua_Integer>(hook.left));
        lua_rawseti(L, -2, 3);
    } else {
        lua_pushnil(L);
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int CLua::SetScriptHook(lua_State* L) {
    CLua& self = OwnerOf(L);
    lua_State* thread = HookedThread(L);
    // A script that sets its hook again and again must not keep the stop hook from its turn.
    const int left = thread->hookcount;
    const int wasCount = lua_gethookcount(thread);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 0);
    const lua_Hook set = lua_gethook(thread);
    ScriptHook script;
    if (set) {
        self.libraryHook = set;
        script = {lua_gethookmask(thread), lua_gethookcount(thread), lua_gethookcount(thread)};
    }
    // After a stop the hook keeps running at every instruction.
    const int count = wasCount == 1 ? 1 : StopHookCount(script);
    lua_sethook(thread, StopHook, script.mask | LUA_MASKCOUNT, count);
    if (left > 0) thread->hookcount = std::min(left, thread->hookcount);
    // The first count then ends sooner than the base count that it is taken for.
    if ((script.mask & LUA_MASKCOUNT) != 0) script.left += count - thread->hookcount;
    if (self.libraryHook) self.SetScriptHookOf(L, thread, script);
    return 0;
}

int CLua::GetScriptHook(lua_State* L) {
    CLua& self = OwnerOf(L);
    lua_State* thread = HookedThread(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_gethook(thread) != StopHook) { // a thread that some C code hooked: the library's answer
        lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
        return lua_gettop(L);
    }
    // For the library's answer the thread carries the script's hook alone for a moment.
    const int mask = lua_gethookmask(thread);
    const int count = lua_gethookcount(thread);
    const int left = thread->hookcount;
    const ScriptHook script = self.libraryHook ? self.ScriptHookOf(L, thread) : ScriptHook{};
    lua_sethook(thread, script.mask != 0 ? self.libraryHook : nullptr, script.mask, script.count);
    const int failed = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_sethook(thread, StopHook, mask, count);
    thread->hookcount = left;
    if (failed) lua_error(L);
    return lua_gettop(L);
}
