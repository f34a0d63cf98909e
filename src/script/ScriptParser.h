#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/CharsetKind.h"
#include "core/ParamMap.h"

// The scanner of the tag-script language. It cuts line-oriented text into constructs
// (message text, bracketed tags, labels and line tags at the head of a line, one-character
// commands, comments, escapes) and hands each to a hook; it knows no tag names and builds
// nothing itself. Derived parsers configure the character classes and implement the hooks.
//
// The text ends at its first zero byte. A multibyte character cut short by that zero (a lone
// lead byte at the very end) ends the text too, so no scan ever steps past the terminator.
// Delimiters, markers and escapes are recognised only at character starts, never on a
// trailing byte of a multibyte character.
class CScriptParser {
public:
    using Params = CParamMap;
    using Arguments = std::vector<std::string>;

    CScriptParser();
    virtual ~CScriptParser() = default;
    CScriptParser(const CScriptParser&) = delete;
    CScriptParser& operator=(const CScriptParser&) = delete;

    // The text must stay alive and unchanged while it is scanned.
    virtual void SetText(const char* text);
    virtual CharsetKind GetEncoding() const { return encoding; }
    virtual void SetEncoding(CharsetKind kind) { encoding = kind; }
    // Scans the whole text once, calling the hooks.
    virtual void Parse();

protected:
    // Hooks; they do nothing here. A line command's head is '\0' for a line started by a
    // letter or "&".
    virtual void OnSingleCharCommand(char /*command*/) {}
    virtual void OnLineCommand(char /*head*/, const std::string& /*name*/, const Arguments& /*arguments*/) {}
    virtual void OnTag(char /*open*/, char /*close*/, const std::string& /*name*/, Params /*parameters*/) {}
    virtual void OnLineHead() {}
    virtual void OnText(const std::string& /*run*/) {}
    virtual void OnLineEnd(const std::string& /*last*/) {}
    virtual void OnBlankLine() {}

    virtual void ReadLineCommand(char head);
    virtual void ReadTag(char open);
    virtual void ReadText();
    // Skips tabs, carriage returns, comments, and blanks or newlines when asked, until
    // nothing more can be skipped. True when anything was skipped.
    virtual bool SkipBlanks(bool spaces, bool newlines);
    // Appends the text up to the first byte of `delimiters` (or the end); an escape byte is
    // dropped and the character after it taken literally.
    virtual void ReadToken(std::string_view delimiters, std::string& out);
    // As ReadToken, but also ends (consuming it) at what SkipBlanks(false, false) skips.
    virtual void ReadValue(std::string_view delimiters, std::string& out);

    // True when the cursor stands at the end of the text.
    bool AtEnd() const { return CharAt(cursor) == 0; }
    // Length of the character at p, 0 at the end of the text (see the class comment).
    size_t CharAt(const char* p) const {
        const auto byte = static_cast<uint8_t>(*p);
        if (byte == 0) return 0;
        if (byte < 0x80) return 1;
        // The text is zero-terminated and CharLength stops at a zero byte, so a bound of
        // the longest character is enough.
        return CharLength(p, p + 8, encoding);
    }
    // Consumes one character (counting a newline); false at the end of the text.
    bool ConsumeChar(std::string* out);
    void ConsumeNewline() {
        ++cursor;
        ++lineNumber;
        ++lineHead;
    }
    // True when `marker` stands at p (never reads past the terminating zero).
    static bool MatchAt(const char* p, std::string_view marker);

    const char* textStart;
    const char* cursor;
    int lineNumber = 1;
    // Non-zero while the cursor stands at the start of a line.
    int lineHead = 1;
    CharsetKind encoding;

    std::set<char> singleCharCommands;
    std::set<char> lineCommandHeads;
    std::map<char, char> tagBrackets;
    std::vector<std::string> lineComments;
    std::vector<std::pair<std::string, std::string>> blockComments;
    bool lettersStartLineCommands = true;
    char escapeChar = '\\';

private:
    enum : uint8_t {
        kTextStop = 1,   // a text run must look at this byte
        kSkipStart = 2,  // SkipBlanks(false, false) may skip from here
        kSingle = 4,     // a one-character command
        kTagOpen = 8,    // opens a tag
        kTokenStop = 16, // a token must look at this byte (end, newline, escape, multibyte)
    };
    // Byte classes from the configuration above, taken when a scan starts (the derived
    // parser's directives change only the line-command rules, which are read as they stand).
    void BuildClasses();
    bool SkipComment();

    std::array<uint8_t, 256> classes{};
    // The storage ReadText builds its runs in, kept between runs.
    std::string runBuffer;
    // The parameters ReadTag collects, kept between tags.
    Params tagParams;
};
