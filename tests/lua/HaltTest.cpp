// Halts: debug.sethalt, clearhalt, gethalts and getchunknames, the handler "__halt__" that a
// halt calls, and the instructions that everything decoding code must see in place of a HALT.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "LuaStateFixture.h"
// The interpreter's own structures, to look at the instruction a halt replaced.
#include "lfunc.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"

namespace {

// Each function sits on known lines; sethalt is asked for them by number.
const char* const kChunk = "local function cmp(a, b)\n"                                // 1
                           "  if a == b then\n"                                        // 2
                           "    return 1\n"                                            // 3
                           "  end\n"                                                   // 4
                           "  return 0\n"                                              // 5
                           "end\n"                                                     // 6
                           "\n"                                                        // 7
                           "function loop(n)\n"                                        // 8
                           "  local s = 0\n"                                           // 9
                           "  for i = 1, n do\n"                                       // 10
                           "    s = s + i\n"                                           // 11
                           "  end\n"                                                   // 12
                           "  return s\n"                                              // 13
                           "end\n"                                                     // 14
                           "function callsnil()\n"                                     // 15
                           "  nofunc()\n"                                              // 16
                           "end\n"                                                     // 17
                           "function helper() return debug.getinfo(1, 'n').name end\n" // 18
                           "function caller()\n"                                       // 19
                           "  local r = helper()\n"                                    // 20
                           "  return r\n"                                              // 21
                           "end\n"                                                     // 22
                           "compare = cmp\n";                                          // 23

// Loads kChunk as "@halts.lua" and runs it in the constructor, so that loop, callsnil, helper,
// caller and compare exist as globals in every test.
class Halts : public LuaStateFixture {
protected:
    Halts() {
        if (luaL_loadbuffer(L, kChunk, std::char_traits<char>::length(kChunk), "@halts.lua") != 0 ||
            lua_pcall(L, 0, 0, 0) != 0) {
            // A load or run error becomes a test failure carrying the message that Lua left on the
            // stack.
            ADD_FAILURE() << lua_tostring(L, -1);
        }
    }

    // The prototype of a global Lua function.
    Proto* ProtoOf(const char* global) {
        lua_getglobal(L, global);
        // A Lua function's pointer is its Closure, whose l.p is the prototype holding the code and
        // the halt table; the pop leaves the function reachable through the global.
        const auto* closure = static_cast<const Closure*>(lua_topointer(L, -1));
        lua_pop(L, 1);
        return closure->l.p;
    }

    // The 1-based instruction number sethalt returned, or 0 for nil.
    int SetHalt(const std::string& chunk, int line) {
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "sethalt");
        lua_pushstring(L, chunk.c_str());
        lua_pushinteger(L, line);
        // Protected call of debug.sethalt with two arguments; afterwards the stack holds the debug
        // table and one result, hence the pop of two.
        EXPECT_EQ(lua_pcall(L, 2, 1, 0), 0) << lua_tostring(L, -1);
        const int at = lua_isnil(L, -1) ? 0 : static_cast<int>(lua_tointeger(L, -1));
        lua_pop(L, 2);
        return at;
    }

    // Copies the instruction array, so a later comparison sees the code as it was at this moment.
    std::vector<Instruction> Code(const Proto* p) { return {p->code, p->code + p->sizecode}; }

    std::string Dump(const char* global) {
        EXPECT_EQ(Run(std::string("return string.dump(") + global + ")", 1), "");
        size_t length = 0;
        // The dump is taken by length, so NUL bytes inside it are kept.
        const char* bytes = lua_tolstring(L, -1, &length);
        std::string dumped(bytes, length);
        lua_pop(L, 1);
        return dumped;
    }
};

