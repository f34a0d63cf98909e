#pragma once

#include <cstddef>
#include <cstdint>

// The text encoding of the process: how multibyte-aware helpers step through text and
// how file names cross into the operating system.
enum CharsetKind : int32_t {
    SHIFT_JIS = 0,
    EUC_JP = 1,
    UTF_8 = 2,
};

// The process-wide current value: SHIFT_JIS at process start, changed only during start-up.
// Objects that handle text copy it when they are made.
CharsetKind GetCharsetKind();
void SetCharsetKind(CharsetKind kind);

// Length in bytes of the character that starts at `p`, or 0 when `p` is at the end of the
// text or the character is cut short by it. The text ends at `end` or at a zero byte,
// whichever comes first; nothing at or past that point is read.
//
// Shift_JIS: 0x81-0x9F, 0xE0-0xFC lead a two-byte character. EUC-JP: 0xA1-0xF4 and 0x8E
// lead a two-byte character. UTF-8: a byte with the top bit set leads a sequence as long as
// its count of leading 1-bits, but the sequence stops at the first byte that is not a
// continuation byte (0x80-0xBF), so malformed text never swallows line ends or keys; a lone
// continuation byte is one character. Every other byte is a character by itself.
size_t CharLength(const char* p, const char* end, CharsetKind kind);

// True when `byte` leads a multibyte character in `kind`.
bool IsLeadByte(uint8_t byte, CharsetKind kind);
