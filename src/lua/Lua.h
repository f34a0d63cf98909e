#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "lua/LuaHost.h"

struct lua_State;
struct lua_Debug;
class CScriptBlock;

// The engine's one Lua binding: a Lua 5.1 state with the standard libraries (the debug
// library carries the breakpoint functions), luabind, the engine's Lua API as the class
// "CLua", the persistence library "pluto" and LuaSocket as the global "socket".
//
// The engine reaches Lua only through this object: it runs Lua text, calls named functions
// with the engine object (hooks, "calllua"), and passes tags, events and log lines through
// the script's filters. Lua scripts see this same object as the engine object: the first
// argument of every function the engine calls, a "CLua" value whose methods are the API
// (LuaScriptApi.cpp, LuaSystemApi.cpp). No global holds it.
//
// Failures return true and leave the Lua error text in ResultText(); a Lua error never
// escapes, and the state is never reset after one (globals defined before it remain). Every use
// of the state by the engine runs inside a protected call, as the script's own code does: the
// collector may run a finaliser at any allocation, the engine's pushing of a call's arguments
// included, and that finaliser's error (or the stop) then fails the call as the script's own
// error would.
//
// Lua that never returns stays stoppable: in every coroutine, inside the script's own hooks and
// finalisers too, every kInstructionsPerStopCheck units of work, and when a C function returns
// (a sleep, a wait, a native call) after a request to end, or once a call that runs long has
// been ticked by the look alarm (every kLookIntervalMs, from kLookDelayMs into the engine's
// call), the interpreter's stop check (LuaStop.cpp) asks the engine's
// (IEngineContext::StopRequested) and, while a stop is asked for, raises a Lua error where the
// code runs. Inside a hook or a finaliser, such a return makes the count due instead, so the loop
// around the call asks at its next turn. The stop raises again at each loop turn, call and C
// function return after that, so a pcall or a coroutine in the script cannot swallow it: the
// code around them fails in turn, up to the engine's call. The check is no debug hook:
// debug.sethook and debug.gethook are Lua's own.
//
// The state's close runs the finalisers that are left under a bound of its own: once
// kCloseFinalisersMs have passed, or a request to end has come while it runs, each finaliser
// that runs on past kInstructionsPerStopCheck units of work fails with the stop, and the close
// goes on with the next, as Lua's own close goes on past an error. Finalisers that return keep
// what they do.
//
// Main thread only. Not copyable: Lua holds plain pointers to it. (The look alarm's thread,
// core/Alarm.h, touches no state.)
class CLua {
public:
    using Parameters = CParamMap;

    // Builds the state for `host`, which must outlive this object.
    explicit CLua(ILuaHost& host);
    // How often the stop check asks while Lua runs without calling C: a loop's turn counts the
    // instructions it jumps back over, a call of a Lua function one. Rare enough that the
    // questions cost nothing measurable, often enough that a loop ends within a millisecond or
    // so of the request.
    static constexpr int kInstructionsPerStopCheck = 10000;
    // How often it asks when a C function returns while an engine call into Lua runs long: a
    // loop whose time goes to calls of a tenth of a second asks after each, as the tag loop asks
    // before each tag, and the engine's check decides as there how often the window itself is
    // looked at. The first tick comes between half kLookDelayMs and kLookDelayMs into the call:
    // a call that returns sooner costs no thread a wake.
    static constexpr uint64_t kLookIntervalMs = 10;
    static constexpr uint64_t kLookDelayMs = 50;
    // How long the finalisers that the state's close runs may take in all.
    static constexpr uint64_t kCloseFinalisersMs = 1000;
    // An object bound to no engine and no state: what a script gets by calling the class
    // "CLua" itself. Its methods do nothing.
    CLua();
    virtual ~CLua();
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    // Loads and runs one chunk; its chunk name is the text itself, up to the first NUL.
    [[nodiscard]] bool DoString(const std::string& text);
    // Calls the function at the dotted path `name` with the engine object and, when
    // `parameters` is not empty, a table of them (string values). A missing function fails
    // with "指定されたfunctionが見つかりません".
    [[nodiscard]] bool CallFunction(const std::string& name, const Parameters& parameters = {});