TEST_F(Halts, SethaltPlantsOnTheFirstInstructionOfTheLineOrReturnsNil) {
    struct Case {
        const char* chunk;
        int line;
        const char* function; // where the halt lands; nullptr: nowhere
        OpCode replaced;      // the instruction it replaces
    };
    const std::vector<Case> cases = {
        {"@halts.lua", 7, nullptr, OP_MOVE},   // a blank line
        {"@halts.lua", 500, nullptr, OP_MOVE}, // past the end of the chunk
        {"halts.lua", 11, nullptr, OP_MOVE},   // the name without its "@" is another chunk
        {"@halts.lua", 2, "compare", OP_EQ},   // a conditional jump: on its comparison
        {"@halts.lua", 11, "loop", OP_ADD},    {"@halts.lua", 16, "callsnil", OP_GETGLOBAL},
    };
    // loop's code is captured before each sethalt, to check that a call which plants nothing
    // changes nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.chunk) + ":" + std::to_string(c.line));
        Proto* loop = ProtoOf("loop");
        const std::vector<Instruction> before = Code(loop);
        const int at = SetHalt(c.chunk, c.line);
        // For no halt: the result is 0, loop's code is unchanged, and gethalts is empty.
        if (c.function == nullptr) {
            EXPECT_EQ(at, 0);
            EXPECT_EQ(Code(loop), before);
            ASSERT_EQ(Run("return #debug.gethalts()", 1), "");
            EXPECT_EQ(lua_tointeger(L, -1), 0);
            lua_pop(L, 1);
            continue;
        }
        Proto* p = ProtoOf(c.function);
        ASSERT_GT(at, 0);
        ASSERT_LE(at, p->sizecode);
        // The returned number is 1-based, so at - 1 indexes code; the HALT's Bx operand indexes
        // halts, where the replaced instruction is saved.
        const Instruction halt = p->code[at - 1];
        ASSERT_EQ(GET_OPCODE(halt), OP_HALT);
        ASSERT_EQ(p->sizehalts, 1);
        EXPECT_EQ(GET_OPCODE(p->halts[GETARG_Bx(halt)].saved), c.replaced);
        if (c.replaced == OP_EQ) {
            EXPECT_EQ(GET_OPCODE(p->code[at]), OP_JMP); // the jump it reads stays as it was
        }
        // Asking again reuses the entry.
        EXPECT_EQ(SetHalt(c.chunk, c.line), at);
        EXPECT_EQ(p->sizehalts, 1);
        // gethalts lists one entry per halt, with its chunk name in s and its line in l.
        ASSERT_EQ(Run("local h = debug.gethalts() return #h, h[1].s, h[1].l", 3), "");
        EXPECT_EQ(lua_tointeger(L, -3), 1);
        EXPECT_STREQ(lua_tostring(L, -2), c.chunk);
        EXPECT_EQ(lua_tointeger(L, -1), c.line);
        lua_pop(L, 3);
        // Clearing with an empty name removes every halt before the next case, as the next test
        // shows for any name.
        EXPECT_EQ(Run("debug.clearhalt('')"), "");
    }
}

TEST_F(Halts, ClearhaltOfAnyNameRestoresEveryChunksInstructions) {
    // other is a second chunk; loadstring is given no name, so the chunk is named by its own
    // source text.
    ASSERT_EQ(Run("other = loadstring('local x = 1\\nreturn x + 1')"), "");
    Proto* loop = ProtoOf("loop");
    Proto* other = ProtoOf("other");
    const std::vector<Instruction> loopBefore = Code(loop);
    const std::vector<Instruction> otherBefore = Code(other);
    ASSERT_GT(SetHalt("@halts.lua", 11), 0);
    ASSERT_GT(SetHalt("@halts.lua", 13), 0);
    // The string chunk's name is its whole source, so that text is what sethalt is given.
    ASSERT_GT(SetHalt("local x = 1\nreturn x + 1", 2), 0);
    EXPECT_NE(Code(loop), loopBefore);
    EXPECT_NE(Code(other), otherBefore);
    ASSERT_EQ(Run("return #debug.gethalts()", 1), "");
    EXPECT_EQ(lua_tointeger(L, -1), 3);
    lua_pop(L, 1);

    // The handler counts its calls; after clearing, it never runs, so called stays 0 while loop(4)
    // gives 1+2+3+4 = 10 and other() gives 2.
    ASSERT_EQ(Run("called = 0 __halt__ = function() called = called + 1 end "
                  "debug.clearhalt('no such chunk') "
                  "return #debug.gethalts(), loop(4), other(), called",
                  4),
              "");
    EXPECT_EQ(lua_tointeger(L, -4), 0);
    EXPECT_EQ(lua_tointeger(L, -3), 10);
    EXPECT_EQ(lua_tointeger(L, -2), 2);
    EXPECT_EQ(lua_tointeger(L, -1), 0);
    EXPECT_EQ(Code(loop), loopBefore);
    EXPECT_EQ(Code(other), otherBefore);
    // Clearing also releases the prototype's halt table, leaving the pointer null.
    EXPECT_EQ(loop->halts, nullptr);
}

