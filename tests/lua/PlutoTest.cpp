// The persistence library: round trips of tables, functions and coroutines, permanents, the
// "__persist" rules, halts left out of persisted code, and damaged streams refused with an error.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "LuaStateFixture.h"
#include "lua/Pluto.h"
// The interpreter's own structures: opcodes for hand-made code, the collector's threshold.
#include "lopcodes.h"
#include "lstate.h"

namespace {

// Tests the persistence library from a fixture that opens it in a fresh state and binds
// pluto.persist and pluto.unpersist to the globals P and U, so that Lua chunks and C helpers call
// the same two functions. Most round trips are checked inside Lua chunks with assert: each chunk
// persists a value, reads it back and compares structure, identity and behaviour. Persist and
// Unpersist drive the same functions from C with an empty permanents table, and return the raw
// stream bytes or the error text. The Stream builder writes records field by field in native byte
// order, so each damaged-stream case can show which field is wrong. Those cases run a full
// collection after each read, so half-built objects are swept before the next case.
class Pluto : public LuaStateFixture {
protected:
    // The base fixture has already created the state and opened the standard libraries, so pluto
    // is added on top of them. Every chunk below relies on the short global names P and U set
    // here.
    Pluto() {
        orvante::lua::OpenPluto(L);
        EXPECT_EQ(Run("P, U = pluto.persist, pluto.unpersist"), "");
    }

    // Calls unpersist(permanents = {}, data) in protected mode; returns its error text, or "" and
    // leaves the result on the stack.
    std::string Unpersist(const std::string& data) {
        // The stack ends as [U, permanents, data] so that lua_pcall takes both arguments. On
        // success the single result is left for the caller, who must pop it.
        lua_getglobal(L, "U");
        lua_newtable(L);
        lua_pushlstring(L, data.data(), data.size());
        if (lua_pcall(L, 2, 1, 0) != 0) {
            std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no text)";
            lua_pop(L, 1);
            return message;
        }
        return "";
    }

    // persist(permanents = {}, the value on top of the stack), which it pops.
    std::string Persist() {
        // The value to persist sits below the function and the new permanents table.
        // lua_pushvalue(-3) copies it into the argument position, so the stack becomes [value, P,
        // {}, value].
        lua_getglobal(L, "P");
        lua_newtable(L);
        lua_pushvalue(L, -3);
        EXPECT_EQ(lua_pcall(L, 2, 1, 0), 0) << lua_tostring(L, -1);
        size_t length = 0;
        const char* bytes = lua_tolstring(L, -1, &length);
        std::string data(bytes == nullptr ? "" : std::string(bytes, length));
        // Pops both the result string and the original value, which leaves the stack as it was
        // before the value was pushed.
        lua_pop(L, 2);
        return data;
    }

    std::string PersistGlobal(const char* name) {
        lua_getglobal(L, name);
        return Persist();
    }
};

// Hand-made streams.
class Stream {
public:
    // Native byte order and width, with no padding: Int always appends 4 bytes and Byte appends 1.
    Stream& Int(int32_t v) { return Bytes(&v, sizeof v); }
    Stream& Byte(uint8_t v) { return Bytes(&v, sizeof v); }
    // A record starts with a flag. Flag 0 followed by reference 0 is nil, which is why persisting
    // a nil root gives 8 zero bytes.
    Stream& Nil() { return Int(0).Int(0); }
    // Flag 0 with a nonzero number refers back to an object that was already read under that
    // number.
    Stream& Ref(int32_t ref) { return Int(0).Int(ref); }
    // Flag 1 starts a new object: its reference number comes next, then its type tag. The cases
    // below use 9 and 10, which are the interpreter's internal tags for prototypes and upvalues.
    Stream& Head(int32_t ref, int32_t type) { return Int(1).Int(ref).Int(type); }
    Stream& Str(int32_t ref, const std::string& s) {
        // A string body is its length as an Int followed by the raw bytes, with no terminator.
        // "huge string" sends the length without the bytes.
        Head(ref, LUA_TSTRING).Int(static_cast<int32_t>(s.size()));
        return Bytes(s.data(), s.size());
    }
    // A prototype body with the given code and nothing else; its upvalue names left out (nil).
    Stream& ProtoBody(const std::vector<Instruction>& code, uint8_t nups = 0) {
        // Two counts are left at zero so nothing follows them. The third count is the number of
        // instructions ("negative code size" changes it to -1).
        Int(0).Int(0).Int(static_cast<int32_t>(code.size()));
        for (Instruction i : code)
            Bytes(&i, sizeof i);
        // The upvalue count is followed by one nil name for each upvalue.
        Int(nups);
        for (int i = 0; i < nups; ++i)
            Nil();
        Int(0).Nil().Int(0).Int(0).Int(0);
        // The trailing bytes start with the upvalue count again. "upvalue count mismatch" checks
        // it against the closure's own count byte.
        return Byte(nups).Byte(0).Byte(0).Byte(2);
    }
    Stream& Bytes(const void* data, size_t size) {
        out.append(static_cast<const char*>(data), size);
        return *this;
    }
    std::string out;
};

