/*
 * Stores the process-wide charset in a relaxed atomic and classifies bytes by it; CharLength uses
 * the lead test to measure one character, never reading past end or a zero byte.
 */
#include "core/CharsetKind.h"

#include <atomic>

namespace {
std::atomic<CharsetKind> currentCharset{SHIFT_JIS};
}

CharsetKind GetCharsetKind() { return currentCharset.load(std::memory_order_relaxed); }

void SetCharsetKind(CharsetKind kind) { currentCharset.store(kind, std::memory_order_relaxed); }

bool IsLeadByte(uint8_t byte, CharsetKind kind) {
    switch (kind) {
    case SHIFT_JIS: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case EUC_JP: return (byte >= 0xA1 && byte <= 0xF4) || byte == 0x8E;
    case UTF_8: return (byte & 0xC0) == 0xC0;
    }
    return false;
}

size_t CharLength(const char* p, const char* end, CharsetKind kind) {
    if (p >= end || *p == '\0') return 0;
    const auto lead = static_cast<uint8_t>(*p);
    if (!IsLeadByte(lead, kind)) return 1;
    if (kind != UTF_8) {
        // A two-byte character whose second byte is missing ends the text.
        return (p + 1 < end && p[1] != '\0') ? 2 : 0;
    }
    size_t wanted = 0;
    // Counts the lead byte's leading 1 bits: 0xE3 gives 3.
    for (uint8_t b = lead; b & 0x80; b = static_cast<uint8_t>(b << 1))
        ++wanted;
    size_t length = 1;
    while (length < wanted) {
        if (p + length >= end || p[length] == '\0') return 0;
        // A non-continuation byte ends the character early without consuming it: E3 81 41 gives 2,
        // leaving 41 as the next character.
        if ((static_cast<uint8_t>(p[length]) & 0xC0) != 0x80) break;
        ++length;
    }
    return length;
}