TEST_F(Halts, GetchunknamesNamesEveryLiveChunk) {
    // getchunknames maps each live chunk's name to true: the test chunk and the kept string chunk
    // are present, a name never loaded is not.
    ASSERT_EQ(Run("keep = loadstring('return 1') "
                  "local n = debug.getchunknames() "
                  "return n['@halts.lua'], n['return 1'], n['@absent.lua']",
                  3),
              "");
    // The value is the boolean true itself, not merely a truthy value.
    EXPECT_EQ(lua_type(L, -3), LUA_TBOOLEAN);
    EXPECT_TRUE(lua_toboolean(L, -3));
    EXPECT_TRUE(lua_toboolean(L, -2));
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(Halts, DumpedCodeIsTheSameWithAndWithoutHalts) {
    // string.dump must write the saved instructions in place of the HALTs, so the dump after
    // halting every line equals the dump taken before.
    for (const char* function : {"compare", "loop", "caller"}) {
        SCOPED_TRACE(function);
        const std::string clean = Dump(function);
        // Lines without code only return nil, so every result is ignored.
        for (int line = 1; line <= 23; ++line) {
            (void)SetHalt("@halts.lua", line);
        }
        // At least one halt has to land in this function for the comparison to test anything.
        ASSERT_GT(ProtoOf(function)->sizehalts, 0);
        EXPECT_EQ(Dump(function), clean);
        EXPECT_EQ(Run("debug.clearhalt('')"), "");
    }
}

TEST_F(Halts, AHaltCallsTheHandlerThenRunsTheReplacedInstruction) {
    ASSERT_GT(SetHalt("@halts.lua", 11), 0);
    // Level 2 of getinfo inside the handler is the halted function, so each record is its current
    // line.
    ASSERT_EQ(Run("lines = {} "
                  "__halt__ = function() lines[#lines + 1] = debug.getinfo(2, 'l').currentline end "
                  "return loop(5), #lines, lines[1], lines[5]",
                  4),
              "");
    EXPECT_EQ(lua_tointeger(L, -4), 15); // the ADD ran on every pass
    EXPECT_EQ(lua_tointeger(L, -3), 5);  // and the handler before it each time
    EXPECT_EQ(lua_tointeger(L, -2), 11);
    EXPECT_EQ(lua_tointeger(L, -1), 11);
}

TEST_F(Halts, AHaltReachedInsideTheHandlerOnlyRunsItsInstruction) {
    // Inside the handler loop(3) passes the same halt, which there runs only its ADD: calls counts
    // the two passes of loop(2), and inner is 1+2+3 = 6.
    ASSERT_GT(SetHalt("@halts.lua", 11), 0);
    ASSERT_EQ(Run("calls = 0 "
                  "__halt__ = function() calls = calls + 1 inner = loop(3) end "
                  "return loop(2), calls, inner",
                  3),
              "");
    // loop(2) still returns 1 + 2 = 3.
    EXPECT_EQ(lua_tointeger(L, -3), 3);
    EXPECT_EQ(lua_tointeger(L, -2), 2);
    EXPECT_EQ(lua_tointeger(L, -1), 6);
}

TEST_F(Halts, HandlerFailuresAreErrorsOfTheHaltedFunctionAndLeaveHooksAsTheyWere) {
    ASSERT_GT(SetHalt("@halts.lua", 11), 0);
    struct Case {
        const char* handler;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"__halt__ = nil", "halts.lua:11: halt handler not found: _G.__halt__"},
        {"__halt__ = 42", "halts.lua:11: halt handler not found: _G.__halt__"},
        {"__halt__ = function() error('stop', 0) end", "stop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        // A count hook is set: the failing handler must leave it in place and working.
        ASSERT_EQ(Run(std::string(c.handler) + " ticks = 0 local function tick() ticks = ticks + 1 end "
                                               "debug.sethook(tick, '', 1) "
                                               "local ok, e = pcall(loop, 3) "
                                               "local hook = debug.gethook() debug.sethook() "
                                               "return ok, e, hook == tick, ticks > 0, #debug.gethalts()",
                      5),
                  "");
        // pcall of loop fails, and the hook read back afterwards is still tick and has counted
        // instructions.
        EXPECT_FALSE(lua_toboolean(L, -5));
        EXPECT_STREQ(lua_tostring(L, -4), c.message);
        EXPECT_TRUE(lua_toboolean(L, -3));
        EXPECT_TRUE(lua_toboolean(L, -2));
        EXPECT_EQ(lua_tointeger(L, -1), 1); // the halt stays planted
        lua_pop(L, 5);
    }
    // With a working handler, the same halt lets loop(3) finish with 6.
    ASSERT_EQ(Run("__halt__ = function() end return loop(3)", 1), "");
    EXPECT_EQ(lua_tointeger(L, -1), 6);
}

TEST_F(Halts, DebugInformationSeesTheReplacedInstructions) {
    ASSERT_GT(SetHalt("@halts.lua", 16), 0); // the GETGLOBAL of the call of nofunc
    // The error still names the global nofunc, which is read from the instruction the halt
    // replaced.
    EXPECT_EQ(Run("__halt__ = function() end callsnil()"),
              "halts.lua:16: attempt to call global 'nofunc' (a nil value)");
    // A halt on the line of a call leaves the called function its name.
    ASSERT_GT(SetHalt("@halts.lua", 20), 0);
    // getinfo with 'n' inside helper still reports the name helper, though its call line holds a
    // halt.
    ASSERT_EQ(Run("return caller()", 1), "");
    EXPECT_STREQ(lua_tostring(L, -1), "helper");
}

TEST_F(Halts, LoadedBytecodeWithAHaltIsRefused) {
    std::string dumped = Dump("loop");
    // Header (12 bytes), source (size_t length, then the text with its NUL), lines defined,
    // upvalue, parameter, vararg and stack counts, the code size, then the first instruction.
    const size_t first = 12 + sizeof(size_t) + std::string("@halts.lua").size() + 1 + 4 + 4 + 4 + 4;
    // The whole four-byte first instruction must lie inside the dump.
    ASSERT_LT(first + 4, dumped.size());
    // The unaltered dump loads, so any refusal below is caused by the one changed byte.
    EXPECT_EQ(luaL_loadbuffer(L, dumped.data(), dumped.size(), "copy"), 0);
    lua_pop(L, 1);
    // The low six bits of the instruction's first byte are its opcode; setting them to OP_HALT
    // must make the loader refuse the code.
    dumped[first] = static_cast<char>((static_cast<unsigned char>(dumped[first]) & ~0x3f) | OP_HALT);
    ASSERT_NE(luaL_loadbuffer(L, dumped.data(), dumped.size(), "copy"), 0);
    // The refusal message contains "bad code".
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("bad code"), std::string::npos) << lua_tostring(L, -1);
}

