#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "script/ScriptParser.h"

namespace {

// The scanner configured as the engine's parser configures it, writing down every hook call.
class RecordingScanner : public CScriptParser {
public:
    // Letters start line commands by default, so "Hello[r]World" becomes the single event "line
    // Hello[r]World". Cases that test runs beginning with a letter pass false to get head, text
    // and end events instead.
    explicit RecordingScanner(CharsetKind kind = SHIFT_JIS, bool letters = true) {
        SetEncoding(kind);
        singleCharCommands = {'@'};
        lineCommandHeads = {'*'};
        // Each pair is an open and a close character; OnTag receives both, which is why a "[r]"
        // tag is recorded as "tag[] r".
        tagBrackets = {{'[', ']'}};
        // Both markers also end an unquoted tag value, as CommentEndsUnquotedValue expects, while
        // inside a quoted value they stay part of the text.
        lineComments = {"//", ";"};
        blockComments = {{"/*", "*/"}};
        lettersStartLineCommands = letters;
    }

    // Scans a copy held in a buffer of exactly the text and its zero, so a step past the
    // terminator is a heap overflow that the sanitizer build reports.
    void Scan(const std::string& text) {
        // One extra byte holds the terminating zero, and memcpy copies it too, so the buffer ends
        // exactly at the terminator.
        buffer = std::make_unique<char[]>(text.size() + 1);
        std::memcpy(buffer.get(), text.c_str(), text.size() + 1);
        // The buffer is a member, so the text outlives Parse; a later Scan replaces it only after
        // the previous parse has finished.
        SetText(buffer.get());
        Parse();
    }

