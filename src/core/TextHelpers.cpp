/*
 * Implements the character-stepping helpers on Next, which gives the byte length of the character
 * at a position. Every loop ends when Next gives 0. The two case changes share MapSingleBytes, and
 * SplitString runs the escaped split with no escapes. ReplaceAll and the split bound their matches
 * by TextLength, so no match reaches past the terminating zero byte. ParseDecimalInt64 reads
 * digits by their byte values.
 */
#include "core/TextHelpers.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Length of the character at `pos`, 0 at the end of the text.
size_t Next(const std::string& text, size_t pos, CharsetKind kind) {
    return CharLength(text.data() + pos, text.data() + text.size(), kind);
}

// Length of the text up to its terminating zero byte.
size_t TextLength(const std::string& text) { return std::min(text.find('\0'), text.size()); }

// True when `pattern` (not empty) stands at `pos` wholly inside the first `length` bytes.
bool MatchesAt(const std::string& text, size_t length, size_t pos, const std::string& pattern) {
    // The bound keeps a match from spanning the terminating zero byte or anything after it.
    return pos + pattern.size() <= length && text.compare(pos, pattern.size(), pattern) == 0;
}

template <typename Change>
std::string MapSingleBytes(const std::string& text, CharsetKind kind, Change change) {
    std::string result;
    result.reserve(text.size());
    // Only single-byte characters go through change; a trail byte that happens to equal a letter
    // is copied inside its whole character.
    for (size_t pos = 0, n; (n = Next(text, pos, kind)) != 0; pos += n) {
        if (n == 1) {
            result += change(text[pos]);
        } else {
            result.append(text, pos, n);
        }
    }
    return result;
}

} // namespace

std::string ToUpperMultibyte(const std::string& text, CharsetKind kind) {
    return MapSingleBytes(text, kind,
                          [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
}

std::string ToLowerMultibyte(const std::string& text, CharsetKind kind) {
    return MapSingleBytes(text, kind,
                          [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
}

std::string ToLowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

size_t CountCharacters(const std::string& text, CharsetKind kind) {
    size_t count = 0;
    for (size_t pos = 0, n; (n = Next(text, pos, kind)) != 0; pos += n)
        ++count;
    return count;
}

std::string SubstringByCharacters(const std::string& text, size_t start, size_t count, CharsetKind kind) {
    size_t pos = 0;
    // Skipping stops at the end of the text, so a start past it gives an empty string.
    for (size_t n; start > 0 && (n = Next(text, pos, kind)) != 0; --start)
        pos += n;
    const size_t first = pos;
    for (size_t n; count > 0 && (n = Next(text, pos, kind)) != 0; --count)
        pos += n;
    return text.substr(first, pos - first);
}

std::string ReplaceAll(const std::string& text, const std::string& search, const std::string& replacement,
                       CharsetKind kind) {
    if (search.empty()) return text;
    const size_t length = TextLength(text);
    std::string result;
    size_t pos = 0;
    // Matches are tried only at character boundaries and resume after the match: "aaa" with search
    // "aa" and replacement "b" gives "ba".
    while (const size_t n = Next(text, pos, kind)) {
        if (MatchesAt(text, length, pos, search)) {
            result += replacement;
            pos += search.size();
        } else {
            result.append(text, pos, n);
            pos += n;
        }
    }
    return result;
}

void SplitStringEscaped(const std::string& text, const std::string& delimiter, const std::string& escapes,
                        std::vector<std::string>& out, CharsetKind kind) {
    const size_t length = TextLength(text);
    // At least one piece is always appended: an empty text gives one empty string.
    out.emplace_back();
    size_t pos = 0;
    while (const size_t n = Next(text, pos, kind)) {
        // With escapes "\" and delimiter ",", the text a\,b,c gives the pieces "a,b" and "c".
        if (n == 1 && escapes.find(text[pos]) != std::string::npos) {
            const size_t escaped = pos + 1;
            const size_t m = Next(text, escaped, kind);
            if (m == 0) break; // an escape at the end escapes nothing
            // The escape is dropped and the line feed is read again at its own position, so it can
            // still match the delimiter.
            if (text[escaped] == '\n') {
                pos = escaped;
                continue;
            }
            // The whole character: a lone trail byte would be read as a character of its own.
            out.back().append(text, escaped, m);
            pos = escaped + m;
        } else if (!delimiter.empty() && MatchesAt(text, length, pos, delimiter)) {
            out.emplace_back();
            pos += delimiter.size();
        } else {
            out.back().append(text, pos, n);
            pos += n;
        }
    }
}

std::vector<std::string> SplitStringEscaped(const std::string& text, const std::string& delimiter,
                                            const std::string& escapes, CharsetKind kind) {
    std::vector<std::string> pieces;
    SplitStringEscaped(text, delimiter, escapes, pieces, kind);
    return pieces;
}

void SplitString(const std::string& text, const std::string& delimiter, std::vector<std::string>& out,
                 CharsetKind kind) {
    SplitStringEscaped(text, delimiter, std::string(), out, kind);
}

std::vector<std::string> SplitString(const std::string& text, const std::string& delimiter,
                                     CharsetKind kind) {
    return SplitStringEscaped(text, delimiter, std::string(), kind);
}

size_t FindCharMultibyte(const std::string& text, char byte, std::string* prefix, CharsetKind kind) {
    // Stays text.size() when no single-byte character matches, even if a zero byte ends the text
    // earlier.
    size_t found = text.size();
    for (size_t pos = 0, n; (n = Next(text, pos, kind)) != 0; pos += n) {
        if (n == 1 && text[pos] == byte) {
            found = pos;
            break;
        }
    }
    if (prefix) *prefix = text.substr(0, found);
    return found;
}

std::string FormatHex(uint32_t value, bool prefix, bool upperCase) {
    const char* format = prefix ? (upperCase ? "0x%X" : "0x%x") : (upperCase ? "%X" : "%x");
    // The longest output, "0x" plus eight digits plus the zero byte, needs 11 bytes.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, static_cast<unsigned>(value));
    return buffer;
}

std::string GroupedDigits(uint64_t number) {
    std::string digits = std::to_string(number);
    // Commas go in from the right, so the positions still to be filled do not move: 1234567 gives
    // "1234,567" and then "1,234,567".
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

int64_t ParseDecimalInt64(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The magnitude saturates at INT64_MAX, so both signs stay in range when negated.
    constexpr uint64_t limit = static_cast<uint64_t>(INT64_MAX);
    uint64_t magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // magnitude * 10 + digit exceeds limit exactly when magnitude > (limit - digit) / 10. Once
        // at limit, the value stays there, so "99999999999999999999" gives INT64_MAX, and with a
        // minus sign it gives -INT64_MAX.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

int ParseDecimalInt(std::string_view text) {
    // The 64-bit range covers the int range, so clamping saturates correctly: "-3000000000" gives
    // INT_MIN.
    return static_cast<int>(std::clamp<int64_t>(ParseDecimalInt64(text), INT_MIN, INT_MAX));
}
