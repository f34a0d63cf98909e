/*
 * Table-driven tests of the multibyte text helpers: counting, slicing, case changing, replacing,
 * splitting and byte search must step over whole characters of the given CharsetKind, so a trail
 * byte equal to an ASCII byte is never matched, split on or changed. Each row carries a label that
 * is streamed into its failure message. Rows across the tables share two edge rules: text ends at
 * the first zero byte even when the std::string holds more, and a character cut short by the end
 * is dropped. FormatHex and ParseDecimalInt are checked against fixed strings.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/TextHelpers.h"

namespace {

using Pieces = std::vector<std::string>;

// Shift_JIS characters whose second byte is syntax in ASCII: 表 (0x95 0x5C, the backslash),
// ツ (0x83 0x63, "c"), ァ (0x83 0x40, "@"), ア (0x83 0x41, "A").
const std::string sjisHyou = "\x95\x5c";
const std::string sjisTsu = "\x83\x63";
const std::string sjisSmallA = "\x83\x40";
const std::string sjisA = "\x83\x41";

// One row: the charset to read the text in, and the number of characters CountCharacters must
// report.
struct CountCase {
    const char* what;
    CharsetKind kind;
    std::string text;
    size_t count;
};

// A lead byte with no trail is not counted, so "ab\x82" gives 2 rather than 3, and "ab\0cd" gives
// 2 because counting stops at the zero byte.
TEST(TextHelpersTest, CountCharacters) {
    const CountCase cases[] = {
        {"three Shift_JIS characters and ab", SHIFT_JIS, sjisHyou + sjisTsu + sjisA + "ab", 5},
        {"half-width katakana are single bytes", SHIFT_JIS, "\xb1\xb2", 2},
        {"EUC-JP", EUC_JP, "\xc6\xfc\xcb\xdcz", 3},
        {"UTF-8 of one to four bytes", UTF_8, "a\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", 4},
        {"Shift_JIS read as UTF-8 keeps its line end", UTF_8, "\xe3\r\n", 3},
        {"lead byte cut short by the end", SHIFT_JIS, "ab\x82", 2},
        {"UTF-8 cut short by the end", UTF_8, "a\xe3\x81", 1},
        {"the text ends at a zero byte", SHIFT_JIS, std::string("ab\0cd", 5), 2},
        {"empty", UTF_8, "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountCharacters(c.text, c.kind), c.count) << c.what;
}

// start and count are in characters; expected is the byte string returned.
struct SubstringCase {
    const char* what;
    CharsetKind kind;
    std::string text;
    size_t start, count;
    std::string expected;
};

// A start past the end gives an empty string and a count past the end is cut to what remains. In
// "count past the end", start 1 skips only the one-byte "a" and keeps the whole three-byte
// character and "z".
TEST(TextHelpersTest, SubstringByCharacters) {
    const SubstringCase cases[] = {
        {"middle of Shift_JIS", SHIFT_JIS, "a" + sjisHyou + sjisTsu + "b", 1, 2, sjisHyou + sjisTsu},
        {"count past the end", UTF_8, "a\xe6\x97\xa5z", 1, 99, "\xe6\x97\xa5z"},
        {"start past the end", SHIFT_JIS, "ab", 5, 1, ""},
        {"count 0", UTF_8, "abc", 1, 0, ""},
        {"stops before a cut-short character", SHIFT_JIS, "a\x82", 0, 5, "a"},
        {"stops at a zero byte", UTF_8, std::string("a\0b", 3), 0, 5, "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SubstringByCharacters(c.text, c.start, c.count, c.kind), c.expected) << c.what;
    }
}

TEST(TextHelpersTest, CaseChangesOnlySingleByteLetters) {
    EXPECT_EQ(ToUpperMultibyte("utf-8", SHIFT_JIS), "UTF-8");
    // sjisTsu's second byte is a lower-case letter in ASCII, yet it must come back unchanged on
    // both sides of the "b" that does change.
    EXPECT_EQ(ToUpperMultibyte(sjisTsu + "b" + sjisTsu, SHIFT_JIS), sjisTsu + "B" + sjisTsu);
    EXPECT_EQ(ToLowerMultibyte("Content-Type", UTF_8), "content-type");
    EXPECT_EQ(ToLowerMultibyte(sjisA + "Z", SHIFT_JIS), sjisA + "z");
    EXPECT_EQ(ToLowerMultibyte("\xc3\x89Z", UTF_8), "\xc3\x89z");
    // EUC-JP: 0xA4 0xC1 holds no ASCII, but a trail byte must never be touched anyway.
    EXPECT_EQ(ToUpperMultibyte("\xa4\xc1x", EUC_JP), "\xa4\xc1X");
    // The cut-short lead byte is dropped from the output, so three bytes in give two out.
    EXPECT_EQ(ToUpperMultibyte("ab\x82", SHIFT_JIS), "AB");
}

struct ReplaceCase {
    const char* what;
    CharsetKind kind;
    std::string text, search, replacement, expected;
};

// Matching starts only at character boundaries, and the scan resumes after the inserted
// replacement: "aa" with "a" replaced by "aa" gives "aaaa" rather than growing without end. An
// empty search or one longer than the text leaves the text as it was.
TEST(TextHelpersTest, ReplaceAllMatchesOnlyAtCharacterBoundaries) {
    const ReplaceCase cases[] = {
        {"backslash inside a Shift_JIS character", SHIFT_JIS, sjisHyou + "\\" + sjisHyou, "\\", "/",
         sjisHyou + "/" + sjisHyou},
        {"letter inside a Shift_JIS character", SHIFT_JIS, sjisTsu + "c", "c", "C", sjisTsu + "C"},
        {"the same bytes in UTF-8 are two characters", UTF_8, "\x95\x5c", "\\", "/", "\x95/"},
        {"a replacement is not searched again", UTF_8, "aa", "a", "aa", "aaaa"},
        {"multibyte search", UTF_8, "x\xe6\x97\xa5y\xe6\x97\xa5", "\xe6\x97\xa5", "-", "x-y-"},
        {"date tokens", SHIFT_JIS, "yyyy/MM", "yyyy", "2024", "2024/MM"},
        {"empty search", SHIFT_JIS, "abc", "", "x", "abc"},
        {"search past the end", SHIFT_JIS, "ab", "abc", "x", "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceAll(c.text, c.search, c.replacement, c.kind), c.expected) << c.what;
    }
}

// escapes lists every character that escapes the next one; when it is empty no escaping happens.
struct SplitCase {
    const char* what;
    CharsetKind kind;
    std::string text, delimiter, escapes;
    Pieces expected;
};

// Empty text yields one empty piece rather than none, and delimiters at both ends give empty
// pieces at both ends. An escape character is removed and the character after it is kept
// literally; an escape with nothing after it is simply removed.
TEST(TextHelpersTest, Split) {
    const SplitCase cases[] = {
        {"empty piece between delimiters", SHIFT_JIS, "a,,b", ",", "", {"a", "", "b"}},
        {"empty text", SHIFT_JIS, "", ",", "", {""}},
        {"delimiters at both ends", UTF_8, ",a,", ",", "", {"", "a", ""}},
        {"half a two-byte delimiter at the end", UTF_8, "a:b:", "::", "", {"a:b:"}},
        {"two-byte delimiter", UTF_8, "a::b", "::", "", {"a", "b"}},
        {"empty delimiter", UTF_8, "a,b", "", "", {"a,b"}},
        {"no split inside a Shift_JIS character", SHIFT_JIS, sjisHyou + "\\x", "\\", "", {sjisHyou, "x"}},
        {"multibyte delimiter", UTF_8, "x\xe3\x80\x81y", "\xe3\x80\x81", "", {"x", "y"}},
        {"escaped delimiter", SHIFT_JIS, "a\\,b,c", ",", "\\", {"a,b", "c"}},
        {"escaped escape", SHIFT_JIS, "a\\\\,b", ",", "\\", {"a\\", "b"}},
        {"escape before a line feed is dropped alone", UTF_8, "a\\\nb", "\n", "\\", {"a", "b"}},
        {"escape at the end", UTF_8, "a\\", ",", "\\", {"a"}},
        {"several escape characters", UTF_8, "a^,b\\,c,d", ",", "\\^", {"a,b,c", "d"}},
        // The escaped character is taken whole: copying only its lead byte would make its
        // second byte (the backslash) escape the comma that follows.
        {"escaped two-byte character", SHIFT_JIS, "\\" + sjisHyou + ",b", ",", "\\", {sjisHyou, "b"}},
        {"escaped UTF-8 character", UTF_8, "\\\xe6\x97\xa5,b", ",", "\\", {"\xe6\x97\xa5", "b"}},
        {"stops before a cut-short character", SHIFT_JIS, "a,b\x82", ",", "", {"a", "b"}},
        {"stops at a zero byte", UTF_8, std::string("a,b\0,c", 6), ",", "", {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitStringEscaped(c.text, c.delimiter, c.escapes, c.kind), c.expected) << c.what;
        // With no escape characters SplitStringEscaped must agree with SplitString, so the same
        // row checks both.
        if (c.escapes.empty()) {
            EXPECT_EQ(SplitString(c.text, c.delimiter, c.kind), c.expected) << c.what;
        }
    }
}

// Both split overloads that take a vector append to it rather than replacing it, so "kept" stays
// first.
TEST(TextHelpersTest, SplitAppendsToTheList) {
    Pieces out = {"kept"};
    SplitString("a,b", ",", out, UTF_8);
    SplitStringEscaped("c\\,d", ",", "\\", out, UTF_8);
    EXPECT_EQ(out, (Pieces{"kept", "a", "b", "c,d"}));
}

// position is a byte offset. When the byte is not found it equals the text's length and prefix
// holds the whole text.
struct FindCase {
    const char* what;
    CharsetKind kind;
    std::string text;
    char byte;
    size_t position;
    std::string prefix;
};

// "none before a zero byte" returns 3, the full length, although a '.' follows the zero byte,
// since the search stops there. Likewise the cut-short byte 0x81 is never matched even though it
// is the byte searched for.
TEST(TextHelpersTest, FindCharMultibyte) {
    const FindCase cases[] = {
        {"first of several", UTF_8, "base.child.leaf", '.', 4, "base"},
        {"skips the second byte of a Shift_JIS character", SHIFT_JIS, sjisHyou + "a\\b", '\\', 3,
         sjisHyou + "a"},
        {"skips a Shift_JIS character holding the byte", SHIFT_JIS, sjisSmallA + "@", '@', 2, sjisSmallA},
        {"at the start", SHIFT_JIS, ".a", '.', 0, ""},
        {"none", UTF_8, "\xe6\x97\xa5x", '.', 4, "\xe6\x97\xa5x"},
        {"none before a cut-short character", SHIFT_JIS, "a\x81", '\x81', 2, "a\x81"},
        {"none before a zero byte", UTF_8, std::string("a\0.", 3), '.', 3, std::string("a\0.", 3)},
    };
    for (const auto& c : cases) {
        // The prefix starts as "old" so the test shows it is overwritten, not appended to.
        std::string prefix = "old";
        EXPECT_EQ(FindCharMultibyte(c.text, c.byte, &prefix, c.kind), c.position) << c.what;
        EXPECT_EQ(prefix, c.prefix) << c.what;
        // A nullptr prefix must give the same position, so the out-parameter is optional.
        EXPECT_EQ(FindCharMultibyte(c.text, c.byte, nullptr, c.kind), c.position) << c.what;
    }
}

// The second argument adds the 0x prefix and the third picks upper-case digits; there is no
// padding, so 0 gives "0x0".
TEST(TextHelpersTest, FormatHex) {
    EXPECT_EQ(FormatHex(255, true, true), "0xFF");
    EXPECT_EQ(FormatHex(255, false, false), "ff");
    EXPECT_EQ(FormatHex(0xABCDEF01u, true, false), "0xabcdef01");
    EXPECT_EQ(FormatHex(0xFFFFFFFFu, false, true), "FFFFFFFF");
    EXPECT_EQ(FormatHex(0, true, true), "0x0");
}

// Leading whitespace is skipped, one sign is read and digits stop at the first non-digit, so
// "0x1F" reads only the 0 and "- 5" reads nothing. Out-of-range values clamp to INT_MAX or INT_MIN
// instead of wrapping, and non-ASCII bytes never count as digits.
TEST(TextHelpersTest, ParseDecimalIntReadsLikeA32BitAtoi) {
    const std::pair<std::string, int> cases[] = {
        {"1280", 1280},
        {" \t\n\v\f\r-17x", -17},
        {"+5", 5},
        {"1 ; note", 1},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"0x1F", 0},
        {"2147483647", INT_MAX},
        {"2147483648", INT_MAX},
        {"99999999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN},
        {"-99999999999", INT_MIN},
        {"\xef\xbc\x91", 0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ParseDecimalInt(text), value) << text;
}

} // namespace
