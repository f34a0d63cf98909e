#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "script/Variant.h"

namespace {

struct ToIntCase {
    std::string text;
    int32_t expected;
};

// The text conversion is a 32-bit strtoul: "0x" picks hexadecimal only at the very start,
// magnitudes above 32 bits saturate whatever the sign, and the 32 bits are read as signed.
TEST(VariantTest, TextToIntReadsAsA32BitUnsignedConversion) {
    const ToIntCase cases[] = {
        {"0x1F", 31},
        {"0X1f", 31},
        {"1F", 1},
        {"abc", 0},
        {"-7", -7},
        {"4294967295", -1},
        {"0xFFFFFFFF", -1},
        {"-1", -1},
        {"99999999999", -1},
        {"-99999999999", -1},           // saturation comes before the sign
        {"-4294967295", 1},             // negated modulo 2^32
        {"2147483648", INT_MIN},        // the 32 bits taken as signed
        {"0x1FFFFFFFF", -1},            // hexadecimal saturates too
        {"0x00000000000000000010", 16}, // leading zeros are no overflow
        {" +5", 5},
        {"\t\n\v\f\r 42x", 42},
        {"0x", 0},
        {"0xg", 0},
        {"-", 0},
        {"+-5", 0},
        {" 0x10", 0}, // white space first: decimal, stops at "x"
        {"-0x10", 0},
        {"\xa0"
         "5",
         0}, // no locale's extra white space
        {std::string("12\0"
                     "3",
                     4),
         12}, // a zero byte stops the digits
        {"", 0},
    };
    for (const auto& c : cases) {
        CVariant variant;
        variant.SetString(c.text);
        EXPECT_EQ(variant.ToInt(), c.expected) << '"' << c.text << '"';
        EXPECT_EQ(CVariant::ParseInt(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(VariantTest, IntToStringIsDecimal) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0"}, {-5, "-5"}, {INT_MIN, "-2147483648"}, {INT_MAX, "2147483647"}};
    for (const auto& [number, text] : cases) {
        CVariant variant(number);
        EXPECT_EQ(variant.ToString(), text);
        EXPECT_FALSE(variant.IsString());
    }
}

// The other form is cached; a new value must not answer with the old cache.
TEST(VariantTest, SettingAValueDropsTheCachedConversion) {
    CVariant variant;
    variant.SetString("12");
    EXPECT_EQ(variant.ToInt(), 12);
    variant.SetString("0x20");
    EXPECT_EQ(variant.ToInt(), 32);
    variant.SetInt(7);
    EXPECT_EQ(variant.ToString(), "7");
    EXPECT_FALSE(variant.IsString());
    variant.SetInt(-8);
    EXPECT_EQ(variant.ToString(), "-8");
    variant.SetString("abc");
    EXPECT_TRUE(variant.IsString());
    EXPECT_EQ(variant.ToString(), "abc");
    EXPECT_EQ(variant.ToInt(), 0);
}

TEST(VariantTest, IsNumeric) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},    {"0", true},     {"-12", true}, {"-", true},     {"0x", true},
        {"0XaF", true}, {"0x1g", false}, {" 5", false}, {"+5", false},   {"1-2", false},
        {"--1", false}, {"5 ", false},   {"x", false},  {"0x-1", false},
    };
    for (const auto& [text, numeric] : cases) {
        CVariant variant;
        variant.SetString(text);
        EXPECT_EQ(variant.IsNumeric(), numeric) << '"' << text << '"';
    }
    EXPECT_TRUE(CVariant(-3).IsNumeric());
}

TEST(VariantTest, EqualsIntNeedsANumericValue) {
    CVariant text(std::string("5"));
    EXPECT_TRUE(text.EqualsInt(5));
    EXPECT_FALSE(text.EqualsInt(6));
    CVariant hex(std::string("0x10"));
    EXPECT_TRUE(hex.EqualsInt(16));
    // " 5" reads as 5 but is no numeric text.
    CVariant padded(std::string(" 5"));
    EXPECT_EQ(padded.ToInt(), 5);
    EXPECT_FALSE(padded.EqualsInt(5));
    CVariant empty(std::string(""));
    EXPECT_FALSE(empty.EqualsInt(0));
    EXPECT_TRUE(CVariant(0).EqualsInt(0));
}

TEST(VariantTest, AppendTextTurnsANumberIntoText) {
    CVariant variant(12);
    variant.AppendText("ab");
    EXPECT_TRUE(variant.IsString());
    EXPECT_EQ(variant.ToString(), "12ab");
    variant.SetString("3");
    EXPECT_EQ(variant.ToInt(), 3);
    variant.AppendText("4");
    EXPECT_EQ(variant.ToInt(), 34);
}

} // namespace
