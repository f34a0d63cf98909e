#include <gtest/gtest.h>

#include <string>

#include "text/Font.h"

namespace {

uint32_t CodeOf(const std::string& text, CharsetKind kind, size_t* length = nullptr) {
    return ReadFontCharCode(text.data(), text.data() + text.size(), kind, length);
}

TEST(FontCharCodeTest, ReadsOneCharacterOfEachCharset) {
    struct Case {
        std::string text;
        CharsetKind kind;
        uint32_t code;
        size_t length;
    };
    const Case cases[] = {
        {"\x82\xA0x", SHIFT_JIS, 0x82A0, 2},
        {"Ax", SHIFT_JIS, 0x41, 1},
        {"\xB1", SHIFT_JIS, 0xB1, 1}, // half-width katakana is one byte
        {"\x82", SHIFT_JIS, 0, 0},    // a lead byte cut off by the end
        {"\xA4\xA2", EUC_JP, 0xA4A2, 2},
        {"\xE3\x81\x82\xE3\x81\x84", UTF_8, 0x3042, 3},
        // A character above U+FFFF is whole, never half of a surrogate pair.
        {"\xF0\x9F\x98\x80", UTF_8, 0x1F600, 4},
        {"\xE3\x81", UTF_8, 0, 0}, // cut short by the end: the text ends
        {"\xE3\x81"
         "A",
         UTF_8, 0xFFFD, 2},                 // cut short by another character
        {"\xC0\xAF", UTF_8, 0xFFFD, 2},     // overlong
        {"\xED\xA0\x80", UTF_8, 0xFFFD, 3}, // an encoded surrogate
        {"\x80", UTF_8, 0xFFFD, 1},
        {"", UTF_8, 0, 0},
    };
    for (const Case& c : cases) {
        size_t length = 99;
        EXPECT_EQ(CodeOf(c.text, c.kind, &length), c.code) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
    // The text ends at a zero byte.
    EXPECT_EQ(CodeOf(std::string("\0A", 2), UTF_8), 0u);
}

TEST(FontCharCodeTest, ConvertsCodesBetweenCharsetsAndUnicode) {
    EXPECT_EQ(FontCodeToUnicode(0x82A0, SHIFT_JIS), 0x3042u);
    EXPECT_EQ(FontCodeToUnicode(0x5C, SHIFT_JIS), 0x5Cu);     // code page 932: the backslash
    EXPECT_EQ(FontCodeToUnicode(0x8740, SHIFT_JIS), 0x2460u); // a vendor row: circled one
    EXPECT_EQ(FontCodeToUnicode(0xB1, SHIFT_JIS), 0xFF71u);
    EXPECT_EQ(FontCodeToUnicode(0xA4A2, EUC_JP), 0x3042u);
    EXPECT_EQ(FontCodeToUnicode(0x1F600, UTF_8), 0x1F600u);
    EXPECT_EQ(FontCodeToUnicode(0x82, SHIFT_JIS), 0u) << "a lone lead byte is no character";
    EXPECT_EQ(FontCodeToUnicode(0xFFFF, SHIFT_JIS), 0u);

    EXPECT_EQ(UnicodeToFontCode(0x3042, SHIFT_JIS), 0x82A0u);
    EXPECT_EQ(UnicodeToFontCode(0x3042, EUC_JP), 0xA4A2u);
    EXPECT_EQ(UnicodeToFontCode(0xFF71, SHIFT_JIS), 0xB1u);
    EXPECT_EQ(UnicodeToFontCode(0x1F600, SHIFT_JIS), 0u);
    EXPECT_EQ(UnicodeToFontCode(0xD800, SHIFT_JIS), 0u);

    EXPECT_TRUE(IsWideBlankCode(0x8140, SHIFT_JIS));
    EXPECT_FALSE(IsWideBlankCode(0x8140, UTF_8));
    EXPECT_TRUE(IsWideBlankCode(0x3000, SHIFT_JIS));
    EXPECT_TRUE(IsWideBlankCode(0xA1A1, EUC_JP));
}

} // namespace