// A reader of load() runs Lua while the chunk's prototypes are half built: their code and
// line arrays still hold unwritten words, so no halt may go into them until they are complete.
TEST_F(Halts, NoHaltGoesIntoAChunkStillBeingLoaded) {
    // The first load reads source text in three pieces, the second reads the first chunk's
    // bytecode four bytes per call, and both are named "=reading" so each sethalt could target
    // either.
    const std::string chunk =
        "local pieces = {'x = 1\\n', 'y = 2\\n', 'z = 3\\n'}\n"
        "local n = 0\n"
        "local f = assert(load(function()\n"
        "  n = n + 1\n"
        "  during = (during or '') .. tostring(debug.sethalt('=reading', 1)) .. ' '\n"
        "  return pieces[n]\n"
        "end, '=reading'))\n"
        "after = debug.sethalt('=reading', 2)\n"
        "local ok, bin = pcall(string.dump, f)\n"
        "n = 0\n"
        "pieces = {}\n"
        "for i = 1, #bin, 4 do pieces[#pieces + 1] = bin:sub(i, i + 3) end\n"
        "duringBinary = ''\n"
        "local g = assert(load(function()\n"
        "  n = n + 1\n"
        "  duringBinary = duringBinary .. tostring(debug.sethalt('=reading', 3)) .. ' '\n"
        "  return pieces[n]\n"
        "end, '=reading'))\n"
        "f() g()\n"
        "return during, after, duringBinary, z";
    // A no-op __halt__ lets f() run through the halts that were placed in it.
    ASSERT_EQ(Run("function __halt__() end\n" + chunk, 4), "");
    // Four reader calls, three pieces and then the nil that ends the input, each find no complete
    // "=reading" chunk.
    EXPECT_EQ(std::string(lua_tostring(L, -4)), "nil nil nil nil ");
    EXPECT_EQ(lua_tointeger(L, -3), 3) << lua_tostring(L, -3);
    // The first chunk is complete while the second is read, four bytes at a time, from its
    // bytecode: every halt goes into the first.
    const std::string binary = lua_tostring(L, -2);
    EXPECT_GT(binary.size(), 40u);
    // Every reader call while g loads gets 5 from f, the one complete "=reading" chunk.
    EXPECT_EQ(binary.find_first_not_of("5 "), std::string::npos) << binary;
    // z is 3, so f and g both ran to their last line.
    EXPECT_EQ(lua_tointeger(L, -1), 3);
}

