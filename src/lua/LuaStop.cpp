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
// the engine is asked once a request to end has been noted (core/StopRequest.h: a listener calls
// lua_stopsoon) and, for the window's close, which only the engine's check sees, once the look
// alarm has ticked since the last question. Inside a hook or a finaliser (which the collector
// may run in the middle of any C function that allocates) such a return makes the count due,
// and the loop's next turn asks. The alarm (lua/LookAlarm.h) is set when the engine's outermost
// call into Lua begins, to go off kLookDelayMs later; a call that is still running then is
// ticked every kLookIntervalMs. Setting it wakes no thread, and an alarm already set for more
// than half that delay ahead is left as it is, so a frame hook that runs briefly sixty times a
// second costs neither a wake nor, most frames, a system call. A clock read at every return of
// a C function would cost a game's Lua more than the stop itself.
//
// A stop raised inside a pcall would only end that pcall, and the next one that the loop
// around it makes would catch the next stop again: once it has raised, the check runs at every
// loop turn and call, and at the next return of a C function (the stop calls lua_stopsoon
// again each time), so the code that caught the error fails there in turn, and so on out to the
// engine's call. When that call returns the check goes back to its pace.
//
// The engine's calls into Lua all run inside a protected call (LuaProtected.cpp), so the stop
// raises only there. The close's finalisers, which run once the script is over, have a rule of
// their own: after kCloseFinalisersMs in all, or a request to end that comes while they run,
// each that the check finds running gets one stretch more and is then cut.

#include <lua.hpp>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "core/Clock.h"
#include "core/StopRequest.h"
#include "lua/LookAlarm.h"
#include "lua/Lua.h"
// Whether a protected call would catch an error raised here, and the state's owner.
#include "lstate.h"

namespace {

constexpr const char* kStopText = "ゲームの終了が求められたため、Luaの実行を打ち切りました";
// Said at level 2 once the state's close has cut its finalisers short.
constexpr const char* kCloseCutText = "終了時のLuaのファイナライザを打ち切りました";

// The allocator's user data, as lua_getallocf gives it.
CLua& OwnerOf(lua_State* L) { return *static_cast<CLua*>(G(L)->ud); }

// A request may be noted on any thread (the one that takes the signal, the main thread at the
// window's close), in the middle of a long C call of the Lua that runs.
void StopSoonOnRequest(StopEvent event) {
    if (event == StopEvent::REQUEST) lua_stopsoon();
}

AlarmFactory lookAlarmFactory = nullptr;

// Ticks running Lua that takes long (lua_stopsoon, every kLookIntervalMs from kLookDelayMs into
// the engine's call). Process-wide (every state reads the one counter) and never destroyed: its
// alarm's thread may still go off as the program ends. Enter and Leave on the main thread.
class CLookTicker {
public:
    static CLookTicker& Instance() {
        static CLookTicker* const ticker = new CLookTicker;
        return *ticker;
    }
    // The outermost engine call into Lua begins.
    void Enter() {
        const std::lock_guard<std::mutex> lock(mutex);
        if (calls++ != 0) return;
        if (!alarm) {
            // Made at the first call, so that a program that installs its factory late still
            // gets one; tried once.
            if (triedAlarm || !lookAlarmFactory) return;
            triedAlarm = true;
            alarm = lookAlarmFactory(&GoesOff);
            if (!alarm) return;
        }
        const uint64_t now = GetCoarseTimeMs();
        if (due != 0 && due >= now + CLua::kLookDelayMs / 2) return;
        due = now + CLua::kLookDelayMs;
        alarm->Set(CLua::kLookDelayMs);
    }
    void Leave() {
        const std::lock_guard<std::mutex> lock(mutex);
        --calls;
    }

private:
    CLookTicker() = default;
    // On the alarm's thread: a call that still runs is ticked, and the alarm set again; with
    // none running it rests until the next call sets it.
    static void GoesOff() {
        CLookTicker& self = Instance();
        const std::lock_guard<std::mutex> lock(self.mutex);
        if (self.calls == 0) {
            self.due = 0;
            return;
        }
        lua_stopsoon();
        self.due = GetCoarseTimeMs() + CLua::kLookIntervalMs;
        self.alarm->Set(CLua::kLookIntervalMs);
    }

    std::mutex mutex;
    // Under `mutex`: the engine calls into Lua that run, the alarm, and when it goes off
    // (coarse milliseconds; 0: not set).
    int calls = 0;
    std::unique_ptr<IAlarm> alarm;
    bool triedAlarm = false;
    uint64_t due = 0;
};

} // namespace

void SetLookAlarmFactory(AlarmFactory factory) { lookAlarmFactory = factory; }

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

void CLua::CloseState() {
    closing = true;
    closeDeadline = GetCoarseTimeMs() + kCloseFinalisersMs;
    closeRequests = StopRequestCount();
    closeFinaliser = G(state)->finalisers;
    BeginCall();
    lua_close(state);
    state = nullptr;
    EndCall();
    if (stopRaised) WriteLog(2, host->Context().FromUtf8(kCloseCutText), true);
}

void CLua::StopCheck(lua_State* L, int) {
    CLua& self = OwnerOf(L);
    // Every engine call runs Lua inside a protected call; outside one (the state being built)
    // there is nobody to stop it for, and an error could reach no protected call.
    if (self.callDepth == 0 || !self.host || !L->errorJmp) return;
    if (self.closing) {
        // The script is over: only the close's time, or a request to end while it runs, cuts its
        // finalisers short.
        if (StopRequestCount() == self.closeRequests && GetCoarseTimeMs() < self.closeDeadline) return;
        // Then each finaliser still gets a stretch of its own, so that one that loops keeps none
        // after it from closing what it holds: one that this question finds freshly begun goes
        // on at the check's pace, and is cut at the next question.
        const unsigned int running = G(L)->finalisers;
        if (running != self.closeFinaliser) {
            self.closeFinaliser = running;
            lua_setstopcheck(L, StopCheck, kInstructionsPerStopCheck);
            return;
        }
        self.RaiseStop(L);
    }
    if (self.host->Context().StopRequested()) self.RaiseStop(L);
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
