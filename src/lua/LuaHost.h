#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/Caret.h"
#include "context/EngineContext.h"

// What the Lua binding needs of the engine that owns it. The binding (CLua) is the user and
// owns this interface; the engine implements it, tests implement it over a fake engine.
//
// Main thread only, like every Lua call: the binding calls in only while a script, hook or
// filter runs on the engine's frame.

// The hooks that scripts name with "setEventHandler", in the order of their save fields.
enum class LuaHook : int {
    ON_ENTER_FRAME,
    ON_CLICK_WAIT_IN,
    ON_CLICK_WAIT_OUT,
    ON_SAVE,
    ON_LOAD,
    ON_INPUT_EVENT,
    ON_DEBUG_SKIP_OUT,
    COUNT,
};

class ILuaHost {
public:
    virtual ~ILuaHost() = default;

    // The interpreter as the tag families see it: status, caret, scripts, variables, tag
    // execution, stage, input and touch, the text encoding.
    virtual IEngineContext& Context() = 0;

    // The "debug" tag's mode and level: Lua log lines are written only in a debug mode and up
    // to its level.
    virtual int32_t DebugMode() const = 0;
    virtual int32_t DebugLevel() const = 0;
    // One finished log line (line feed included) to the console or the debugger trace; Lua log
    // lines bypass the log filter.
    virtual void WriteConsole(const std::string& line) = 0;
    // The saved call frames, oldest first (the caret itself is Context().Caret()).
    virtual const std::vector<CCaret>& CallStack() const = 0;
    // The block index a debug skip runs to; 0 = none.
    virtual void SetRunToIndex(int32_t index) = 0;
    // The next 32-bit output of the engine's random generator.
    virtual uint32_t NextRandom() = 0;
    // Names the global Lua function (dotted path allowed) of a hook; "" clears it.
    virtual void SetHook(LuaHook hook, const std::string& functionName) = 0;
};