// Returns no values (B = 1), so a prototype whose code is only this instruction is valid and ends
// its call at once.
const Instruction kReturn = CREATE_ABC(OP_RETURN, 0, 1, 0);

TEST_F(Pluto, AnEmptyTableWithANilRootIsTwoZeroInts) {
    lua_pushnil(L);
    // A nil root alone is written as Nil(): two zero Ints, which is 8 bytes.
    EXPECT_EQ(Persist(), std::string(8, '\0'));
    EXPECT_EQ(Run("return U({}, P({}, nil))", 1), "");
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST_F(Pluto, RoundTripsKeepStructure) {
    // Each chunk persists and unpersists, then checks what came back.
    const char* const chunks[] = {
        // scalars, strings with zero bytes, NaN as a value
        "local t = {1, 2.5, -0.25, 1/0, true, false, 'a\\0b', n = 0/0, [2^40] = 'big'} "
        "local u = U({}, P({}, t)) "
        "assert(u[1] == 1 and u[2] == 2.5 and u[3] == -0.25 and u[4] == 1/0 and u[5] == true) "
        "assert(u[6] == false and u[7] == 'a\\0b' and u.n ~= u.n and u[2^40] == 'big')",
        // a table that contains itself, and one reached twice
        "local t = {} t.self = t local shared = {} t.a, t.b = shared, shared "
        "local u = U({}, P({}, t)) "
        "assert(u ~= t and u.self == u and u.a == u.b and u.a ~= shared)",
        // metatables, with a function in them
        "local mt = {__index = function(t, k) return k .. '!' end} "
        "local u = U({}, P({}, setmetatable({a = 1}, mt))) "
        "assert(getmetatable(u) ~= mt and u.a == 1 and u.x == 'x!')",
        // two closures sharing an upvalue still share it, apart from the original
        "local n = 0 local function inc() n = n + 1 return n end local function get() return n end "
        "local r = U({}, P({}, {inc, get})) "
        "r[1]() r[1]() assert(r[2]() == 2 and n == 0 and get() == 0)",
        // a closure with its own environment keeps it
        "local f = setfenv(function() return x end, {x = 5}) "
        "local g = U({}, P({}, f)) assert(g() == 5 and getfenv(g) ~= getfenv(f) and getfenv(g) ~= _G)",
        // recursion through an upvalue, varargs, nested functions
        "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
        "local function sum(...) local s = 0 for _, v in ipairs({...}) do s = s + v end return s end "
        "local r = U({}, P({}, {fib, sum})) assert(r[1](10) == 55 and r[2](1, 2, 3) == 6)",
        // a userdata that allows itself, with its metatable
        "local u = newproxy(true) getmetatable(u).__persist = true getmetatable(u).tag = 'me' "
        "local v = U({}, P({}, u)) assert(type(v) == 'userdata' and v ~= u and getmetatable(v).tag == 'me')",
        // a table written by its restore function
        "local t = setmetatable({v = 7}, {__persist = function(t) local v = t.v "
        "  return function() return {restored = v} end end}) "
        "local u = U({}, P({}, {t, t})) assert(u[1].restored == 7 and u[1] == u[2])",
        // a weak table stays weak
        "local u = U({}, P({}, setmetatable({}, {__mode = 'k'}))) assert(getmetatable(u).__mode == 'k')",
    };
    // Run returns "" only when every assert in the chunk held. SCOPED_TRACE names the chunk that
    // failed.
    for (const char* chunk : chunks) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Run(chunk), "");
    }
}