// Each call runs under pcall, and the position prefix up to the first ": " is cut before
// comparing.
TEST_F(Halts, BadArgumentsAreErrors) {
    struct Case {
        const char* call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"debug.sethalt()", "bad argument #1 to 'sethalt' (string expected, got no value)"},
        {"debug.sethalt({}, 1)", "bad argument #1 to 'sethalt' (string expected, got table)"},
        {"debug.sethalt('@halts.lua')", "bad argument #2 to 'sethalt' (number expected, got no value)"},
        {"debug.sethalt('@halts.lua', 'x')", "bad argument #2 to 'sethalt' (number expected, got string)"},
        {"debug.clearhalt()", "bad argument #1 to 'clearhalt' (string expected, got no value)"},
        {"debug.clearhalt(nil)", "bad argument #1 to 'clearhalt' (string expected, got nil)"},
    };
    for (const Case& c : cases) {
        const std::string chunk =
            std::string("local ok, e = pcall(function() ") + c.call + " end) return ok, e";
        ASSERT_EQ(Run(chunk, 2), "") << c.call;
        EXPECT_FALSE(lua_toboolean(L, -2)) << c.call;
        const std::string message = lua_tostring(L, -1);
        EXPECT_EQ(message.substr(message.find(": ") + 2), c.message) << c.call;
        lua_pop(L, 2);
    }
    // None of the rejected calls leaves a halt behind.
    EXPECT_EQ(Run("return #debug.gethalts()", 1), "");
    EXPECT_EQ(lua_tointeger(L, -1), 0);
}

} // namespace
