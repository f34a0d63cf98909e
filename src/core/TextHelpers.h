#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/CharsetKind.h"

// Byte-string helpers that step through text by characters of a charset kind, so nothing is
// split, changed or matched inside a multibyte character.
//
// A text ends at its first zero byte or at the end of the string. A multibyte character cut
// short by that end ends the text too: it is neither counted nor copied, and nothing past
// the end is read. The results below are made of the text up to that end.

// A-Z and a-z of single-byte characters changed; every other character copied unchanged.
std::string ToUpperMultibyte(const std::string& text, CharsetKind kind);
std::string ToLowerMultibyte(const std::string& text, CharsetKind kind);
// A-Z changed in every byte of the text, zero bytes and all: for protocol words (header names,
// tokens), where no charset applies.
std::string ToLowerAscii(std::string text);

size_t CountCharacters(const std::string& text, CharsetKind kind);

// The bytes of `count` characters after skipping `start` characters; both stop at the end.
std::string SubstringByCharacters(const std::string& text, size_t start, size_t count, CharsetKind kind);

// Every occurrence of `search` that begins on a character boundary replaced, from left to
// right; an inserted replacement is never searched again. An empty search changes nothing.
std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement,
                       CharsetKind kind);

// Appends the pieces of text between the occurrences of `delimiter` (matched byte for byte
// at character boundaries) to `out`, which is not cleared: n matches give n + 1 pieces,
// empty ones included. A byte of `escapes` (as a single-byte character) is dropped and the
// whole character after it is copied unexamined, except a line feed, which is examined as
// usual. An empty delimiter leaves the text one piece.
void SplitStringEscaped(const std::string& text, const std::string& delimiter, const std::string& escapes,
                        std::vector<std::string>& out, CharsetKind kind);
std::vector<std::string> SplitStringEscaped(const std::string& text, const std::string& delimiter,
                                            const std::string& escapes, CharsetKind kind);
// SplitStringEscaped without escape characters.
void SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& out,
                 CharsetKind kind);
std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter, CharsetKind kind);

// Byte index of the first single-byte character equal to `byte`; `prefix`, when given,
// receives the bytes before it. Without one: text.size(), and `prefix` receives the whole text.
size_t FindCharMultibyte(const std::string& text, char byte, std::string* prefix, CharsetKind kind);

// `value` in hexadecimal: "0x%X", "0x%x", "%X" or "%x".
std::string FormatHex(uint32_t value, bool prefix, bool upperCase);
// A count as people read it, in groups of three digits: 56,789.
std::string GroupedDigits(uint64_t number);

// A decimal integer as a 32-bit atoi reads it, independent of the locale: leading white space
// (space, tab, line feed, vertical tab, form feed, carriage return), an optional sign, then
// digits up to the first other byte; 0 without digits. Values beyond the int range saturate
// at INT_MAX or INT_MIN.
int ParseDecimalInt(std::string_view text);
// The same reading in 64 bits, saturating at INT64_MAX and -INT64_MAX.
int64_t ParseDecimalInt64(std::string_view text);