TEST_F(Pluto, SuspendedCoroutinesResumeWhereTheyStopped) {
    // Worked example for the first chunk: resume(co, 10) yields 10 and resume(co, 1) yields 11.
    // The copy then yields 11 + 5 = 16, and after 100 more the loop ends with 'done', 116. The
    // original, which was left untouched, goes on to 12. The yield C function is a permanent: on
    // persist it maps to 1, and on unpersist key 1 maps back to it.
    const char* const chunks[] = {
        // yielded in a loop, with a local that keeps counting
        "local co = coroutine.create(function(a) local s = a for i = 1, 3 do s = s + coroutine.yield(s) end "
        "  return 'done', s end) "
        "assert(select(2, coroutine.resume(co, 10)) == 10) assert(select(2, coroutine.resume(co, 1)) == 11) "
        "local co2 = U({coroutine.yield}, P({[coroutine.yield] = 1}, co)) "
        "assert(coroutine.status(co2) == 'suspended') "
        "local ok, v = coroutine.resume(co2, 5) assert(ok and v == 16, v) "
        "local ok, a, b = coroutine.resume(co2, 100) assert(ok and a == 'done' and b == 116) "
        "assert(coroutine.status(co2) == 'dead') "
        "assert(select(2, coroutine.resume(co, 1)) == 12)",
        // yielded three calls deep, one of them a tail call
        "local function inner(x) return coroutine.yield(x * 2) end "
        "local function middle(x) local r = inner(x + 1) return r + 1 end "
        "local co = coroutine.create(function(x) local r = middle(x) return r * 10 end) "
        "assert(select(2, coroutine.resume(co, 1)) == 4) "
        "local co2 = U({coroutine.yield}, P({[coroutine.yield] = 1}, co)) "
        "local ok, v = coroutine.resume(co2, 6) assert(ok and v == 70, v)",
        // an upvalue still open in the coroutine stays shared with the closure outside
        "local co = coroutine.create(function() local x = 1 local function get() return x end "
        "  while true do x = x + 1 coroutine.yield(get) end end) "
        "local _, get = coroutine.resume(co) "
        "local r = U({coroutine.yield}, P({[coroutine.yield] = 1}, {co, get})) "
        "assert(r[2]() == 2) coroutine.resume(r[1]) assert(r[2]() == 3) coroutine.resume(r[1]) "
        "assert(r[2]() == 4 and get() == 2)",
        // not started, and finished
        "local co = coroutine.create(function(a, b) return a + b end) "
        "local co2 = U({}, P({}, co)) assert(select(2, coroutine.resume(co2, 2, 3)) == 5) "
        "local co3 = U({}, P({}, co2)) assert(coroutine.status(co3) == 'dead') "
        "assert(not coroutine.resume(co3))",
        // dead by an error: cannot be resumed, but its frames can be inspected
        "local co = coroutine.create(function() local t = nil return t.x end) "
        "assert(not coroutine.resume(co)) "
        "local co2 = U({}, P({}, co)) assert(coroutine.status(co2) == 'dead') "
        "assert(debug.traceback(co2):find('traceback')) assert(not coroutine.resume(co2))",
    };
    for (const char* chunk : chunks) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(Run(chunk), "");
    }
}

// A coroutine persisting itself is still running at that moment, so persist raises and resume
// returns false with the message.
TEST_F(Pluto, ARunningThreadCannotBePersisted) {
    EXPECT_EQ(Run("local co = coroutine.create(function() return P({}, coroutine.running()) end) "
                  "local ok, e = coroutine.resume(co) assert(not ok) return e",
                  1),
              "");
    EXPECT_STREQ(lua_tostring(L, -1), "Can't persist currently running thread");
}

TEST_F(Pluto, PermanentsAndPersistRulesGiveTheirErrors) {
    // Permanents work in opposite directions on the two sides: persist maps the value print to the
    // name 'p', and unpersist maps 'p' back to print, so u.f is the same function, not a copy.
    EXPECT_EQ(Run("local u = U({p = print}, P({[print] = 'p'}, {f = print})) assert(u.f == print)"), "");
    struct Case {
        const char* root;
        const char* error;
    };
    const Case cases[] = {
        {"{f = print}", "Attempt to persist a C function"},
        {"setmetatable({}, {__persist = false})", "Metatable forbade persistence"},
        {"setmetatable({}, {__persist = 5})", "__persist not nil, boolean, or function"},
        {"setmetatable({}, {__persist = function() return 1 end})",
         "__persist function did not return a function"},
        {"newproxy(false)", "Type not literally persistable by default"},
        {"newproxy(true)", "Type not literally persistable by default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        // Each root is persisted under pcall, and select(2, ...) keeps only the error message as
        // the chunk's one result. The message is left on the stack for the check below and popped
        // after it.
        EXPECT_EQ(Run(std::string("return select(2, pcall(P, {}, ") + c.root + "))", 1), "");
        EXPECT_STREQ(lua_tostring(L, -1), c.error);
        lua_pop(L, 1);
    }
    // The argument checks.
    EXPECT_EQ(Run("return select(2, pcall(U, {}, 5))", 1), "");
    EXPECT_STREQ(lua_tostring(L, -1), "string expected, got number");
    EXPECT_EQ(Run("return select(2, pcall(U, {}))", 1), "");
    EXPECT_STREQ(lua_tostring(L, -1), "string expected, got no value");
    EXPECT_EQ(Run("return select(2, pcall(P, nil, 1))", 1), "");
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("table expected"), std::string::npos);
}

