/*
 * Splits a zero-terminated script text into tags, line commands, single-character commands and
 * runs of text, and reports each through hook calls (OnTag, OnLineCommand, OnText and the others)
 * while it moves one cursor forward. A table of byte classes tells every scanner where plain bytes
 * end, so they can be copied in bulk. The table is rebuilt whenever the rules change and again
 * when Parse starts. SetText must come before Parse. lineHead stays set while only tabs and
 * carriage returns have been passed on the current line, and it decides blank lines, line commands
 * and the OnLineHead call. Tags and line commands that a Defers check claims are only walked, not
 * built, and their hook gets their start position instead.
 */
#include "script/ScriptParser.h"

#include <type_traits>

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

// Both pointers start at a static empty text, so reading *cursor is defined even before SetText.
CScriptParser::CScriptParser() : textStart(""), cursor(""), encoding(GetCharsetKind()) {}

void CScriptParser::SetText(const char* text) {
    // A null text counts as the empty one. lineHead starts set because the first line begins at
    // the cursor.
    textStart = text != nullptr ? text : "";
    cursor = textStart;
    lineNumber = 1;
    lineHead = 1;
    BuildClasses();
}

// Takes only the other parser's syntax rules; this parser's text, cursor and line state stay as
// they are.
void CScriptParser::CopyRulesFrom(const CScriptParser& other) {
    encoding = other.encoding;
    singleCharCommands = other.singleCharCommands;
    lineCommandHeads = other.lineCommandHeads;
    tagBrackets = other.tagBrackets;
    lineComments = other.lineComments;
    blockComments = other.blockComments;
    lettersStartLineCommands = other.lettersStartLineCommands;
    escapeChar = other.escapeChar;
    BuildClasses();
}

void CScriptParser::BuildClasses() {
    classes.fill(0);
    // The zero byte stops every bulk copy, which is how each scan halts at the end of the text.
    classes[0] = kTextStop | kTokenStop;
    // Multibyte characters are stepped through with CharAt.
    for (int byte = 0x80; byte < 0x100; ++byte) {
        classes[byte] = kTextStop | kTokenStop;
        // In UTF-8 no byte is marked as leading a fixed pair, so every high byte goes through
        // CharAt one character at a time.
        if (encoding != UTF_8 && IsLeadByte(static_cast<uint8_t>(byte), encoding))
            classes[byte] |= kLeadsPair;
    }
    const auto mark = [this](char c, uint16_t flags) { classes[static_cast<uint8_t>(c)] |= flags; };
    for (char c : std::string_view(" \n]"))
        mark(c, kEndsName);
    for (char c : std::string_view(" \n=]"))
        mark(c, kEndsKey);
    mark('"', kEndsQuoted);
    for (char c : std::string_view(",\r\n"))
        mark(c, kEndsArgument);
    for (char c : std::string_view(" \n"))
        mark(c, kEndsLineName);
    mark('\n', kTextStop | kTokenStop);
    // Tabs and carriage returns are skip starts: SkipBlanks passes them, so they end an unquoted
    // value and vanish from text runs.
    mark('\t', kTextStop | kSkipStart);
    mark('\r', kTextStop | kSkipStart);
    // The escape byte must stop every bulk copy so the scanners can drop it and take the next
    // character literally.
    mark(escapeChar, kTextStop | kTokenStop);
    // Only a marker's first byte is flagged. SkipComment then checks the whole marker, and a byte
    // that starts no full marker is handled as an ordinary character.
    for (const auto& marker : lineComments) {
        if (!marker.empty()) mark(marker[0], kTextStop | kSkipStart);
    }
    for (const auto& [open, close] : blockComments) {
        if (!open.empty()) mark(open[0], kTextStop | kSkipStart);
    }
    for (char c : singleCharCommands)
        mark(c, kTextStop | kSingle);
    for (const auto& [open, close] : tagBrackets)
        mark(open, kTextStop | kTagOpen);
}

bool CScriptParser::MatchAt(const char* p, std::string_view marker) {
    // A mismatch at the text's terminating zero stops the comparison there.
    for (size_t i = 0; i < marker.size(); ++i) {
        if (p[i] != marker[i]) return false;
    }
    // An empty marker never matches, so an empty comment setting cannot report a skip that passed
    // nothing.
    return !marker.empty();
}

// CharAt gives the byte count of the character at the cursor, 0 at the end of the text. A newline
// goes through ConsumeNewline for the line bookkeeping; any other character clears lineHead.
template <class Out> bool CScriptParser::ConsumeInto(Out& out) {
    const size_t n = CharAt(cursor);
    if (n == 0) return false;
    out.append(cursor, cursor + n);
    if (*cursor == '\n') {
        ConsumeNewline();
    } else {
        cursor += n;
        lineHead = 0;
    }
    return true;
}

