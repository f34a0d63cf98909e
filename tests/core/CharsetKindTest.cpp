/*
 * Checks CharLength, which gives the byte length of the character starting at a pointer under a
 * given charset kind, and the process-wide kind held by GetCharsetKind and SetCharsetKind. A
 * length of 0 marks a character that the end pointer or a zero byte cuts short, and empty text.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/CharsetKind.h"

namespace {

struct LengthCase {
    const char* what;
    CharsetKind kind;
    std::string text;
    size_t expected;
};

TEST(CharsetKindTest, CharacterLengths) {
    // Each row runs from text.data() to its end, so a lead byte as the last byte gives 0, while a
    // stray UTF-8 continuation byte still counts as one.
    const LengthCase cases[] = {
        {"ASCII", SHIFT_JIS, "a", 1},
        {"Shift_JIS pair", SHIFT_JIS, "\x82\xa0", 2},
        {"Shift_JIS pair with 0x5C", SHIFT_JIS, "\x95\x5c", 2},
        {"Shift_JIS upper lead range", SHIFT_JIS, "\xe0\x40", 2},
        {"half-width katakana is one byte", SHIFT_JIS, "\xb1", 1},
        {"Shift_JIS lead at the end", SHIFT_JIS, "\x82", 0},
        {"EUC-JP pair", EUC_JP, "\xa4\xa2", 2},
        {"EUC-JP half-width prefix", EUC_JP, "\x8e\xb1", 2},
        {"EUC-JP 0x81 is one byte", EUC_JP, "\x81\x40", 1},
        {"UTF-8 two bytes", UTF_8, "\xc3\xa9", 2},
        {"UTF-8 three bytes", UTF_8, "\xe3\x81\x82", 3},
        {"UTF-8 four bytes", UTF_8, "\xf0\x9f\x98\x80", 4},
        {"lone continuation byte", UTF_8, "\x80", 1},
        {"sequence stops at a non-continuation byte", UTF_8, "\xe3\x0d\x0a", 1},
        {"Shift_JIS read as UTF-8 keeps the line end", UTF_8, "\x83\x65\r\n", 1},
        {"UTF-8 cut short by the end", UTF_8, "\xe3\x81", 0},
        {"empty", UTF_8, "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharLength(c.text.data(), c.text.data() + c.text.size(), c.kind), c.expected) << c.what;
    }
}

TEST(CharsetKindTest, TheTextEndsAtAZeroByte) {
    const char text[] = {'\x82', '\0', 'a'};
    // The lead byte is followed by a zero inside the range, so the pair counts as cut short, and
    // the zero byte itself also has length 0.
    EXPECT_EQ(CharLength(text, text + 3, SHIFT_JIS), 0u);
    EXPECT_EQ(CharLength(text + 1, text + 3, SHIFT_JIS), 0u);
}

TEST(CharsetKindTest, TheProcessValueStartsAsShiftJisAndCanChange) {
    EXPECT_EQ(GetCharsetKind(), SHIFT_JIS);
    SetCharsetKind(UTF_8);
    EXPECT_EQ(GetCharsetKind(), UTF_8);
    // Restores the starting value so later tests in the process see SHIFT_JIS.
    SetCharsetKind(SHIFT_JIS);
}

} // namespace
