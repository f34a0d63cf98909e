#pragma once

// Internal to the persistence library: the stream's layout and what the writer and the reader
// share. Every object is one record:
//
//   int first    1 for the object's first occurrence; 0 for a reference or for nil
//   int ref      first 0: the number of an object written before, 0 for nil;
//                first 1: the new object's number (1, 2, 3 ... in writing order)
//   int type     first 1 only: the object's Lua type, or kPermanent
//   body         first 1 only: by type
//
// "int" and "size" are 32 bits, numbers 64-bit doubles, light userdata a pointer of the platform's
// size, all in native (little-endian) byte order. Bodies: boolean int 0/1; number double; string
// size + bytes; table and full userdata a flag int (1: the record of a restore function; 0: the
// literal contents); Lua function byte upvalue count, prototype record, upvalue records, the
// environment's record (nil when it is the globals); upvalue the record of its value; permanent
// the record of its key; prototype and thread as written by PlutoWriter.cpp, field by field.

#include <lua.hpp>

#include <cstdint>

#include "lobject.h"
#include "lstate.h"

namespace orvante::lua::pluto {

constexpr int32_t kPermanent = 101;

// Deeper graphs (a linked list of this many links, say) are refused by both sides: the writer and
// the reader recurse once per level, and the machine stack is finite.
constexpr int kMaxDepth = 1000;

// Stack slots of both entry points.
constexpr int kPermanents = 1;
constexpr int kReferences = 3;

// Pushes an interpreter object that the API has no push function for (prototype, upvalue).
inline void PushObject(lua_State* L, GCObject* object, int type) {
    TValue* slot = L->top;
    slot->value.gc = object;
    slot->tt = type;
    L->top++;
}

// Raises a Lua error with exactly this message (no position in front of it).
[[noreturn]] void Raise(lua_State* L, const char* format, ...);

int Persist(lua_State* L);
int Unpersist(lua_State* L);

} // namespace orvante::lua::pluto
