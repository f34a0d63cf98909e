/*
 * Tests CIni, which parses INI text into named sections of key/value pairs under a charset kind
 * that decides where multi-byte characters end. One table compares the whole parse result for each
 * syntax rule, and the Shift_JIS tests check that second bytes of double-byte characters are never
 * taken as a backslash or a bracket, and that Shift_JIS text read under the UTF-8 rule keeps every
 * key. The typed getters and font helpers are checked against missing, empty and malformed values,
 * with TrimValue and MakeIni tested on their own.
 */
#include <gtest/gtest.h>

#include <climits>

#include "core/Ini.h"

namespace {

using Sections = CIni::Sections;

// One table row: a label printed on failure, the charset given to CIni, the input, and the full
// expected Sections, which after Parse always include the unnamed section "" for pairs before the
// first header.
struct ParseCase {
    const char* what;
    CharsetKind kind;
    std::string text;
    Sections expected;
};

// Whole-structure comparisons, so a stray section or key fails as well as a missing one.
TEST(IniTest, ParseGivesSectionsAndPairs) {
    // Rules shown by the rows: a repeated section name replaces the earlier section whole (W keeps
    // only A=3), a later equal key overwrites, only a line starting with ';' after blanks is a
    // comment, a line without '=' joins the next key with a line feed, backslash escapes apply in
    // names and keys but not in values, and a zero byte ends the text.
    const ParseCase cases[] = {
        {"header and CR LF line",
         SHIFT_JIS,
         "[WINDOWS]\r\nWIDTH = 1280\r\n",
         {{"", {}}, {"WINDOWS", {{"WIDTH", "1280"}}}}},
        {"pairs before the first header",
         UTF_8,
         "A=1\n[S]\nB=2\n",
         {{"", {{"A", "1"}}}, {"S", {{"B", "2"}}}}},
        {"no header at all", UTF_8, "A=1", {{"", {{"A", "1"}}}}},
        {"empty text", UTF_8, "", {{"", {}}}},
        {"last line without line feed",
         SHIFT_JIS,
         "[W]\nBOOT=start.iet",
         {{"", {}}, {"W", {{"BOOT", "start.iet"}}}}},
        {"last key without equals sign", UTF_8, "[W]\nLONE", {{"", {}}, {"W", {{"LONE", ""}}}}},
        {"empty value", UTF_8, "[W]\nK=\n", {{"", {}}, {"W", {{"K", ""}}}}},
        {"second section of a name replaces the first",
         UTF_8,
         "[W]\nA=1\nB=2\n[X]\n[W]\nA=3\n",
         {{"", {}}, {"W", {{"A", "3"}}}, {"X", {}}}},
        {"later equal key wins", UTF_8, "[W]\nA=1\nA=2\n", {{"", {}}, {"W", {{"A", "2"}}}}},
        {"semicolon inside a key", UTF_8, "[W]\nA;B=1\n", {{"", {}}, {"W", {{"A;B", "1"}}}}},
        {"comment line", UTF_8, "[W]\n;A=1\n  ; indented\nB=2\n", {{"", {}}, {"W", {{"B", "2"}}}}},
        {"no comment after a value", UTF_8, "[W]\nA=1 ; note\n", {{"", {}}, {"W", {{"A", "1 ; note"}}}}},
        {"key and value trimmed, section name not",
         UTF_8,
         "[ W ]\n\t K \t= \t v w \r\n",
         {{"", {}}, {" W ", {{"K", "v w"}}}}},
        {"line without equals sign continues the key",
         UTF_8,
         "[W]\nA\nB=1\n",
         {{"", {}}, {"W", {{"A\nB", "1"}}}}},
        {"escapes in section names and keys",
         UTF_8,
         "[a\\]b]\nk\\=x=v\\n\n",
         {{"", {}}, {"a]b", {{"k=x", "v\\n"}}}}},
        {"equals sign and brackets in a value", UTF_8, "[W]\nA=b=[c]\n", {{"", {}}, {"W", {{"A", "b=[c]"}}}}},
        {"escape at the end of the text", UTF_8, "[W]\nA\\", {{"", {}}, {"W", {{"A", ""}}}}},
        {"text ends at a zero byte",
         UTF_8,
         std::string("[W]\nA=1\0\nB=2\n", 13),
         {{"", {}}, {"W", {{"A", "1"}}}}},
        {"unclosed header", UTF_8, "A=1\n[W", {{"", {{"A", "1"}}}, {"W", {}}}},
    };
    for (const auto& c : cases) {
        // A new CIni for each row, so no row sees another's sections.
        CIni ini(c.kind);
        ini.Parse(c.text);
        EXPECT_EQ(ini.GetSections(), c.expected) << c.what;
    }
}

// In Shift_JIS the second byte of 表 (0x95 0x5C) is the backslash and that of ゾ (0x83 0x5D)
// the closing bracket; both stay inside their characters, also right after an escape.
TEST(IniTest, ShiftJisSecondBytesAreNotSyntax) {
    const std::string hyou = "\x95\x5c"; // 表
    const std::string ji = "\x8e\xa6";   // 示
    const std::string zo = "\x83\x5d";   // ゾ
    // 表 appears as a section name, a key part and a value, ゾ begins a section name and a key, and
    // the last key escapes 表: the backslash is dropped and 表 stays whole.
    const std::string text = "[" + hyou + "]\n" + hyou + ji + "=" + hyou + "\n[" + zo + "x]\n" + zo + "=1\n" +
                             ji + "\\" + hyou + "=2\n";
    CIni ini(SHIFT_JIS);
    ini.Parse(text);
    EXPECT_EQ(ini.GetSections(),
              (Sections{{"", {}}, {hyou, {{hyou + ji, hyou}}}, {zo + "x", {{zo, "1"}, {ji + hyou, "2"}}}}));
}

// "system.ini" is read with the UTF-8 rule although most games write it in Shift_JIS: a
// Shift_JIS byte that looks like a UTF-8 lead must not take the line end and the next key.
TEST(IniTest, ShiftJisFileReadAsUtf8KeepsEveryKey) {
    const std::string title = "\xb9\xde\xb0\xd1";     // ｹﾞｰﾑ: ends in 0xD1, a two-byte UTF-8 lead
    const std::string kanji = "\x83\x65\x83\x58\xe3"; // テス and a lone 0xE3
    // Values end in CR LF; if a UTF-8 lead byte at a value's end took the bytes after it, WIDTH
    // and HEIGHT would vanish into TITLE and NAME. The lone lead byte ending the text gives LAST
    // an empty value.
    const std::string text =
        "[WINDOWS]\r\nTITLE=" + title + "\r\nWIDTH=800\r\nNAME=" + kanji + "\r\nHEIGHT=600\r\nLAST=\xf0";
    CIni ini(UTF_8);
    ini.Parse(text);
    EXPECT_EQ(
        ini.GetSections(),
        (Sections{{"", {}},
                  {"WINDOWS",
                   {{"TITLE", title}, {"WIDTH", "800"}, {"NAME", kanji}, {"HEIGHT", "600"}, {"LAST", ""}}}}));
    EXPECT_EQ(ini.GetInt("WINDOWS", "WIDTH", 0), 800);
    EXPECT_EQ(ini.GetInt("WINDOWS", "HEIGHT", 0), 600);
}

TEST(IniTest, TypedLookupsAndDefaults) {
    CIni ini(SHIFT_JIS);
    ini.Parse("[W]\nEMPTY=\nNUM= -42px\nNOTE=1 ; note\nZERO=0\nWORD=abc\nBIG=99999999999\n"
              "[FONT]\nSIZE=24\nCOLOR_32=1\n");
    // The blank before -42px is trimmed away.
    EXPECT_EQ(ini.GetValue("W", "NUM"), "-42px");
    EXPECT_EQ(ini.GetValue("W", "MISSING"), "");
    EXPECT_EQ(ini.GetValue("MISSING", "NUM"), "");
    EXPECT_EQ(ini.GetValue("w", "NUM"), "") << "section names are case-sensitive";
    EXPECT_EQ(ini.GetValue("W", "num"), "") << "keys are case-sensitive";

    // GetString returns an empty value that is present rather than the default; only a missing key
    // gives the default.
    EXPECT_EQ(ini.GetString("W", "EMPTY", "dflt"), "");
    EXPECT_EQ(ini.GetString("W", "MISSING", "dflt"), "dflt");

    // GetInt keeps the default for empty or missing values, reads a leading number and ignores
    // what follows (-42px gives -42, "1 ; note" gives 1), gives 0 for text without digits and
    // INT_MAX for a number too large.
    EXPECT_EQ(ini.GetInt("W", "EMPTY", 7), 7);
    EXPECT_EQ(ini.GetInt("W", "MISSING", 7), 7);
    EXPECT_EQ(ini.GetInt("W", "NUM", 7), -42);
    EXPECT_EQ(ini.GetInt("W", "NOTE", 7), 1);
    EXPECT_EQ(ini.GetInt("W", "WORD", 7), 0);
    EXPECT_EQ(ini.GetInt("W", "BIG", 7), INT_MAX);

    // GetBool keeps the default for empty or missing values and otherwise follows the number: 0
    // and the digitless abc are false, -42 is true.
    EXPECT_TRUE(ini.GetBool("W", "EMPTY", true));
    EXPECT_FALSE(ini.GetBool("W", "MISSING", false));
    EXPECT_FALSE(ini.GetBool("W", "ZERO", true));
    EXPECT_FALSE(ini.GetBool("W", "WORD", true));
    EXPECT_TRUE(ini.GetBool("W", "NUM", false));

    // The font helpers read the FONT section: a missing SIZE gives 0, and COLOR_32 counts as set
    // here at 1 but not at 0, empty or missing.
    EXPECT_EQ(ini.GetFontInt("SIZE"), 24);
    EXPECT_EQ(ini.GetFontInt("MISSING"), 0);
    EXPECT_TRUE(ini.IsFontColor32());
    for (const char* color : {"[FONT]\nCOLOR_32=0\n", "[FONT]\nCOLOR_32=\n", "[FONT]\nSIZE=1\n"}) {
        // Each Parse replaces all sections, so each string is judged alone.
        ini.Parse(color);
        EXPECT_FALSE(ini.IsFontColor32()) << color;
    }
}

TEST(IniTest, ParseReplacesEarlierSections) {
    CIni ini(UTF_8);
    ini.Parse("[A]\nK=1\n");
    ini.Parse("[B]\nK=2\n");
    EXPECT_EQ(ini.GetValue("A", "K"), "");
    EXPECT_EQ(ini.GetValue("B", "K"), "2");
}

TEST(IniTest, TrimValueNeverCutsACharacter) {
    const CIni sjis(SHIFT_JIS);
    // Space, tab, CR and LF are trimmed from both ends.
    EXPECT_EQ(sjis.TrimValue(" \t\r\n a b \r\n\t "), "a b");
    EXPECT_EQ(sjis.TrimValue("   "), "");
    EXPECT_EQ(sjis.TrimValue(""), "");
    // A lead byte takes the blank after it as its second byte.
    EXPECT_EQ(sjis.TrimValue(" \x82 "), "\x82 ");
    EXPECT_EQ(sjis.TrimValue(" \x82\xa0 "), "\x82\xa0");
    const CIni utf8(UTF_8);
    EXPECT_EQ(utf8.TrimValue(" \xe3\x80\x80 "), "\xe3\x80\x80") << "an ideographic space is not a blank";
    EXPECT_EQ(utf8.TrimValue("a \xe3\x81"), "a \xe3\x81") << "a cut-short character is kept";
}

// MakeIni uses the process-wide charset kind current at the call; the kind is restored before any
// assertion can end the test, and the new object has no sections at all, not even the unnamed one.
TEST(IniTest, MakeIniTakesTheCurrentCharsetKind) {
    const CharsetKind before = GetCharsetKind();
    SetCharsetKind(EUC_JP);
    const auto ini = MakeIni();
    SetCharsetKind(before);
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(ini->GetCharset(), EUC_JP);
    EXPECT_TRUE(ini->GetSections().empty());
}

} // namespace
