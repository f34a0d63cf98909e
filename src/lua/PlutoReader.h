#pragma once

// Internal to the persistence library: the reader's state and the pieces that the thread reader
// (PlutoThreadReader.cpp) shares with the rest of unpersist (PlutoReader.cpp).
//
// Every read is bounds-checked and every count is checked against the bytes left before anything
// is allocated for it. Objects are registered under their number before their contents are read
// and stay consistent for the collector at every step, since a restore function may run the
// collector, and an error leaves half-built objects to it.

#include <cstddef>
#include <cstdint>

#include "PlutoFormat.h"

namespace orvante::lua::pluto {

// What a record must yield where it is read: prototypes and upvalues never become script values.
enum class Want { kValue, kProto, kUpval };

struct Reader {
    lua_State* L;
    const char* data;
    size_t size;
    size_t pos = 0;
    int32_t count = 0; // the last object number given
    int depth = 0;
    Proto* placeholder = nullptr; // the prototype of functions whose own is not read yet
};

// The smallest record: first and ref.
constexpr size_t kMinRecord = 8;

[[noreturn]] void Fail(Reader& r, const char* what);
int32_t ReadInt(Reader& r);
lu_byte ReadByte(Reader& r);
// A count of items of at least itemBytes each, checked against the bytes left and against max.
int32_t ReadCount(Reader& r, size_t itemBytes, int32_t max);
// Reads a record and pushes its object. Returns true when it was the nil record, which only a
// value or a list's end may be.
bool ReadObject(Reader& r, Want want, bool nilEnds = false);
// Registers the object on top of the stack under its number.
void Register(Reader& r, int32_t ref);
// Stops the collector again after script code (a restore function) may have restarted it.
void StopCollector(Reader& r);

void ReadThread(Reader& r, int32_t ref);

} // namespace orvante::lua::pluto