bool CScriptParser::ConsumeChar(std::string* out) {
    if (out != nullptr) return ConsumeInto(*out);
    SkipOut nowhere;
    return ConsumeInto(nowhere);
}

// ---------------------------------------------------------------- blanks and comments

bool CScriptParser::SkipComment() {
    for (const auto& marker : lineComments) {
        if (!MatchAt(cursor, marker)) continue;
        cursor += marker.size();
        lineHead = 0;
        // The line comment stops before its newline, so the caller still sees that newline end the
        // line.
        while (*cursor != '\n') {
            const size_t n = CharAt(cursor);
            if (n == 0) break;
            cursor += n;
        }
        return true;
    }
    for (const auto& [open, close] : blockComments) {
        if (!MatchAt(cursor, open)) continue;
        cursor += open.size();
        lineHead = 0;
        // The close marker is tested character by character so multibyte characters are never
        // split, and newlines inside the comment go through ConsumeNewline and keep the line
        // count.
        while (!MatchAt(cursor, close)) {
            if (!ConsumeChar(nullptr)) return true; // unclosed: runs to the end of the text
        }
        cursor += close.size();
        lineHead = 0;
        return true;
    }
    return false;
}

bool CScriptParser::SkipBlanks(bool spaces, bool newlines) {
    bool skipped = false;
    for (;;) {
        const char c = *cursor;
        // Tab and carriage return keep lineHead, so a line holding only them still counts as
        // blank, and tab indentation does not stop a line command.
        if (c == '\t' || c == '\r') {
            ++cursor; // leaves lineHead as it is
        } else if (c == ' ' && spaces) {
            ++cursor;
            lineHead = 0;
        } else if (c == '\n' && newlines) {
            ConsumeNewline();
        } else if (!((classes[static_cast<uint8_t>(c)] & kSkipStart) && SkipComment())) {
            return skipped;
        }
        skipped = true;
    }
}

// ---------------------------------------------------------------- tokens

template <class Out> void CScriptParser::ScanToken(uint16_t ends, Out& out) {
    for (;;) {
        // Plain single bytes go in one piece.
        const char* plain = cursor;
        // Unlike ScanValue, this scan is not ended by tabs or comment markers, so quoted values
        // and line-command arguments keep them as written.
        while (!(classes[static_cast<uint8_t>(*plain)] & (kTokenStop | ends)))
            ++plain;
        if (plain != cursor) {
            out.append(cursor, plain);
            cursor = plain;
            lineHead = 0;
        }
        if (classes[static_cast<uint8_t>(*cursor)] & ends) return;
        // After a dropped escape byte, ConsumeInto takes the next character even when it is an end
        // byte, so an escaped quote or comma stays in the token.
        if (*cursor == escapeChar && *cursor != '\0') {
            ++cursor; // the escape byte is dropped
            lineHead = 0;
        }
        // At the end of the text ConsumeInto fails, and the cursor stays on the zero byte, which
        // callers test with AtEnd.
        if (!ConsumeInto(out)) return;
    }
}

template <class Out> void CScriptParser::ScanValue(uint16_t ends, Out& out) {
    for (;;) {
        const char* plain = cursor;
        while (!(classes[static_cast<uint8_t>(*plain)] & (kTokenStop | kSkipStart | ends)))
            ++plain;
        if (plain != cursor) {
            out.append(cursor, plain);
            cursor = plain;
            lineHead = 0;
        }
        const char c = *cursor;
        // A tab, carriage return or matching comment ends the value. A comment-start byte that
        // matches no marker falls through and is taken as a character.
        if ((classes[static_cast<uint8_t>(c)] & kSkipStart) && SkipBlanks(false, false)) return;
        if (classes[static_cast<uint8_t>(c)] & ends) return;
        if (c == escapeChar && c != '\0') {
            ++cursor;
            lineHead = 0;
        }
        if (!ConsumeInto(out)) return;
    }
}

// ---------------------------------------------------------------- main loop

