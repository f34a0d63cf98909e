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
// escapes, and the state is never reset after one (globals defined before it remain).
//
// Lua that never returns stays stoppable: every kInstructionsPerStopCheck instructions, in
// every coroutine, and at the next instruction after a request to end the program (a signal
// that comes while a C function runs: at its return), a count hook asks the engine's stop
// check (IEngineContext::StopRequested) and, while a stop is asked for, raises a Lua error
// where the code runs. It raises again at each of its calls, so a pcall or a coroutine in the
// script cannot swallow the stop: the code around them fails in turn, up to the engine's call.
// The script's own debug.sethook and debug.gethook work as ever on top of it (LuaStop.cpp).
//
// Main thread only. Not copyable: Lua holds plain pointers to it.
class CLua {
public:
    using Parameters = CParamMap;

    // Builds the state for `host`, which must outlive this object.
    explicit CLua(ILuaHost& host);
    // How often the stop hook asks: rare enough that its calls cost nothing measurable, often
    // enough that a loop ends within a millisecond or so of the request.
    static constexpr int kInstructionsPerStopCheck = 10000;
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
    // Calls the filter function below its `arguments` with one result, which goes to
    // `result`; the stack goes back to `top`. True on a Lua error (its text in resultText).
    [[nodiscard]] bool CallFilter(int top, int arguments, int& result);
    // The error value at the top of the stack into resultText, popped.
    void TakeError();

    // --- the stop hook (LuaStop.cpp) ---
    // What a script set with debug.sethook on one thread: its mask (0 = no hook) and count, and
    // the instructions left until its next count event, which the stop hook counts down.
    struct ScriptHook {
        int mask = 0;
        int count = 0;
        // Wider than the count: SetScriptHook adds to a count that may be INT_MAX.
        int64_t left = 0;
    };
    // Counts the engine's calls into Lua that are running, so that the outermost one, when it
    // returns, can put the stop hook back to its pace after a stop (EndCall).
    class CallScope {
    public:
        explicit CallScope(CLua& lua) : lua(lua) {
            if (lua.callDepth++ == 0) lua.stopRaised = false;
        }
        ~CallScope() { lua.EndCall(); }
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

    private:
        CLua& lua;
    };
    // The state's allocator, whose user data is this object: the hook finds it there.
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    // Puts the stop hook on the main thread (coroutines inherit it) and wraps debug.sethook
    // and debug.gethook so that a script's hook runs beside it instead of replacing it. A
    // request to end the program (core/StopRequest.h) makes the hook of the coroutine that
    // runs fire as soon as the C function it calls returns.
    void InstallStopHook();
    void EndCall();
    static void StopHook(lua_State* L, lua_Debug* ar);
    [[noreturn]] void RaiseStop(lua_State* L);
    static int SetScriptHook(lua_State* L);
    static int GetScriptHook(lua_State* L);
    // The thread's hook as the script set it, kept in the registry, and the stop hook's pace
    // on it when no stop is asked for.
    ScriptHook ScriptHookOf(lua_State* L, lua_State* thread);
    void SetScriptHookOf(lua_State* L, lua_State* thread, const ScriptHook& hook);
    void SetScriptCountLeft(lua_State* L, lua_State* thread, int64_t left);
    static int StopHookCount(const ScriptHook& hook);
    // The stop hook on `thread` at its pace, unless it is there already.
    void PaceStopHook(lua_State* L, lua_State* thread);
    static void PaceStopHook(lua_State* thread, const ScriptHook& script);
    // At a count event of the stop hook on `L`: counts down the script's own count and paces
    // the hook; true when the script's count event is due.
    bool CountDown(lua_State* L);

    std::string resultText;
    lua_State* state = nullptr;
    ILuaHost* host = nullptr;
    // LUA_NOREF (unset) and LUA_REFNIL (nil) are negative; a held value has a positive ref.
    int filterRefs[3];
    // The debug library's own hook function, which calls the script's hook; known once a
    // script has set a hook, and only then are the script's hooks looked up.
    void (*libraryHook)(lua_State*, lua_Debug*) = nullptr;
    int callDepth = 0;
    // The stop hook raised its error in the engine's outermost call that runs or ran last.
    bool stopRaised = false;
};
