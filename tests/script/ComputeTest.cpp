/*
 * Tests the expression evaluator of COrvanteVariables and CCompute, mostly through
 * EvaluateToString, which returns the result as text and the empty text for any failed evaluation.
 * The fixture builds a Shift_JIS table with ' as quote character and a fixed set of variables,
 * some with '.', '=' or '!' in their names, and Check runs a table of expression and expected-text
 * pairs against it. Further tests cover precedence, texts against numbers, 32-bit wrapping and
 * saturation, names with computed parts, creation on use, local frames, the nesting cap, multibyte
 * text and the operator lookup.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "script/OrvanteVariables.h"

namespace {

struct Case {
    std::string expression;
    std::string expected; // "" is the failed evaluation
};

class ComputeTest : public ::testing::Test {
protected:
    // ' must be added as a quote character: a table without one reads 'q' as a name, as
    // QuoteCharactersAreConfigurable shows.
    ComputeTest() : variables(SHIFT_JIS) {
        variables.AddQuoteChar('\'');
        variables.SetString("x", "a");
        variables.SetInt("five", 5);
        variables.SetString("fiveText", "5");
        variables.SetString("hexText", "0xFFFFFFFF");
        variables.SetInt("min", INT_MIN);
        variables.SetInt("m1", -1);
        variables.SetInt("i", 2);
        variables.SetInt("val2", 20);
        variables.SetInt("val3", 30);
        // These names show that '.', '=' and '!' are read as parts of names; a.2.b is what a.(i).b
        // reaches with i set to 2.
        variables.SetInt("a.2.b", 7);
        variables.SetInt("a=b", 4);
        variables.SetInt("!flag", 1);
        // a and b are both 1 while a=b is 4, so a==b compares two variables and a=b reads one.
        variables.SetInt("a", 1);
        variables.SetInt("b", 1);
    }

    void Check(const std::vector<Case>& cases) {
        for (const auto& c : cases)
            EXPECT_EQ(variables.EvaluateToString(c.expression), c.expected) << c.expression;
    }

    COrvanteVariables variables;
};

TEST_F(ComputeTest, PrecedenceAndSigns) {
    // Division and remainder truncate toward zero, so -7/2 is -3 and -7%3 is -1, and the remainder
    // takes the left operand's sign (7%-3 is 1); comparisons bind tighter than ==, and && tighter
    // than ||, so 0||0&&1 is 0.
    Check({
        {"1+2*3", "7"},   {"(1+2)*3", "9"},    {"7/2", "3"},     {"-7/2", "-3"},      {"-7%3", "-1"},
        {"7%-3", "1"},    {"-5", "-5"},        {"3*-5", "-15"},  {"5--3", "8"},       {"+5", "5"},
        {"2*+3", "6"},    {"2*3+4*5", "26"},   {"10-2*3", "4"},  {"2*(3+4)*5", "70"}, {"1+2<4", "1"},
        {"2<1==0", "1"},  {"1==1&&0||1", "1"}, {"0||0&&1", "0"}, {"1||0&&0", "1"},    {" 1 +\t2\r\n", "3"},
        {"0-five", "-5"},
    });
}

TEST_F(ComputeTest, OneGroupAssociatesToTheLeft) {
    // Equal operators group left to right, which matters when + meets a text: 1+2+'a' adds first
    // to 3 and then joins to 3a, while 'a'+1+2 joins at each step to a12.
    Check({
        {"10-3-2", "5"},
        {"8/2/2", "2"},
        {"1+2+'a'", "3a"},
        {"'a'+1+2", "a12"},
        {"2-3+4", "3"},
        {"100/10*2", "20"},
        {"7%4*3", "9"},
    });
}

TEST_F(ComputeTest, PlusAddsNumericOperandsAndJoinsTexts) {
    // + adds when both operands read as numbers, the quoted '1' and hex '0x10' among them, and
    // joins otherwise; ' 5' with its leading blank is not read as a number, and the other
    // operators read a non-numeric text as 0.
    Check({
        {"'ab'+'cd'", "abcd"},
        {"'1'+'2'", "3"},
        {"x+1", "a1"},
        {"1+x", "1a"},
        {"'0x10'+1", "17"},
        {"' 5'+1", " 51"},
        {"fiveText+five", "10"},
        {"'a'*2", "0"},
        {"'a'-1", "-1"},
        {"'it\\'s'", "it's"},
        {"'\\\\'", "\\"},
    });
    // A variable operand is read, never written by the evaluation.
    EXPECT_EQ(variables.EvaluateToString("x+'b'+'c'"), "abc");
    // Evaluating reads its operands but never changes them.
    EXPECT_EQ(variables.GetString("x"), "a");
    EXPECT_EQ(variables.EvaluateToString("five*2+1"), "11");
    EXPECT_EQ(variables.GetInt("five"), 5);
}

TEST_F(ComputeTest, ComparisonsUseTextsWhenATextTakesPart) {
    // Equality with a text operand compares the texts, so '01'==1 and '05'==five fail though the
    // numbers agree, while fiveText==five holds with both read as 5; logical operators give 0 or
    // 1, so 2&&-1 is 1.
    Check({
        {"'a'=='a'", "1"},
        {"'01'==1", "0"},
        {"'5'<10", "1"},
        {"'b'!='a'", "1"},
        {"five==5", "1"},
        {"fiveText==five", "1"},
        {"'05'==five", "0"},
        {"five!=5", "0"},
        {"'abc'<1", "1"},
        {"1<=1", "1"},
        {"2>=3", "0"},
        {"3>2", "1"},
        {"x==x", "1"},
        {"2&&-1", "1"},
        {"0||0", "0"},
    });
}

TEST_F(ComputeTest, ErrorsGiveTheEmptyText) {
    // A sign is taken only as part of a number literal, so -x, +five, 5--five and -min fail while
    // 0-five works; every failure, even inside a larger expression such as (1/0)+1, gives the
    // empty text.
    Check({
        {"7/0", ""},     {"7%0", ""},     {"1/(2-2)", ""}, {"a b", ""},     {"5 3", ""},
        {"5+", ""},      {"", ""},        {"   ", ""},     {"*5", ""},      {"-x", ""},
        {"+five", ""},   {"(1/0)+1", ""}, {"5'a'", ""},    {"(1)(2)", ""},  {"five (1)", ""},
        {"ab'c", ""},    {"1+'abc", ""},  {"'abc", ""},    {"5 'abc'", ""}, {"1+*2", ""},
        {"5--five", ""}, {"()", ""},      {"1+()", ""},    {")", ""},       {"-min", ""},
    });
}

TEST_F(ComputeTest, ParenthesesEndTheTextOrGoMissing) {
    // An unmatched ')' ends the evaluation and what follows stays unread; a '(' left open is
    // closed by the end of the text.
    Check({{"1+2)+3", "3"}, {"(1+2", "3"}, {"((2)", "2"}, {"(1+2))*5", "3"}});
    const std::string text = "1+2)+3";
    const char* cursor = text.c_str();
    // EvaluateExpression moves the cursor just past the ')' that ended the evaluation.
    ASSERT_NE(variables.EvaluateExpression(cursor), nullptr);
    EXPECT_STREQ(cursor, "+3");
    variables.ClearTemporaries();
}

TEST_F(ComputeTest, HexLiteralsSaturateWhileVariablesReadAs32Bits) {
    // A literal past INT_MAX, hex or decimal, is clamped to 2147483647, so -2147483648 is the
    // clamped value negated; a text variable holding 0xFFFFFFFF is read as the 32-bit pattern,
    // giving -1.
    Check({
        {"0x10+1", "17"},
        {"0xFFFFFFFF", "2147483647"},
        {"hexText+0", "-1"},
        {"99999999999", "2147483647"},
        {"-2147483648", "-2147483647"},
        {"0x", "0"},
        {"0X1f", "31"},
        {"0xg", ""},
        {"12abc", ""},
    });
}

TEST_F(ComputeTest, IntegerResultsWrapIn32Bits) {
    // Results wrap in 32 bits: 65536*65536 is 2^32, which wraps to 0, 46341*46341 = 2147488281
    // wraps to -2147479015, and INT_MIN divided by -1 gives INT_MIN with remainder 0 instead of
    // failing.
    Check({
        {"2147483647+1", "-2147483648"},
        {"0x7FFFFFFF+1", "-2147483648"},
        {"65536*65536", "0"},
        {"-2147483647-2", "2147483647"},
        {"min-1", "2147483647"},
        {"min*m1", "-2147483648"},
        {"min/m1", "-2147483648"},
        {"min%m1", "0"},
        {"min/-1", "-2147483648"},
        {"min%-1", "0"},
        {"0-min", "-2147483648"},
        {"46341*46341", "-2147479015"},
    });
}

TEST_F(ComputeTest, SingleEqualsAndBangBelongToNames) {
    // A single '=' and a leading '!' belong to the name: a=b+1 reads the variable a=b (4) and adds
    // 1, and a=b==4 compares that variable with 4.
    Check({{"a=b+1", "5"}, {"!flag", "1"}, {"!flag&&1", "1"}, {"a==b", "1"}, {"a!=b", "0"}, {"a=b==4", "1"}});
    // "+=" is no operator: "a+=1" is one name.
    EXPECT_EQ(variables.EvaluateToString("a+=1"), "0");
    EXPECT_NE(variables.Find("a+=1"), nullptr);
}

TEST_F(ComputeTest, ParenthesesInsideANameComputeAPartOfIt) {
    // Parentheses attached to a name evaluate their content and put the result into the name: with
    // i=2, val(i) reads val2 (20) and val(i+1) reads val3 (30), and a failure inside fails the
    // whole.
    Check({
        {"val(i)", "20"},
        {"val(i+1)", "30"},
        {"val(i)+1", "21"},
        {"a.(i).b", "7"},
        {"val(i)*val(i+1)", "600"},
        {"val( i )", "20"},
        {"val(1/0)", ""},
        {"val('a)", ""},
    });
}

TEST_F(ComputeTest, NamesAreCreatedOnUse) {
    // An unknown name is created with 0, so fresh+1 gives 1.
    EXPECT_EQ(variables.EvaluateToString("fresh+1"), "1");
    ASSERT_NE(variables.Find("fresh"), nullptr);
    EXPECT_EQ(variables.GetInt("fresh"), 0);

    // The flag is reset first, so only creating g.fresh can set it.
    variables.SetGlobalsDirty(false);
    EXPECT_EQ(variables.EvaluateToString("g.fresh"), "0");
    EXPECT_TRUE(variables.IsGlobalsDirty());

    EXPECT_EQ(variables.EvaluateToString("fresh2 5"), "");
    EXPECT_NE(variables.Find("fresh2"), nullptr) << "a created variable stays when the expression fails";
}

TEST_F(ComputeTest, ASingleNameYieldsTheVariableItself) {
    const char* cursor = "five";
    // A lone name yields the table's own entry for the variable.
    EXPECT_EQ(variables.EvaluateExpression(cursor), variables.Find("five"));
    variables.ClearTemporaries();
}

TEST_F(ComputeTest, LocalFrameAnswersFirstAndNewNamesGoToTheMainTable) {
    // A name found in the pushed frame wins over the main table: i is 3 there, so val(i) reads
    // val3.
    variables.PushFrame();
    variables.TopFrame()->SetInt("i", 3);
    EXPECT_EQ(variables.EvaluateToString("val(i)"), "30");
    EXPECT_EQ(variables.EvaluateToString("i+newName"), "3");
    // newName was in neither table; it is created in the main table, not in the frame.
    EXPECT_EQ(variables.TopFrame()->Find("newName"), nullptr);
    variables.PopFrame();
    EXPECT_NE(variables.Find("newName"), nullptr);
}

TEST_F(ComputeTest, QuoteCharactersAreConfigurable) {
    CCompute plain(SHIFT_JIS);
    EXPECT_EQ(plain.EvaluateToString("'q'"), "0") << "without quote characters 'q' is a name";
    EXPECT_NE(plain.Find("'q'"), nullptr);
    plain.AddQuoteChar('"');
    // Once " is a quote character, "q"+1 joins to q1.
    EXPECT_EQ(plain.EvaluateToString("\"q\"+1"), "q1");
}

// Operands held in the list must survive the table growing under them.
TEST_F(ComputeTest, OperandsSurviveTheTableGrowing) {
    // Each newN is created during the evaluation, growing the table while earlier operands such as
    // five are still pending; all are 0, so the sum is 5 + 5.
    std::string expression = "five";
    for (int n = 0; n < 2000; ++n)
        expression += "+new" + std::to_string(n);
    expression += "+five";
    EXPECT_EQ(variables.EvaluateToString(expression), "10");
    std::string computed = "x";
    for (int n = 0; n < 500; ++n)
        computed += "+v(new" + std::to_string(n) + "+k" + std::to_string(n) + ")";
    EXPECT_EQ(variables.EvaluateToString(computed), "a" + std::string(500, '0'));
}

TEST_F(ComputeTest, NestingIsCappedAndDeeperTextFailsWhole) {
    const int cap = CCompute::kMaxNesting;
    // Exactly kMaxNesting open parentheses are accepted; one more fails the whole evaluation,
    // whether closed or not.
    EXPECT_EQ(variables.EvaluateToString(std::string(cap, '(') + "1" + std::string(cap, ')')), "1");
    EXPECT_EQ(variables.EvaluateToString(std::string(cap + 1, '(') + "1" + std::string(cap + 1, ')')), "");
    EXPECT_EQ(variables.EvaluateToString("1+" + std::string(cap + 1, '(') + "1"), "");
    EXPECT_EQ(variables.EvaluateToString(std::string(100000, '(')), "");
    // Input far past the cap, bare parentheses or nested computed names, also gives the empty
    // text.
    std::string names;
    for (int n = 0; n < 100000; ++n)
        names += "v(";
    EXPECT_EQ(variables.EvaluateToString(names), "");
    EXPECT_EQ(variables.EvaluateToString("1+2"), "3") << "the next evaluation is not affected";
}

TEST_F(ComputeTest, TextEndsAtTheFirstZeroByte) {
    // The std::string holds a zero byte at index 3: evaluation stops there, so +5 is never read
    // and the literal cut by it is left unclosed.
    EXPECT_EQ(variables.EvaluateToString(std::string("1+2\0+5", 6)), "3");
    EXPECT_EQ(variables.EvaluateToString(std::string("'ab\0'", 5)), "");
}

// Shift_JIS characters whose second byte is syntax in ASCII: ポ (0x83 0x7C, "|"),
// 表 (0x95 0x5C, "\"), ソ (0x83 0x5C).
TEST(ComputeMultibyteTest, ShiftJisCharactersStayWhole) {
    COrvanteVariables variables(SHIFT_JIS);
    variables.AddQuoteChar('\'');
    variables.SetInt("\x83\x7c", 1);
    variables.SetInt("\x83\x5c\x83\x7c", 6);
    // A lead byte keeps its trail byte: a 0x5C trail inside a literal is no escape, an escape
    // before a two-byte character takes both bytes, and a lead byte or escape with nothing after
    // it fails.
    const std::vector<Case> cases = {
        {"\x83\x7c||0", "1"},
        {"\x83\x7c|| 0", "1"},
        {"\x83\x5c\x83\x7c*2", "12"},
        {"'\x95\x5c'", "\x95\x5c"},
        {"'\x95\x5c'+'x'", "\x95\x5cx"},
        {"'\\\x95\x5c'", "\x95\x5c"},
        {"'\x83\x5c\x83\x7c'==\x83\x5c\x83\x7c", "0"},
        {"1+\x83", ""},  // a lead byte cut short by the end
        {"'ab\\", ""},   // an escape at the end
        {"'ab\x83", ""}, // a lead byte at the end of a literal
    };
    for (const auto& c : cases)
        EXPECT_EQ(variables.EvaluateToString(c.expression), c.expected) << c.expression;
}

TEST(ComputeMultibyteTest, Utf8NamesAndLiterals) {
    COrvanteVariables variables(UTF_8);
    variables.AddQuoteChar('\'');
    variables.SetInt("\xe5\xa4\x89\xe6\x95\xb0", 4); // 変数
    // In UTF-8 a cut-short sequence inside quotes ends at the quote and is kept as it is, while
    // one at the end of the text fails.
    const std::vector<Case> cases = {
        {"\xe5\xa4\x89\xe6\x95\xb0+1", "5"},
        {"'\xe6\x97\xa5\xe6\x9c\xac'+1", "\xe6\x97\xa5\xe6\x9c\xac"
                                         "1"},
        {"'\\\xe6\x97\xa5'", "\xe6\x97\xa5"},
        {"'\xe6\x97'", "\xe6\x97"}, // a cut-short sequence ends at the quote
        {"1+\xe6\x97", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(variables.EvaluateToString(c.expression), c.expected) << c.expression;
}

TEST(ComputeOperatorTest, OperatorAtLooksAtTwoBytes) {
    // OperatorAt reads at most two bytes and returns 0 when no operator starts there; += , -=, +|
    // and <& give 0 although their first byte alone is an operator, while <> gives OP_LESS.
    const std::pair<const char*, uint32_t> cases[] = {
        {"*", CCompute::OP_MULTIPLY},
        {"/", CCompute::OP_DIVIDE},
        {"%", CCompute::OP_MODULO},
        {"+", CCompute::OP_ADD},
        {"-", CCompute::OP_SUBTRACT},
        {"<", CCompute::OP_LESS},
        {">", CCompute::OP_GREATER},
        {"<=", CCompute::OP_LESS_EQUAL},
        {">=", CCompute::OP_GREATER_EQUAL},
        {"==", CCompute::OP_EQUAL},
        {"!=", CCompute::OP_NOT_EQUAL},
        {"&&", CCompute::OP_AND},
        {"||", CCompute::OP_OR},
        {"+=", 0},
        {"-=", 0},
        {"=", 0},
        {"!", 0},
        {"&", 0},
        {"|", 0},
        {"+|", 0},
        {"<&", 0},
        {"&|", 0},
        {"a", 0},
        {"<>", CCompute::OP_LESS},
    };
    for (const auto& [text, code] : cases) {
        const std::string s = text;
        EXPECT_EQ(CCompute::OperatorAt(s.data(), s.data() + s.size()), code) << text;
    }
    // OperatorLength gives the bytes the operator takes: 1 for one-character operators, 2 for
    // two-character ones.
    EXPECT_EQ(CCompute::OperatorLength(CCompute::OP_LESS), 1u);
    EXPECT_EQ(CCompute::OperatorLength(CCompute::OP_LESS_EQUAL), 2u);
    EXPECT_EQ(CCompute::OperatorLength(CCompute::OP_OR), 2u);
    // The byte after the end is not looked at.
    const char both[] = "&&";
    // With the end set after the first '&', the second is out of range, and a lone '&' is no
    // operator.
    EXPECT_EQ(CCompute::OperatorAt(both, both + 1), 0u);
}

} // namespace
