// The stop check: Lua that loops without end still ends when the game is asked to end.
//
// The engine asks its stop check between tags, and Lua runs inside one tag (a "lua" block, a
// "calllua", a hook or a filter), so a loop in Lua would keep the game from ever asking. Our
// interpreter calls a check of the program's own instead (lua_setstopcheck), which asks the
// engine's: every kInstructionsPerStopCheck units of work, and, by time, when a C function
// returns. It is none of the script's debug hooks: debug.sethook and debug.gethook are Lua's
// own, and a game's debugger may set, clear and replace its hooks from inside its hooks as in
// any Lua 5.1. The check runs inside those hooks and inside finalisers too, where hooks are off.
//
// A C function that returns after a while (a sleep, a wait on a socket, a slow native call)
// is where a loop around it spends its time, with hardly an instruction between two calls:
// there the engine is asked once kLookIntervalMs have passed since the last question, or at
// once when a request to end has been noted since (core/StopRequest.h), so a window's close
// is seen within its own interval of looking and a signal at the call's return.
//
// A stop raised inside a pcall would only end that pcall, and the next one that the loop
// around it makes would catch the next stop again: once it has raised, the check runs at
// every loop turn, call and C function return, so the code that caught the error fails there
// in turn, and so on out to the engine's call. When that call returns the check goes back to
// its pace.

#include <lua.hpp>

#include <cstdlib>
#include <string>

#include "core/Clock.h"
#include "core/StopRequest.h"
#include "lua/Lua.h"
// Whether a protected call would catch an error raised here, and the state's owner.
#include "lstate.h"

namespace {

constexpr const char* kStopText = "ゲームの終了が求められたため、Luaの実行を打ち切りました";

// The allocator's user data (lua_getallocf, read in place: the check runs at every return of a
// C function).
CLua& OwnerOf(lua_State* L) { return *static_cast<CLua*>(G(L)->ud); }

} // namespace

void* CLua::Allocate(void*, void* block, size_t, size_t newSize) {
    // As luaL_newstate's allocator.
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void CLua::InstallStopCheck() { lua_setstopcheck(state, StopCheck, kInstructionsPerStopCheck); }

void CLua::EndCall() {
    // Only the outermost call: Lua that calls the engine, which calls Lua again, must see the
    // stop at once when the inner call returns with it.
    if (--callDepth == 0 && stopRaised && state) InstallStopCheck();
}

bool CLua::LookDue() {
    const int requests = StopRequestCount();
    const uint64_t now = GetCoarseTimeMs();
    if (requests == requestsSeen && now < nextLookMs) return false;
    requestsSeen = requests;
    nextLookMs = now + kLookIntervalMs;
    return true;
}

void CLua::StopCheck(lua_State* L, int event) {
    CLua& self = OwnerOf(L);
    // Lua that the engine runs outside its calls (a finaliser that an allocation of its own
    // started) has nobody to stop it for, and an error there could reach no protected call.
    if (self.callDepth == 0 || !self.host) return;
    if (event == LUA_STOPRETURN && !self.stopRaised && !self.LookDue()) return;
    if (self.host->Context().StopRequested() && L->errorJmp) self.RaiseStop(L);
}

void CLua::RaiseStop(lua_State* L) {
    stopRaised = true;
    lua_setstopcheck(L, StopCheck, 1);
    // The interpreter calls the check with no room kept above the top for it.
    luaL_checkstack(L, LUA_MINSTACK, "stop");
    // Level 0: the check has no level of its own, the running function is where the stop hit.
    luaL_where(L, 0);
    const std::string text = host->Context().FromUtf8(kStopText);
    lua_pushlstring(L, text.data(), text.size());
    lua_concat(L, 2);
    lua_error(L);
    std::abort(); // lua_error does not return
}
