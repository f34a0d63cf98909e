// The stop check: Lua that loops without end still ends when the game is asked to end.
//
// The engine asks its stop check between tags, and Lua runs inside one tag (a "lua" block, a
// "calllua", a hook or a filter), so a loop in Lua would keep the game from ever asking. Our
// interpreter calls a check of the program's own instead (lua_setstopcheck), which asks the
// engine's: every kInstructionsPerStopCheck units of work, and when a C function returns after
// a call of lua_stopsoon. It is none of the script's debug hooks: debug.sethook and
// debug.gethook are Lua's own, and a game's debugger may set, clear and replace its hooks from
// inside its hooks as in any Lua 5.1. The check runs inside those hooks and inside finalisers
// too, where hooks are off.
//
// A C function that returns after a while (a sleep, a wait on a socket, a slow native call) is
// where a loop around it spends its time, with hardly an instruction between two calls: there
// (outside hooks and finalisers, which the collector may run inside any C function that
// allocates, the engine's own included) the engine is asked once a request to end has been
// noted (core/StopRequest.h: a listener calls lua_stopsoon) and, for the window's close, which
// only the engine's check sees, once the ticker below has ticked since the last question. The
// ticker is a thread that calls lua_stopsoon every kLookIntervalMs while an engine call into
// Lua runs, and waits otherwise: a clock read at every return of a C function would cost a
// game's Lua more than the stop itself.
//
// A stop raised inside a pcall would only end that pcall, and the next one that the loop
// around it makes would catch the next stop again: once it has raised, the check runs at every
// loop turn and call, and at the next return of a C function (the stop calls lua_stopsoon
// again each time), so the code that caught the error fails there in turn, and so on out to the
// engine's call. When that call returns the check goes back to its pace.

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/StopRequest.h"
#include "lua/Lua.h"
// Whether a protected call would catch an error raised here, and the state's owner.
#include "lstate.h"

namespace {

constexpr const char* kStopText = "ゲームの終了が求められたため、Luaの実行を打ち切りました";

// The allocator's user data, as lua_getallocf gives it.
CLua& OwnerOf(lua_State* L) { return *static_cast<CLua*>(G(L)->ud); }

// A request may be noted on any thread (the one that takes the signal, the main thread at the
// window's close), in the middle of a long C call of the Lua that runs.
void StopSoonOnRequest(StopEvent event) {
    if (event == StopEvent::REQUEST) lua_stopsoon();
}

// Calls lua_stopsoon every kLookIntervalMs while an engine call into Lua runs. Process-wide
// (every state reads the one counter) and never destroyed: its thread may still tick as the
// program ends. Enter and Leave on the main thread.
class CLookTicker {
public:
    static CLookTicker& Instance() {
        static CLookTicker* const ticker = new CLookTicker;
        return *ticker;
    }
    // The outermost engine call into Lua begins: ticks from now on, a wake only when the
    // thread waits (it ticks on until a tick finds no call running).
    void Enter() {
        if (calls.fetch_add(1) != 0) return;
        const std::lock_guard<std::mutex> lock(mutex);
        if (waiting) wake.notify_one();
    }
    void Leave() { calls.fetch_sub(1); }

private:
    CLookTicker() {
        try {
            std::thread([this] { Run(); }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: Lua still asks every kInstructionsPerStopCheck units of work
            // and at a request to end, only a loop around slow calls sees the window's close late.
        }
    }
    void Run() {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                waiting = true;
                wake.wait(lock, [this] { return calls.load() > 0; });
                waiting = false;
            }
            do {
                std::this_thread::sleep_for(std::chrono::milliseconds(CLua::kLookIntervalMs));
                lua_stopsoon();
            } while (calls.load() > 0);
        }
    }

    std::atomic<int> calls{0};
    std::mutex mutex;
    std::condition_variable wake;
    bool waiting = false; // under `mutex`
};

} // namespace

void* CLua::Allocate(void*, void* block, size_t, size_t newSize) {
    // As luaL_newstate's allocator.
    if (newSize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, newSize);
}

void CLua::InstallStopCheck() {
    lua_setstopcheck(state, StopCheck, kInstructionsPerStopCheck);
    // Once for the process: the request reaches every state.
    [[maybe_unused]] static const bool full = AddStopListener(StopSoonOnRequest);
}

void CLua::BeginCall() {
    if (callDepth++ != 0) return;
    stopRaised = false;
    CLookTicker::Instance().Enter();
}

void CLua::EndCall() {
    // Only the outermost call: Lua that calls the engine, which calls Lua again, must see the
    // stop at once when the inner call returns with it.
    if (--callDepth != 0) return;
    CLookTicker::Instance().Leave();
    if (stopRaised && state) InstallStopCheck();
}

void CLua::StopCheck(lua_State* L, int) {
    CLua& self = OwnerOf(L);
    // Lua that the engine runs outside its calls (a finaliser that an allocation of its own
    // started) has nobody to stop it for, and an error there could reach no protected call.
    if (self.callDepth == 0 || !self.host) return;
    if (self.host->Context().StopRequested() && L->errorJmp) self.RaiseStop(L);
}

void CLua::RaiseStop(lua_State* L) {
    stopRaised = true;
    lua_setstopcheck(L, StopCheck, 1);
    lua_stopsoon();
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