void CScriptParser::Parse() {
    // Rebuilt here so that rule fields changed since the last SetText or CopyRulesFrom take
    // effect.
    BuildClasses();
    while (!AtEnd()) {
        SkipBlanks(false, false);
        const char c = *cursor;
        const uint8_t kind = classes[static_cast<uint8_t>(c)];
        // The zero byte is excluded because a rule character left at zero would give its class
        // flags.
        if (c != '\0' && (kind & kSingle)) {
            OnSingleCharCommand(c);
            ++cursor;
            lineHead = 0;
            continue;
        }
        if (c != '\0' && (kind & kTagOpen)) {
            ++cursor;
            lineHead = 0;
            ReadTag(c);
            continue;
        }
        if (c == '\n') {
            // lineHead still set means only tabs or carriage returns came before this newline, so
            // the line is blank.
            if (lineHead != 0) OnBlankLine();
            ConsumeNewline();
            continue;
        }
        // An escape byte at the line head goes to ReadText, so a line can begin with a head
        // character as plain text.
        if (c != '\0' && lineHead != 0 && c != escapeChar) {
            if (lineCommandHeads.count(c) != 0) {
                ++cursor;
                lineHead = 0;
                ReadLineCommand(c);
                continue;
            }
            if (lettersStartLineCommands && (IsAsciiLetter(c) || c == '&')) {
                // The letter is not consumed: it becomes the first character of the command name,
                // and the head passed on is zero.
                ReadLineCommand('\0');
                continue;
            }
        }
        // Also at the end of the text (after trailing tabs or a comment): an empty run.
        ReadText();
    }
}

// ---------------------------------------------------------------- constructs

void CScriptParser::ReadTag(char open) {
    // begin points just past the opening bracket; a deferred tag's hook uses it to find the tag's
    // source.
    const char* begin = cursor;
    SkipBlanks(true, false);
    NameOut name;
    ScanValue(kEndsName, name);
    const std::string_view tag = name.View();
    if (!tag.empty() && DefersTag(tag)) {
        if (ScanParams<false>()) OnDeferredTag(tag, begin);
        return;
    }
    // A tag the text ends inside is dropped.
    if (!ScanParams<true>() || tag.empty()) return;
    // The close character handed to OnTag comes from tagBrackets, or is ']' when the opener has no
    // entry. Scanning itself stops at ']'.
    const auto bracket = tagBrackets.find(open);
    const char close = bracket != tagBrackets.end() ? bracket->second : ']';
    OnTag(open, close, std::string(tag), tagParams.TakeCompact());
}

// Example: after the name "wait", " 100 time=5]" gives {"0":"100","time":"5"}. The result is false
// when the text ends before ']'.
template <bool kBuild> bool CScriptParser::ScanParams() {
    // Filled in place, then handed on compacted: the storage is reused from tag to tag.
    Params& params = tagParams;
    if constexpr (kBuild) params.clear();
    if (*cursor == ']') {
        ++cursor;
        lineHead = 0;
        return true;
    }
    SkipBlanks(true, true);
    using Text = std::conditional_t<kBuild, std::string, SkipOut>;
    [[maybe_unused]] const auto add = [&](auto&& key, auto&& value) {
        if constexpr (kBuild) {
            // A repeated key keeps its last value. An empty key, as in "=x", is dropped.
            if (!key.empty()) params.insert_or_assign(std::move(key), std::move(value));
        }
    };
    [[maybe_unused]] const auto addBare = [&](int position, Text& key) {
        if constexpr (kBuild) {
            if (!key.empty()) params.insert_or_assign(std::to_string(position), std::move(key));
        }
    };
    int position = 0;
    while (!AtEnd()) {
        Text key;
        ScanValue(kEndsKey, key);
        if (*cursor == ']') {
            addBare(position, key);
            ++cursor;
            lineHead = 0;
            return true;
        }
        // Blanks, newlines included, may stand between a key and its "=", so "time = 5" is still
        // one pair.
        if (*cursor != '=') {
            SkipBlanks(true, true);
            if (*cursor != '=') {
                addBare(position, key);
                ++position;
                continue;
            }
        }
        ++cursor; // "="
        lineHead = 0;
        SkipBlanks(true, true);
        Text value;
        if (*cursor == '"') {
            ++cursor;
            ScanToken(kEndsQuoted, value);
            if (AtEnd()) return false; // unterminated quote: the tag is dropped
            ++cursor;                  // the closing quote
        } else {
            // An unquoted value ends at a space, newline, ']', tab or matching comment.
            ScanValue(kEndsName, value);
            if (*cursor == ']') {
                add(key, value);
                ++cursor;
                lineHead = 0;
                return true;
            }
        }
        add(key, value);
        SkipBlanks(true, true);
    }
    return false;
}

