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
    // Takes the other scanner's syntax: its character encoding, markers, brackets, comments
    // and escape. The text and the position are not taken.
    void CopyRulesFrom(const CScriptParser& other);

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

    // A tag whose parameters need not be built now: DefersTag says which (by the tag's
    // name), and a deferred tag that ends properly goes to OnDeferredTag instead of OnTag,
    // with where it began (just after the opening bracket). Reading it again from there with
    // ReadTag gives the tag that OnTag would have had.
    virtual bool DefersTag(std::string_view /*name*/) { return false; }
    virtual void OnDeferredTag(std::string_view /*name*/, const char* /*begin*/) {}

    // A line command whose arguments need not be kept now: DefersLine says which, and a
    // deferred one goes to OnDeferredLine instead of OnLineCommand, with its number of
    // arguments and where it was read from (ReadLineCommand from there gives it again).
    virtual bool DefersLine(char /*head*/, std::string_view /*name*/) { return false; }
    virtual void OnDeferredLine(char /*head*/, std::string_view /*name*/, size_t /*arguments*/,
                                const char* /*begin*/) {}

    virtual void ReadLineCommand(char head);
    // From just after the opening bracket to just after the closing one.
    virtual void ReadTag(char open);
    virtual void ReadText();
    // Skips tabs, carriage returns, comments, and blanks or newlines when asked, until
    // nothing more can be skipped. True when anything was skipped.
    bool SkipBlanks(bool spaces, bool newlines);

    // What a scan of a text run does with its characters. A built run keeps them; a skimmed
    // run keeps only what the parser must know of a run whose text it builds later: whether
    // any character is not a blank, and the last character.
    struct BuiltRun {
        std::string& text;
        size_t lastStart = 0; // where the last character begins in `text`
        void AppendPlain(const char* begin, const char* end) {
            text.append(begin, end);
            lastStart = text.size() - 1;
        }
        void AppendChar(const char* begin, size_t length) {
            lastStart = text.size();
            text.append(begin, length);
        }
        // Two-byte characters, one after another.
        void AppendPairs(const char* begin, const char* end) {
            text.append(begin, end);
            lastStart = text.size() - 2;
        }
    };
    struct SkimmedRun {
        bool nonBlank = false; // a character other than ' '
        const char* last = nullptr;
        size_t lastLength = 0;
        void AppendPlain(const char* begin, const char* end) {
            for (const char* p = begin; !nonBlank && p != end; ++p)
                nonBlank = *p != ' ';
            last = end - 1;
            lastLength = 1;
        }
        void AppendChar(const char* begin, size_t length) {
            nonBlank = nonBlank || length != 1 || *begin != ' ';
            last = begin;
            lastLength = length;
        }
        void AppendPairs(const char*, const char* end) {
            nonBlank = true;
            last = end - 2;
            lastLength = 2;
        }
    };
    // Scans a text run from the cursor, without the hooks: up to a tag, a one-character
    // command, the end of the text or a newline. True when a newline ended it; the cursor
    // then stands on that newline.
    template <class Run> bool ScanText(Run& run);

    // True when the cursor stands at the end of the text.
    bool AtEnd() const { return CharAt(cursor) == 0; }
    // Length of the character at p, 0 at the end of the text (see the class comment).
    size_t CharAt(const char* p) const {
        const auto byte = static_cast<uint8_t>(*p);
        if (byte == 0) return 0;
        if (byte < 0x80) return 1;
        if (classes[byte] & kLeadsPair) return p[1] != '\0' ? 2 : 0;
        if (encoding != UTF_8) return 1;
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
    enum : uint16_t {
        kTextStop = 1,   // a text run must look at this byte
        kSkipStart = 2,  // SkipBlanks(false, false) may skip from here
        kSingle = 4,     // a one-character command
        kTagOpen = 8,    // opens a tag
        kTokenStop = 16, // a token must look at this byte (end, newline, escape, multibyte)
        kLeadsPair = 32, // leads a two-byte character (Shift_JIS, EUC-JP)
        // The delimiters that end the parts of tags and line commands.
        kEndsName = 64,       // a tag's name or a bare value: " \n]"
        kEndsKey = 128,       // a parameter's key: " \n=]"
        kEndsQuoted = 256,    // a quoted value: "\""
        kEndsArgument = 512,  // a line command's argument: ",\r\n"
        kEndsLineName = 1024, // a line command's name: " \n"
    };
    // Byte classes from the configuration above, taken when a scan starts (the derived
    // parser's directives change only the line-command rules, which are read as they stand).
    void BuildClasses();
    bool SkipComment();
    // The scans of tags and line commands. `Out` is std::string, or SkipOut for a
    // scan that only finds where the construct ends.
    struct SkipOut {
        void append(const char*, const char*) {}
        void append(const char*, size_t) {}
        bool empty() const { return true; }
    };
    // Appends the text up to the first byte of the class `ends` (or the end); an escape byte
    // is dropped and the character after it taken literally.
    template <class Out> void ScanToken(uint16_t ends, Out& out);
    // As ScanToken, but also ends (consuming it) at what SkipBlanks(false, false) skips.
    template <class Out> void ScanValue(uint16_t ends, Out& out);
    // A name as a scan reads it: the bytes of the text while they are the name as they stand
    // (no escape dropped), else a copy.
    class NameOut {
    public:
        void append(const char* b, const char* e) {
            if (!copied && (begin == nullptr || b == end)) {
                if (begin == nullptr) begin = b;
                end = e;
                return;
            }
            if (!copied) copy.assign(begin != nullptr ? begin : b, begin != nullptr ? end : b);
            copied = true;
            copy.append(b, e);
        }
        bool empty() const { return copied ? copy.empty() : begin == end; }
        std::string_view View() const {
            return copied ? std::string_view(copy)
                          : std::string_view(begin, static_cast<size_t>(end - begin));
        }

    private:
        const char* begin = nullptr;
        const char* end = nullptr;
        bool copied = false;
        std::string copy;
    };
    // ConsumeChar into any of the outputs above.
    template <class Out> bool ConsumeInto(Out& out);
    // The parameters of a tag after its name, through the closing bracket; built into
    // tagParams, or only skipped. False when the text ends inside the tag.
    template <bool kBuild> bool ScanParams();
    // The arguments of a line command after its name, through the end of its line; kept in
    // `arguments` or only counted.
    template <bool kBuild> size_t ScanArguments(Arguments* arguments);

    std::array<uint16_t, 256> classes{};
    // The storage ReadText builds its runs in, kept between runs.
    std::string runBuffer;
    // The parameters ReadTag collects, kept between tags.
    Params tagParams;
};