    std::vector<std::string> events;
    // This is kept parallel to events: the entry at index i is the line number at the moment event
    // i was recorded.
    std::vector<int> lines; // lineNumber at each event

protected:
    // Both vectors are pushed together, so they always have the same length and can be compared
    // index by index.
    void Record(std::string event) {
        events.push_back(std::move(event));
        lines.push_back(lineNumber);
    }
    void OnSingleCharCommand(char command) override { Record(std::string("cmd ") + command); }
    void OnLineCommand(char head, const std::string& name, const Arguments& arguments) override {
        std::string event = "line ";
        // A zero head is left out, so a command started by a letter prints as its bare name, as in
        // "line name|a".
        if (head != '\0') event += head;
        event += name;
        // Arguments are joined with "|" exactly as received, so "name a, b" shows its kept leading
        // blank as "line name|a| b".
        for (const auto& argument : arguments)
            event += "|" + argument;
        Record(event);
    }
    void OnTag(char open, char close, const std::string& name, Params parameters) override {
        std::string event = std::string("tag") + open + close + " " + name;
        // The expected strings list keys in sorted order, with bare words under the keys 0, 1 and
        // so on; for example "[a b c=1 d]" gives "0=b 1=d c=1".
        for (const auto& [key, value] : parameters)
            event += " " + key + "=" + value;
        Record(event);
    }
    void OnLineHead() override { Record("head"); }
    void OnText(const std::string& run) override { Record("text <" + run + ">"); }
    // This receives the last visible character of the line, which is a whole multibyte character
    // where the text has one, never a single byte of it.
    void OnLineEnd(const std::string& last) override { Record("end <" + last + ">"); }
    void OnBlankLine() override { Record("blank"); }

private:
    std::unique_ptr<char[]> buffer;
};

// The defaults match the scanner constructor; a trailing false marks a plain-text case, and kind
// selects UTF_8 or EUC_JP for the encoding cases.
struct ScanCase {
    const char* name;
    std::string text;
    std::vector<std::string> events;
    bool letters = true;
    CharsetKind kind = SHIFT_JIS;
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, GivesTheHookCalls) {
    const ScanCase& c = GetParam();
    // A fresh scanner per case keeps events and lineNumber from leaking between cases.
    RecordingScanner scanner(c.kind, c.letters);
    scanner.Scan(c.text);
    EXPECT_EQ(scanner.events, c.events);
}

// Syntax: runs, tags, commands, comments, escapes, line commands.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ScanTable,
    ::testing::Values(
        ScanCase{"TextAndTag",
                 "Hello[r]World\n",
                 {"head", "text <Hello>", "tag[] r", "text <World>", "end <d>"},
                 false},
        ScanCase{"LetterAtLineHeadStartsLineCommand", "Hello[r]World\n", {"line Hello[r]World"}},
        ScanCase{"SingleCharCommand", "a@b", {"head", "text <a>", "cmd @", "text <b>"}, false},
        ScanCase{"EscapedCommand", "a\\@b", {"head", "text <a@b>"}, false},
        ScanCase{"EscapedBracketSemicolonBackslash", "x\\[\\;\\\\y", {"head", "text <x[;\\y>"}, false},
        ScanCase{"LineCommentAfterText", "text ; note", {"head", "text <text >"}, false},
        ScanCase{"SlashCommentAndTabsDropped",
                 "a\tb//c\nd",
                 {"head", "text <ab>", "end <b>", "head", "text <d>"},
                 false},
        ScanCase{"BlockCommentInsideRun", "a/* x\n y */b\n", {"head", "text <ab>", "end <b>"}, false},
        ScanCase{"SlashAloneIsText", "a/b\n", {"head", "text <a/b>", "end <b>"}, false},
        ScanCase{"TagParametersSorted", "[font size=20 color=0xff]", {"tag[] font color=0xff size=20"}},
        ScanCase{"BareWords", "[a b c=1 d]", {"tag[] a 0=b 1=d c=1"}},
        ScanCase{"BareWordBeforeClose", "[a b]", {"tag[] a 0=b"}},
        ScanCase{"CommentEndsUnquotedValue", "[sample value=a//b\nx=1]", {"tag[] sample value=a x=1"}},
        ScanCase{
            "QuotedValueKeepsEverything", "[sample value=\"a//b]\n;c\"]", {"tag[] sample value=a//b]\n;c"}},
        ScanCase{"EscapedQuoteInQuotedValue", "[a v=\"x\\\"y\"]", {"tag[] a v=x\"y"}},
        ScanCase{"LaterKeyWins", "[a k=1 k=2]", {"tag[] a k=2"}},
        ScanCase{"EmptyKeyDropsValue", "[a =1]", {"tag[] a"}},
        ScanCase{"EqualsBelongsToName", "[a=1]", {"tag[] a=1"}},
        ScanCase{"BlanksAroundEquals", "[a k = v]", {"tag[] a k=v"}},
        ScanCase{"TagSpansLines", "[a\n k=1\n]", {"tag[] a k=1"}}, ScanCase{"EmptyTagsDropped", "[][ ]", {}},
        ScanCase{"Label", "*start\n", {"line *start"}},
        ScanCase{"LabelAfterBlanksIsText", "  *start\n", {"head", "text <  *start>", "end <t>"}},
        ScanCase{"LabelAfterCommentIsText", "/**/*start\n", {"text <*start>", "end <t>"}},
        ScanCase{"LabelAfterTabIsLabel", "\t*start\n", {"line *start"}},
        ScanCase{"EscapeAtHeadIsText", "\\*start\n", {"head", "text <*start>", "end <t>"}},
        ScanCase{"LineCommandArguments", "name a, b\n", {"line name|a| b"}},
        ScanCase{"LineCommandEscapedComma", "name a\\,b,c\n", {"line name|a,b|c"}},
        ScanCase{"CommaInName", "name,a,b\n", {"line name,a,b"}},
        ScanCase{"AmpersandStartsLineCommand", "&linetag\n", {"line &linetag"}},
        ScanCase{
            "SjisTrailBackslashNotEscape", "\x95\x5C\x8E\xA6@", {"head", "text <\x95\x5C\x8E\xA6>", "cmd @"}},
        ScanCase{"SjisTrailBracketNotTag", "\x83\x5Bx", {"head", "text <\x83\x5Bx>"}},
        ScanCase{"SjisTrailInTagValue", "[a v=\x95\x5C]", {"tag[] a v=\x95\x5C"}},
        ScanCase{"SjisLastCharacterWhole",
                 "\x82\xA0\x82\xA2\n",
                 {"head", "text <\x82\xA0\x82\xA2>", "end <\x82\xA2>"}},
        ScanCase{"EscapedNewlineJoinsLines", "abc\\\ndef\n", {"head", "text <abc\ndef>", "end <f>"}, false},
        ScanCase{"EscapedLastCharacter", "ab\\@\n", {"head", "text <ab@>", "end <@>"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Blank lines and line ends.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScanTable,
    ::testing::Values(ScanCase{"EmptyLine", "\n", {"blank"}}, ScanCase{"TabsOnly", "\t\t\n", {"blank"}},
                      ScanCase{"CarriageReturnOnly", "\r\n", {"blank"}},
                      ScanCase{"CommentOnlyIsNotBlank", ";c\n", {}},
                      ScanCase{"BlanksAreText", "   \n", {"head", "text <   >", "end < >"}},
                      ScanCase{"CrLfLastVisible", " ab\r\n\r\n", {"head", "text < ab>", "end <b>", "blank"}},
                      ScanCase{"TagLineNotBlank", "[r]\n\n", {"tag[] r", "blank"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The end of the text in every construct: nothing is read past the terminating zero.
INSTANTIATE_TEST_SUITE_P(
    EndOfText, ScanTable,
    ::testing::Values(ScanCase{"LoneLeadByteInRun", "abc\x83", {"head", "text <abc>"}, false},
                      ScanCase{"LoneLeadByteAlone", "\x83", {}},
                      ScanCase{"FinalEscape", "abc\\", {"head", "text <abc>"}, false},
                      ScanCase{"EscapeBeforeLoneLead", "abc\\\x83", {"head", "text <abc>"}, false},
                      ScanCase{"UnterminatedQuote", "[a k=\"abc", {}},
                      ScanCase{"UnterminatedQuoteEndingInEscape", "[a k=\"abc\\", {}},
                      ScanCase{"UnterminatedQuoteEndingInLead", "[a k=\"abc\x83", {}},
                      ScanCase{"TagCutAfterName", "[a", {}}, ScanCase{"TagCutInValue", "[a k=v", {}},
                      ScanCase{"TagCutAfterEquals", "[a k=", {}},
                      ScanCase{"LabelWithoutNewline", "*lab", {"line *lab"}},
                      ScanCase{"LineCommandCutAfterComma", "name a,", {"line name|a"}},
                      ScanCase{"LineCommandCutInArgument", "name a", {"line name|a"}},
                      ScanCase{"LineCommandFinalEscape", "name a\\", {"line name|a"}},
                      ScanCase{"UnclosedBlockComment", "x/* open", {"head", "text <x>"}, false},
                      ScanCase{"CommentAtEndGivesEmptyRun", "[r];c", {"tag[] r", "text <>"}},
                      ScanCase{"TabsAtEndGiveEmptyRun", "\n\t", {"blank", "head", "text <>"}},
                      ScanCase{"Utf8CutShortCharacter", "abc\xE3\x81", {"head", "text <abc>"}, false, UTF_8},
                      ScanCase{"Utf8Whole",
                               "\xE3\x81\x82\n",
                               {"head", "text <\xE3\x81\x82>", "end <\xE3\x81\x82>"},
                               false,
                               UTF_8},
                      ScanCase{"EucLoneLead", "ab\xA4", {"head", "text <ab>"}, false, EUC_JP}),
    [](const auto& info) { return std::string(info.param.name); });

// Trace: the tag "a" is recorded at 2 because the newline inside its quoted value was already
// counted. "[b]" comes at 5 after the comment's two newlines, the blank line is reported at 6
// before its own newline, and "@" comes at 7.
TEST(ScriptParser, LineNumbersCountEveryConsumedNewline) {
    RecordingScanner scanner(SHIFT_JIS, false);
    scanner.Scan("[a v=\"1\n2\"]\n/*\n\n*/[b]\n\n@");
    EXPECT_EQ(scanner.events, (std::vector<std::string>{"tag[] a v=1\n2", "tag[] b", "blank", "cmd @"}));
    EXPECT_EQ(scanner.lines, (std::vector<int>{2, 5, 6, 7}));
}

// Mixing bare newlines with carriage-return-and-newline endings checks when each line command hook
// runs relative to the counting of its terminator.
TEST(ScriptParser, LineCommandHookRunsAfterItsTerminator) {
    RecordingScanner scanner;
    scanner.Scan("name a\nname b\r\nname\n*l\r\n");
    EXPECT_EQ(scanner.events,
              (std::vector<std::string>{"line name|a", "line name|b", "line name", "line *l"}));
    // A bare newline is counted before the hook; a carriage return ends the line first.
    EXPECT_EQ(scanner.lines, (std::vector<int>{2, 2, 4, 5}));
}

// The first line is scanned with letters starting line commands. Once the tag hook clears the
// flag, "word two" is read as plain text, so the change applies from the cursor onward and not
// back to the start.
TEST(ScriptParser, ConfigurationChangesActFromTheCursorOn) {
    // A scanner whose tag hook turns the letter rule off, as a directive does.
    class Switching : public RecordingScanner {
    protected:
        void OnTag(char open, char close, const std::string& name, Params parameters) override {
            RecordingScanner::OnTag(open, close, name, std::move(parameters));
            // The flag is cleared after recording the tag, so the tag event itself is unaffected
            // and the next line sees the new rule.
            lettersStartLineCommands = false;
        }
    } scanner;
    scanner.Scan("word one\n[off]\nword two\n");
    EXPECT_EQ(scanner.events,
              (std::vector<std::string>{"line word|one", "tag[] off", "head", "text <word two>", "end <o>"}));
}

} // namespace