TEST_F(Pluto, TwoReferencesToAStringWriteOneBody) {
    const std::string text(40, 'q');
    // Both slots of pair hold the same 40-byte string.
    ASSERT_EQ(Run("s = string.rep('q', 40) pair = {s, s}"), "");
    const std::string data = PersistGlobal("pair");
    EXPECT_NE(data.find(text), std::string::npos);
    // Searching again from one past the first match finds nothing, so the body appears exactly
    // once. The second slot must be a back-reference, as the read-back value at index 2 confirms.
    EXPECT_EQ(data.find(text, data.find(text) + 1), std::string::npos);
    ASSERT_EQ(Unpersist(data), "");
    lua_rawgeti(L, -1, 2);
    EXPECT_EQ(lua_tostring(L, -1), text);
}

TEST_F(Pluto, LightUserdataKeepAllPointerBits) {
    void* const pointer = reinterpret_cast<void*>(static_cast<uintptr_t>(0x123456789abcULL));
    lua_pushlightuserdata(L, pointer);
    const std::string data = Persist();
    // Head is 3 Ints, or 12 bytes, followed by the pointer's full width. On a 64-bit build that is
    // 20 bytes, enough to keep all 48 bits of this pointer.
    EXPECT_EQ(data.size(), 12 + sizeof(void*));
    ASSERT_EQ(Unpersist(data), "");
    EXPECT_EQ(lua_touserdata(L, -1), pointer);
}

TEST_F(Pluto, AFunctionOfTheGlobalsReadsTheReadingStatesGlobals) {
    ASSERT_EQ(Run("marker = 'writer' f = function() return marker end "
                  "g = setfenv(function() return marker end, {marker = 'own'})"),
              "");
    const std::string data = PersistGlobal("f");
    const std::string own = PersistGlobal("g");
    // A second, separate state shows which environment each restored function binds to. It has its
    // own pluto and a different value of marker.
    lua_State* other = luaL_newstate();
    luaL_openlibs(other);
    orvante::lua::OpenPluto(other);
    lua_pushliteral(other, "reader");
    lua_setglobal(other, "marker");
    // f uses the globals table and g has its own table. Read in the other state, f sees 'reader'
    // while g keeps 'own'.
    for (const std::string* stream : {&data, &own}) {
        lua_getglobal(other, "pluto");
        lua_getfield(other, -1, "unpersist");
        lua_newtable(other);
        lua_pushlstring(other, stream->data(), stream->size());
        ASSERT_EQ(lua_pcall(other, 2, 1, 0), 0) << lua_tostring(other, -1);
        // The first pcall leaves the restored function on top and the second calls it, leaving
        // [pluto, result]. That is why two values are popped at the end of each pass.
        ASSERT_EQ(lua_pcall(other, 0, 1, 0), 0) << lua_tostring(other, -1);
        EXPECT_STREQ(lua_tostring(other, -1), stream == &data ? "reader" : "own");
        lua_pop(other, 2);
    }
    lua_close(other);
}