    // The filters. `result` is the filter's number rounded to an int, 0 when no filter or no
    // entry applies. The tag filter gets the block's parameters after "$" evaluation; the log
    // filter is dropped when it fails (before this returns true).
    [[nodiscard]] bool ApplyTagFilter(const CScriptBlock& block, int& result);
    [[nodiscard]] bool ApplyEventFilter(const CScriptBlock& block, int& result);
    [[nodiscard]] bool ApplyLogFilter(const std::string& line, int& result);

    // One Lua log line, written only in a debug mode and up to its level: the call depth's
    // indentation, the calling Lua position unless `noPosition` ("file(line): " for a chunk
    // loaded from a file, else "Lua: "), the text. Never passes the log filter.
    void WriteLog(int level, const std::string& text, bool noPosition = false);
    // A message of the API (written in UTF-8 here) in the engine's encoding, with position.
    void ReportScriptError(int level, const char* utf8Text);

    // The text of the last failure, or what "setHttpResponse" set.
    const std::string& ResultText() const { return resultText; }
    // The log level of the last failure's line: 2 when a request to end the game cut the Lua
    // short (the line only informs: the script did nothing wrong), else 1.
    int FailureLevel() const { return stopRaised ? 2 : 1; }
    void SetResultText(std::string text) { resultText = std::move(text); }
    void ClearResultText() { resultText.clear(); }

    // Null for an unbound object.
    ILuaHost* Host() const { return host; }
    lua_State* State() const { return state; }

    // The filters as the API's setters store them (registry references; LUA_NOREF = unset).
    // Each setter takes the value at the top of the stack and pops it.
    enum class Filter { TAG, EVENT, LOG };
    void SetFilterFromStack(Filter filter);
    // Whether the filter holds a value other than nil (false included, which the filter call
    // then treats as unset). Touches no Lua: the engine asks this before every tag, event and
    // log line, and a game without filters must not pay for them.
    bool HasFilter(Filter filter) const { return filterRefs[static_cast<int>(filter)] >= 0; }

private:
    // Pushes the filter's value (nil when unset).
    void PushFilter(Filter filter) const;
    void DropFilter(Filter filter);
    // Pushes the engine object: a luabind value of this object, not owned by Lua.
    void PushEngineObject();
    // Runs `body(state)` as an engine call into Lua: inside a protected call, under the stop
    // check. The stack is as it was afterwards. True on a Lua error (its text in resultText).
    template <class Body> [[nodiscard]] bool Protected(Body& body) {
        return RunProtected([](lua_State* L, void* data) { (*static_cast<Body*>(data))(L); }, &body);
    }
    [[nodiscard]] bool RunProtected(void (*run)(lua_State*, void*), void* data);
    // The error value at the top of the stack into resultText, popped. Converts nothing in Lua:
    // it runs outside the protected call.
    void TakeError();

    // --- the stop check (LuaStop.cpp) ---
    // Counts the engine's calls into Lua that are running, so that the outermost one, when it
    // returns, can put the stop check back to its pace after a stop (EndCall).
    class CallScope {
    public:
        explicit CallScope(CLua& lua) : lua(lua) { lua.BeginCall(); }
        ~CallScope() { lua.EndCall(); }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        CLua& lua;
    };
    // The state's allocator, whose user data is this object: the stop check finds it there.
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    // Sets the interpreter's stop check at its pace.
    void InstallStopCheck();
    void BeginCall();
    void EndCall();
    // Closes the state under the close's bound.
    void CloseState();
    static void StopCheck(lua_State* L, int event);
    [[noreturn]] void RaiseStop(lua_State* L);

    std::string resultText;
    lua_State* state = nullptr;
    ILuaHost* host = nullptr;
    // LUA_NOREF (unset) and LUA_REFNIL (nil) are negative; a held value has a positive ref.
    int filterRefs[3];
    int callDepth = 0;
    // While the state closes: when its finalisers' time is up, the requests to end noted before
    // it began, and the finaliser (by the collector's count) that the last question found
    // running once the time was up.
    bool closing = false;
    uint64_t closeDeadline = 0;
    int closeRequests = 0;
    unsigned int closeFinaliser = 0;
    // The stop check raised its error in the engine's outermost call that runs or ran last.
    bool stopRaised = false;
};