// head has already been consumed, or it is zero when a letter starts the command.
void CScriptParser::ReadLineCommand(char head) {
    const char* begin = cursor;
    SkipBlanks(true, false);
    NameOut name;
    ScanValue(kEndsLineName, name);
    const std::string_view command = name.View();
    if (!command.empty() && DefersLine(head, command)) {
        // The arguments are still walked so the cursor ends after the line; only their count
        // reaches the hook.
        const size_t count = ScanArguments<false>(nullptr);
        OnDeferredLine(head, command, count, begin);
        return;
    }
    Arguments arguments;
    ScanArguments<true>(&arguments);
    // A command with an empty name still consumes its arguments but calls no hook.
    if (!command.empty()) OnLineCommand(head, std::string(command), arguments);
}

// Example: "cmd\n" gives no arguments, "cmd \n" gives one empty argument, and "cmd a, b" gives "a"
// and " b", because blanks after a comma are kept.
template <bool kBuild> size_t CScriptParser::ScanArguments(Arguments* arguments) {
    if (*cursor == '\n') {
        ConsumeNewline();
        return 0;
    }
    SkipBlanks(true, false);
    size_t count = 0;
    while (!AtEnd()) {
        std::conditional_t<kBuild, std::string, SkipOut> argument;
        ScanToken(kEndsArgument, argument);
        if constexpr (kBuild) arguments->push_back(std::move(argument));
        ++count;
        if (*cursor == ',') {
            ++cursor;
            lineHead = 0;
            continue;
        }
        // The carriage return or newline that ended the line; the hook runs after it.
        ConsumeChar(nullptr);
        // For "\r\n" only the '\r' is taken here. ConsumeInto has cleared lineHead, so Parse then
        // passes the '\n' without calling OnBlankLine.
        return count;
    }
    // The text ended after the name or after a ",".
    return count;
}

// Returns true with the cursor on the newline that ends the line. Returns false when the run ends
// at a single-character command, a tag opener, the end of the text or a failed CharAt.
template <class Run> bool CScriptParser::ScanText(Run& run) {
    for (;;) {
        // Plain single bytes go in one piece.
        const char* plain = cursor;
        while (!(classes[static_cast<uint8_t>(*plain)] & kTextStop))
            ++plain;
        if (plain != cursor) {
            run.AppendPlain(cursor, plain);
            cursor = plain;
            lineHead = 0;
        }
        // Two-byte characters likewise (their second byte is taken as it is, even a newline).
        const char* pairs = cursor;
        // A lead byte just before the terminating zero is left to CharAt.
        while ((classes[static_cast<uint8_t>(*pairs)] & kLeadsPair) && pairs[1] != '\0')
            pairs += 2;
        if (pairs != cursor) {
            run.AppendPairs(cursor, pairs);
            cursor = pairs;
            lineHead = 0;
            continue;
        }
        const char c = *cursor;
        const uint8_t kind = classes[static_cast<uint8_t>(c)];
        if ((kind & kSkipStart) && SkipBlanks(false, false)) continue; // skipped bytes are dropped
        if (c == '\0' || (kind & (kSingle | kTagOpen))) return false;
        if (c == '\n') return true;
        if (c == escapeChar) {
            ++cursor; // dropped; the next character is text, even a newline
            lineHead = 0;
        }
        const size_t n = CharAt(cursor);
        if (n == 0) return false;
        run.AppendChar(cursor, n);
        if (*cursor == '\n') {
            ConsumeNewline();
        } else {
            cursor += n;
            lineHead = 0;
        }
    }
}

// Explicit instantiations, because the template is defined only in this file.
template bool CScriptParser::ScanText(BuiltRun& run);
template bool CScriptParser::ScanText(SkimmedRun& run);

void CScriptParser::ReadText() {
    // OnLineHead runs before the first run of a line that only tabs or carriage returns preceded.
    if (lineHead != 0) OnLineHead();
    // A run borrows the buffer of the runs before it, so most runs allocate nothing. A hook
    // that parses an inserted text while the run is borrowed gets a buffer of its own.
    std::string run = std::move(runBuffer);
    run.clear();
    BuiltRun built{run};
    const bool newline = ScanText(built);
    // OnText receives every run, empty ones included, before OnLineEnd.
    OnText(run);
    if (!newline) {
        runBuffer = std::move(run);
        return;
    }
    // The tail from built.lastStart is copied because the buffer goes back to runBuffer before
    // OnLineEnd, which may parse and reuse it.
    const std::string last = run.substr(built.lastStart);
    runBuffer = std::move(run);
    OnLineEnd(last);
    // The newline is consumed only after both hooks, so they run with the cursor still on it.
    ConsumeNewline();
}