TEST_F(Pluto, PersistedCodeCarriesTheInstructionsAHaltReplaced) {
    const char* chunk = "function f(n)\n"     // 1
                        "  local s = 0\n"     // 2
                        "  for i = 1, n do\n" // 3
                        "    s = s + i\n"     // 4
                        "  end\n"             // 5
                        "  return s\n"        // 6
                        "end\n";
    ASSERT_EQ(luaL_loadbuffer(L, chunk, std::strlen(chunk), "@persisted.lua"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    const std::string clean = PersistGlobal("f");
    ASSERT_EQ(Run("return debug.sethalt('@persisted.lua', 4)", 1), "");
    ASSERT_TRUE(lua_isnumber(L, -1));
    lua_pop(L, 1);
    const std::string halted = PersistGlobal("f");
    // The stream taken with the halt set is byte for byte the same as the one without, so
    // persisting writes the instruction the halt covers, not the halt itself.
    EXPECT_EQ(halted, clean);
    // The copy runs, and has no halt of its own: only the original calls the handler.
    ASSERT_EQ(Unpersist(halted), "");
    lua_setglobal(L, "g");
    // __halt__ is the handler the halts call in this chunk. g runs first, so calls is read before
    // f runs.
    ASSERT_EQ(Run("calls = 0 __halt__ = function() calls = calls + 1 end "
                  "local a = g(4) local b = calls local c = f(4) return a, b, c, calls, #debug.gethalts()",
                  5),
              "");
    EXPECT_EQ(lua_tointeger(L, -5), 10);
    EXPECT_EQ(lua_tointeger(L, -4), 0);
    EXPECT_EQ(lua_tointeger(L, -3), 10);
    EXPECT_EQ(lua_tointeger(L, -2), 4);
    EXPECT_EQ(lua_tointeger(L, -1), 1);
    lua_pop(L, 5);
    // Once read, the copy takes halts like any function (the newest prototype of the chunk).
    ASSERT_EQ(Run("debug.clearhalt('') calls = 0 assert(debug.sethalt('@persisted.lua', 4)) "
                  "return g(3), calls",
                  2),
              "");
    EXPECT_EQ(lua_tointeger(L, -2), 6);
    EXPECT_EQ(lua_tointeger(L, -1), 3);
}

TEST_F(Pluto, TheCollectorIsStoppedWhileReadingAndRunsAfterwards) {
    // A restore function (a C function, given as a permanent) sees the collector stopped.
    lua_pushcfunction(L, [](lua_State* S) {
        // lua_gc(LUA_GCSTOP) works by setting the threshold to MAX_LUMEM, so equality here means
        // the collector is stopped while this restore function runs.
        lua_pushboolean(S, G(S)->GCthreshold == MAX_LUMEM);
        lua_setglobal(S, "stopped");
        lua_newtable(S);
        return 1;
    });
    lua_setglobal(L, "probe");
    // The table's __persist returns probe, a C function allowed only because it is a permanent. On
    // reading, probe is called as the restore function and records whether the collector was
    // stopped.
    ASSERT_EQ(
        Run("data = P({[probe] = 'probe'}, setmetatable({}, {__persist = function() return probe end})) "
            "U({probe = probe}, data) "
            "assert(stopped == true)"),
        "");
    EXPECT_NE(G(L)->GCthreshold, MAX_LUMEM);
    // A failing read restarts it too; one stopped by the script stays stopped.
    EXPECT_NE(Unpersist(std::string(3, '\0')), "");
    EXPECT_NE(G(L)->GCthreshold, MAX_LUMEM);
    // Stopped by the host before the read, the collector stays stopped after it: the reader
    // restores the earlier state rather than always restarting.
    lua_gc(L, LUA_GCSTOP, 0);
    ASSERT_EQ(Run("U({probe = probe}, data)"), "");
    EXPECT_EQ(G(L)->GCthreshold, MAX_LUMEM);
}

TEST_F(Pluto, DeepGraphsAreRefusedOnBothSides) {
    // A 300-level list round trips with its full length. The 5000-level list below is refused when
    // writing, with a message instead of exhausting the C stack.
    EXPECT_EQ(
        Run("local l = nil for i = 1, 300 do l = {next = l} end "
            "local u = U({}, P({}, l)) local n = 0 while u do n = n + 1 u = u.next end assert(n == 300)"),
        "");
    EXPECT_EQ(Run("local l = nil for i = 1, 5000 do l = {next = l} end return select(2, pcall(P, {}, l))", 1),
              "");
    EXPECT_STREQ(lua_tostring(L, -1), "Object graph nested too deeply to persist");
}

// A graph with one of everything, for the damaged-stream tests.
const char* const kRichGraph =
    "local n = 0 local function inc() n = n + 1 return n end "
    "local co = coroutine.create(function(a) local x = a while true do x = x + coroutine.yield(x) end end) "
    "coroutine.resume(co, 1) coroutine.resume(co, 2) "
    "local t = {1, 'two', 3.5, true, inc = inc, co = co, nested = {deep = {}}} t.self = t "
    "setmetatable(t, {__index = function() return n end}) "
    "rich = P({[coroutine.yield] = 1}, t)";

TEST_F(Pluto, EveryTruncationOfAStreamIsAnError) {
    ASSERT_EQ(Run(kRichGraph), "");
    lua_getglobal(L, "rich");
    // lua_objlen gives the full byte length, so any zero bytes inside the stream are kept.
    const std::string data(lua_tostring(L, -1), lua_objlen(L, -1));
    lua_pop(L, 1);
    ASSERT_GT(data.size(), 500u);
    // Every proper prefix, from empty up to one byte short, must fail with an error that starts
    // with "unpersist: ". rfind(prefix, 0) == 0 is a prefix test.
    for (size_t length = 0; length < data.size(); ++length) {
        const std::string error = Unpersist(data.substr(0, length));
        ASSERT_EQ(error.rfind("unpersist: ", 0), 0u) << length << ": " << error;
        // A failed read leaves partly built objects reachable only by the collector. Collecting
        // each time makes the collector walk them.
        lua_gc(L, LUA_GCCOLLECT, 0); // the half-built objects are the collector's now
    }
    // Any one byte changed gives an object or an error, and a coroutine that comes back can be
    // resumed and inspected (within an instruction budget: a changed jump may loop).
    ASSERT_EQ(Run("function exercise(r) "
                  "  local co = type(r) == 'table' and rawget(r, 'co') "
                  "  if type(co) ~= 'thread' then return end "
                  "  for i = 1, 3 do debug.traceback(co) if not coroutine.resume(co, 1) then break end end "
                  "end "
                  "debug.sethook(function() error('budget') end, '', 100000)"),
              "");
    for (size_t at = 0; at < data.size(); ++at) {
        std::string changed = data;
        // XOR with 0x5a always changes the byte, because the mask is nonzero.
        changed[at] = static_cast<char>(changed[at] ^ 0x5a);
        // Builds the permanents {[1] = coroutine.yield} on the C side, matching the table the rich
        // graph was persisted with, then calls U under pcall.
        lua_getglobal(L, "U");
        lua_newtable(L);
        lua_pushinteger(L, 1);
        lua_getglobal(L, "coroutine");
        lua_getfield(L, -1, "yield");
        lua_remove(L, -2);
        lua_settable(L, -3);
        lua_pushlstring(L, changed.data(), changed.size());
        const int status = lua_pcall(L, 2, 1, 0);
        // A changed byte must give either an object or an ordinary runtime error, never a memory
        // or error-handler failure.
        ASSERT_TRUE(status == 0 || status == LUA_ERRRUN) << at;
        lua_getglobal(L, "exercise");
        // The function goes beneath the result (the object or the error text) so that exercise
        // receives it as its argument. Its own status is ignored, because the hook may end it with
        // 'budget'.
        lua_insert(L, -2);
        lua_pcall(L, 1, 0, 0);
        lua_settop(L, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
}

TEST_F(Pluto, HandMadeBadStreamsAreErrors) {
    const int32_t kThread = LUA_TTHREAD;
    // A thread with nothing but its own frame: stack [nil, nil], then the frame and state fields
    // given, then its open upvalues.
    auto thread = [&](int32_t values, std::vector<int32_t> frame, int status, int32_t base, int32_t top,
                      int32_t errfunc) {
        Stream s;
        s.Head(1, kThread).Int(values);
        // Writes at most two nil slots, even when values is larger.
        for (int32_t i = 0; i < values && i < 2; ++i)
            s.Nil();
        s.Int(1);
        for (int32_t v : frame)
            s.Int(v);
        // The status byte is followed by base, top and the error-handler slot. After that the
        // caller appends the open upvalues and the nil that ends them.
        s.Byte(static_cast<uint8_t>(status)).Int(base).Int(top).Int(errfunc);
        return s;
    };
    // The frame most cases use unchanged. "own frame moved" and "frame top below base" alter
    // single fields of it.
    const std::vector<int32_t> ownFrame = {1, 0, 21, 0, 0};
    std::string deep;
    // Worked numbers: pass i writes table 2i - 1 with flag 0 and a nil metatable, then key "a" as
    // string 2i, and leaves the next table as that key's value. Tables 1, 3, 5, and so on
    // therefore nest 1100 deep and are never closed, which exceeds the reader's depth limit.
    for (int32_t i = 1; i <= 1100; ++i)
        deep += Stream().Head(2 * i - 1, LUA_TTABLE).Int(0).Nil().Str(2 * i, "a").out;

    struct Case {
        const char* name;
        std::string data;
        const char* error;
    };
    // Reference numbers must rise by one from 1 in the order objects are first written, which is
    // why a first record numbered 2 is rejected. After a table's flag (0 literal, 1 restore
    // function) comes its metatable, and then key-value pairs ended by a nil key.
    const std::vector<Case> cases = {
        {"empty", "", "unpersist: data truncated"},
        {"bad first", Stream().Int(2).Int(1).out, "unpersist: bad record"},
        {"unknown reference", Stream().Ref(5).out, "unpersist: bad reference number"},
        {"negative reference", Stream().Ref(-1).out, "unpersist: bad reference number"},
        {"number out of order", Stream().Head(2, LUA_TBOOLEAN).Int(1).out, "unpersist: bad reference number"},
        {"unknown type", Stream().Head(1, 77).out, "unpersist: bad type"},
        {"nil with a body", Stream().Head(1, LUA_TNIL).out, "unpersist: bad type"},
        {"prototype as a value", Stream().Head(1, 9).ProtoBody({kReturn}).out, "unpersist: bad type"},
        {"upvalue as a value", Stream().Head(1, 10).Nil().out, "unpersist: bad type"},
        {"bad boolean", Stream().Head(1, LUA_TBOOLEAN).Int(2).out, "unpersist: bad boolean"},
        {"huge string", Stream().Head(1, LUA_TSTRING).Int(0x7fffffff).out, "unpersist: data truncated"},
        {"bad flag", Stream().Head(1, LUA_TTABLE).Int(3).out, "unpersist: bad persistence flag"},
        {"nil table key", Stream().Head(1, LUA_TTABLE).Int(0).Nil().Head(2, LUA_TTABLE).Int(1).Nil().out,
         "unpersist: restore function expected"},
        {"string metatable", Stream().Head(1, LUA_TTABLE).Int(0).Str(2, "mt").out,
         "unpersist: bad metatable"},
        {"trailing bytes", Stream().Head(1, LUA_TBOOLEAN).Int(1).Int(0).out,
         "unpersist: data after the root object"},
        {"too deep", deep, "unpersist: object nested too deeply"},
        {"huge constant count", Stream().Head(1, LUA_TFUNCTION).Byte(0).Head(2, 9).Int(0x7fffffff).out,
         "unpersist: bad count"},
        {"negative code size", Stream().Head(1, LUA_TFUNCTION).Byte(0).Head(2, 9).Int(0).Int(0).Int(-1).out,
         "unpersist: bad count"},
        {"no code", Stream().Head(1, LUA_TFUNCTION).Byte(0).Head(2, 9).ProtoBody({}).Nil().out,
         "unpersist: bad bytecode"},
        {"halt in code",
         Stream()
             .Head(1, LUA_TFUNCTION)
             .Byte(0)
             .Head(2, 9)
             .ProtoBody({CREATE_ABx(OP_HALT, 0, 0), kReturn})
             .Nil()
             .out,
         "unpersist: bad bytecode"},
        {"jump out of the code",
         Stream()
             .Head(1, LUA_TFUNCTION)
             .Byte(0)
             .Head(2, 9)
             .ProtoBody({CREATE_ABx(OP_JMP, 0, MAXARG_sBx + 100), kReturn})
             .Nil()
             .out,
         "unpersist: bad bytecode"},
        {"register past the frame",
         Stream()
             .Head(1, LUA_TFUNCTION)
             .Byte(0)
             .Head(2, 9)
             .ProtoBody({CREATE_ABC(OP_MOVE, 200, 0, 0), kReturn})
             .Nil()
             .out,
         "unpersist: bad bytecode"},
        {"upvalue count mismatch",
         Stream().Head(1, LUA_TFUNCTION).Byte(1).Head(2, 9).ProtoBody({kReturn}).out,
         "unpersist: upvalue count does not match the prototype"},
        {"table as a prototype",
         Stream().Head(1, LUA_TTABLE).Int(0).Nil().Str(2, "f").Head(3, LUA_TFUNCTION).Byte(0).Ref(1).out,
         "unpersist: reference to a prototype expected"},
        {"prototype as a value by reference",
         Stream()
             .Head(1, LUA_TTABLE)
             .Int(0)
             .Nil()
             .Head(2, LUA_TFUNCTION)
             .Byte(0)
             .Head(3, 9)
             .ProtoBody({kReturn})
             .Nil()
             .Ref(3)
             .out,
         "unpersist: reference to a value expected"},
        {"prototype of its own", Stream().Head(1, LUA_TFUNCTION).Byte(0).Head(2, 9).Int(0).Int(1).Ref(2).out,
         "unpersist: reference to a prototype expected"},
        {"number environment",
         Stream()
             .Head(1, LUA_TFUNCTION)
             .Byte(0)
             .Head(2, 9)
             .ProtoBody({kReturn})
             .Head(3, LUA_TNUMBER)
             .Bytes("\0\0\0\0\0\0\0\0", 8)
             .out,
         "unpersist: bad function environment"},
        {"no frames", Stream().Head(1, kThread).Int(1).Nil().Int(0).out, "unpersist: bad call frame"},
        {"huge frame count", Stream().Head(1, kThread).Int(1).Nil().Int(0x7fffffff).out,
         "unpersist: bad count"},
        {"empty stack", Stream().Head(1, kThread).Int(0).out, "unpersist: bad thread stack"},
        {"own frame moved", thread(2, {2, 1, 21, 0, 0}, 0, 1, 2, 0).Nil().out, "unpersist: bad call frame"},
        {"frame top below base", thread(2, {1, 0, 0, 0, 0}, 0, 1, 2, 0).Nil().out,
         "unpersist: bad call frame"},
        {"top past the values", thread(2, ownFrame, 0, 1, 7, 0).Nil().out, "unpersist: bad thread stack"},
        {"base past the top", thread(2, ownFrame, 0, 2, 2, 0).Nil().out, "unpersist: bad thread stack"},
        {"unknown status", thread(2, ownFrame, 9, 1, 2, 0).Nil().out, "unpersist: bad thread status"},
        {"yield without frames", thread(2, ownFrame, LUA_YIELD, 1, 2, 0).Nil().out,
         "unpersist: bad suspended thread"},
        {"error handler outside", thread(2, ownFrame, 0, 1, 2, 40).Nil().out, "unpersist: bad thread stack"},
        {"open upvalue outside", thread(2, ownFrame, 0, 1, 2, 0).Head(2, 10).Nil().Int(50).Nil().out,
         "unpersist: bad open upvalue"},
        {"upvalue opened twice",
         thread(2, ownFrame, 0, 1, 2, 0).Head(2, 10).Nil().Int(1).Ref(2).Int(0).Nil().out,
         "unpersist: bad open upvalue"},
        {"frame on a number",
         Stream()
             .Head(1, kThread)
             .Int(3)
             .Nil()
             .Nil()
             .Head(2, LUA_TNUMBER)
             .Bytes("\0\0\0\0\0\0\0\0", 8)
             .Int(2)
             .Int(1)
             .Int(0)
             .Int(21)
             .Int(0)
             .Int(0)
             .Int(3)
             .Int(2)
             .Int(3)
             .Int(0)
             .Int(0)
             .Byte(0)
             .Int(3)
             .Int(3)
             .Int(0)
             .Nil()
             .out,
         "unpersist: bad call frame"},
    };
    // Each stream must fail with exactly its own message, not merely fail. A collection follows,
    // so objects left from a rejected read are swept.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Unpersist(c.data), c.error);
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
}

TEST_F(Pluto, AnUpvalueReopenedInsideItsOwnValueKeepsTheThreadsSlot) {
    // The function's upvalue holds a dead thread whose frame runs the function itself from slot 1,
    // and which lists the same upvalue as open on that slot: the slot must stay the function.
    const std::string data = Stream()
                                 .Head(1, LUA_TFUNCTION)
                                 .Byte(1)
                                 .Head(2, 9)
                                 .ProtoBody({kReturn}, 1)
                                 .Head(3, 10)
                                 .Head(4, LUA_TTHREAD)
                                 .Int(3)
                                 .Nil()
                                 .Ref(1)
                                 .Nil()
                                 .Int(2)
                                 .Int(1)
                                 .Int(0)
                                 .Int(21)
                                 .Int(0)
                                 .Int(0)
                                 .Int(2)
                                 .Int(1)
                                 .Int(4)
                                 .Int(-1)
                                 .Int(1)
                                 .Byte(LUA_ERRRUN)
                                 .Int(2)
                                 .Int(3)
                                 .Int(0)
                                 .Ref(3)
                                 .Int(1)
                                 .Nil()
                                 .Nil()
                                 .out;
    // The stream is well formed, so it must be accepted; the restored function is left on the
    // stack.
    ASSERT_EQ(Unpersist(data), "");
    lua_setglobal(L, "f");
    // The upvalue reads the thread's slot 1, so its value must be f itself, not the thread stored
    // as its closed value. The closing collection then traverses the restored cycle.
    EXPECT_EQ(Run("local _, v = debug.getupvalue(f, 1) assert(v == f, tostring(v)) collectgarbage()"), "");
}

} // namespace
