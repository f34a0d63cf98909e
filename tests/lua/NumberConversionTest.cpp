// Numbers that become ints or integers inside the interpreter: table keys, counts, positions,
// levels and format arguments. Out of range they saturate (deps/lua/0003-number-conversions.patch):
// nothing wraps into another value, nothing is undefined (the sanitized build checks each
// conversion), and no count loops over the range it wrapped into.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

#include "LuaStateFixture.h"

namespace {

struct ConversionCase {
    const char* chunk;
    // The chunk's one result as text (a value without text gives its type name), or its error.
    const char* expected;
};

class Conversions : public LuaStateFixture {
protected:
    void ExpectResults(const std::vector<ConversionCase>& cases) {
        for (const ConversionCase& c : cases) {
            SCOPED_TRACE(c.chunk);
            const std::string error = Run(c.chunk, 1);
            if (!error.empty()) {
                EXPECT_EQ(error, c.expected);
                continue;
            }
            const char* text = lua_tostring(L, -1);
            EXPECT_EQ(text ? std::string(text) : std::string(luaL_typename(L, -1)), c.expected);
            lua_settop(L, 0);
        }
    }
};

TEST_F(Conversions, TheEndsOfIntAreKeysOfTheirOwn) {
    // -2^31 is a constant of the chunk (a key of the compiler's constant table) and a key of
    // a table: both ask the table for the int -2^31, whose array check subtracted one from it.
    ExpectResults({
        {"local x = -2147483648 return x", "-2147483648"},
        {"local t = {[-2^31] = 'min', [2^31 - 1] = 'max', [2^31] = 'over', [-2^31 - 1] = 'under'} "
         "return t[-2147483648] .. t[2147483647] .. t[2147483648] .. t[-2147483649]",
         "minmaxoverunder"},
        {"local t = {} t[2^31] = 1 return t[-2^31]", "nil"},
        {"local t = {} t[2^32] = 1 return t[0]", "nil"},
        {"local t = {} t[2^63] = 'big' return t[2^63]", "big"},
        {"local t = {} t[1e300] = 'huge' t[-1e300] = 'tiny' return t[1e300] .. t[-1e300]", "hugetiny"},
    });
    // The C API reads a table at the int -2^31, and converts numbers out of range to the
    // nearest end of lua_Integer.
    lua_newtable(L);
    lua_pushstring(L, "min");
    lua_rawseti(L, -2, -2147483647 - 1);
    lua_rawgeti(L, -1, -2147483647 - 1);
    EXPECT_STREQ(lua_tostring(L, -1), "min");
    lua_settop(L, 0);
    struct Integer {
        lua_Number number;
        lua_Integer integer;
    };
    const lua_Integer most = lua_Integer(~size_t{0} >> 1);
    for (const Integer& c : std::vector<Integer>{{1e300, most},
                                                 {-1e300, -most - 1},
                                                 {0x1p63, most},
                                                 {-0x1p63, -most - 1},
                                                 {-2.5, -2},
                                                 {0.0 / 0.0, 0}}) {
        lua_pushnumber(L, c.number);
        EXPECT_EQ(lua_tointeger(L, -1), c.integer) << c.number;
        lua_pop(L, 1);
    }
}

TEST_F(Conversions, StringRepNeverWrapsItsCount) {
    ExpectResults({
        {"return string.rep('ab', 3)", "ababab"},
        {"return #string.rep('abc', 1000)", "3000"},
        {"return string.rep('ab', 0) .. string.rep('ab', -1)", ""},
        // These wrapped to 1, to INT_MIN (nothing) and to 1 again.
        {"return string.rep('ab', 2^32 + 1)", "[string \"return string.rep('ab', 2^32 + 1)\"]:1: "
                                              "resulting string too large"},
        {"return string.rep('x', 2^31)", "[string \"return string.rep('x', 2^31)\"]:1: "
                                         "resulting string too large"},
        {"return string.rep('x', 2^64 + 2^33)", "[string \"return string.rep('x', 2^64 + 2^33)\"]:1: "
                                                "resulting string too large"},
        {"return string.rep('x', -2^40)", ""},
        // Nothing to repeat: no 2^31 - 1 empty steps either.
        {"return string.rep('', 2^31 - 1)", ""},
    });
}

TEST_F(Conversions, TableInsertTakesThePositionAsTheNumberItIs) {
    ExpectResults({
        {"local t = {1, 2, 3} table.insert(t, 2, 'x') return table.concat(t, ',')", "1,x,2,3"},
        {"local t = {1, 2} table.insert(t, 2.9, 'x') return table.concat(t, ',')", "1,x,2"},
        {"local t = {1} table.insert(t, 5, 'x') return t[5]", "x"},
        // Wrapped to INT_MIN: every slot from 1 down to it was moved (half a minute),
        // and the value went to the key -2^31.
        {"local t = {} table.insert(t, 2^31, 'x') local k, v = next(t) "
         "return k .. '=' .. v .. ',' .. tostring(next(t, k))",
         "2147483648=x,nil"},
        {"local t = {} table.insert(t, 2^53, 'x') return t[2^53]", "x"},
        // Wrapped to 2.
        {"local t = {1, 2} table.insert(t, 2^32 + 2, 'x') return table.concat(t, ',') .. ',' .. t[2^32 + 2]",
         "1,2,x"},
        // Below the first slot there is no run of slots to move.
        {"table.insert({1}, -2^31 + 1, 'x')",
         "[string \"table.insert({1}, -2^31 + 1, 'x')\"]:1: bad argument #2 to 'insert' "
         "(position out of bounds)"},
        {"table.insert({}, 0, 'x')",
         "[string \"table.insert({}, 0, 'x')\"]:1: bad argument #2 to 'insert' (position out of bounds)"},
        {"table.insert({}, 0/0, 'x')",
         "[string \"table.insert({}, 0/0, 'x')\"]:1: bad argument #2 to 'insert' (position out of bounds)"},
    });
}

TEST_F(Conversions, CountsPositionsAndFormatsOutOfRangeStayAtTheirEnd) {
    ExpectResults({
        {"return string.format('%d', 2^63)", "9223372036854775807"},
        {"return string.format('%d', -1e300)", "-9223372036854775808"},
        {"return string.format('%d', -2.5)", "-2"},
        {"return string.format('%x', -1)", "ffffffffffffffff"},
        {"return string.format('%x', 2^63)", "8000000000000000"},
        {"return string.format('%x', 2^64)", "ffffffffffffffff"},
        {"return string.format('%x', 0/0)", "0"},
        // A character code wrapped to 65 ("A").
        {"return string.char(2^32 + 65)",
         "[string \"return string.char(2^32 + 65)\"]:1: bad argument #1 to 'char' (invalid value)"},
        {"return tostring(math.ldexp(1, 2^32 + 1) == math.huge)", "true"},
        // The level wrapped to 1, getinfo's caller.
        {"return debug.getinfo(2^32 + 1)", "nil"},
        // The last int is a position like any other; the widest range is too many
        // results rather than a count that overflows.
        {"return unpack({}, 2^31 - 1, 2^31 - 1)", "nil"},
        {"return unpack({}, 1, 2^31)",
         "[string \"return unpack({}, 1, 2^31)\"]:1: too many results to unpack"},
        {"return unpack({}, -2^31, 2^31 - 1)",
         "[string \"return unpack({}, -2^31, 2^31 - 1)\"]:1: too many results to unpack"},
        // A date's year and month less their offsets overflowed an int: -2^31 went to the far
        // future. They stay in the far past, and a month past the year's end still carries.
        {"return tostring(os.time{year = -2^31, month = 1, day = 1} < 0)", "true"},
        {"return tostring(os.time{year = 2000, month = -2^31, day = 1} < 0)", "true"},
        {"return tostring(os.time{year = 2000, month = 13, day = 1} == os.time{year = 2001, month = 1, day = "
         "1})",
         "true"},
        // The interval's width overflowed an int: every draw was its lower end.
        {"for _ = 1, 20 do local r = math.random(-2^31, 2^31 - 1) "
         "  assert(r == math.floor(r) and r >= -2^31 and r <= 2^31 - 1) "
         "  if r ~= -2^31 then return 'spread' end "
         "end return 'always the lower end'",
         "spread"},
    });
}

} // namespace
