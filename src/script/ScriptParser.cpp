#include "script/ScriptParser.h"

namespace {

// Delimiter sets hold a few bytes; a plain loop beats a library search here.
bool IsIn(char c, std::string_view set) {
    if (c == '\0') return false;
    for (char d : set) {
        if (c == d) return true;
    }
    return false;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

CScriptParser::CScriptParser() : textStart(""), cursor(""), encoding(GetCharsetKind()) {}

void CScriptParser::SetText(const char* text) {
    textStart = text != nullptr ? text : "";
    cursor = textStart;
    lineNumber = 1;
    lineHead = 1;
    BuildClasses();
}

void CScriptParser::BuildClasses() {
    classes.fill(0);
    classes[0] = kTextStop | kTokenStop;
    // Multibyte characters are stepped through with CharAt.
    for (int byte = 0x80; byte < 0x100; ++byte)
        classes[byte] = kTextStop | kTokenStop;
    const auto mark = [this](char c, uint8_t flags) { classes[static_cast<uint8_t>(c)] |= flags; };
    mark('\n', kTextStop | kTokenStop);
    mark('\t', kTextStop | kSkipStart);
    mark('\r', kTextStop | kSkipStart);
    mark(escapeChar, kTextStop | kTokenStop);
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
    return !marker.empty();
}

bool CScriptParser::ConsumeChar(std::string* out) {
    const size_t n = CharAt(cursor);
    if (n == 0) return false;
    if (out) out->append(cursor, n);
    if (*cursor == '\n') {
        ConsumeNewline();
    } else {
        cursor += n;
        lineHead = 0;
    }
    return true;
}

// ---------------------------------------------------------------- blanks and comments

bool CScriptParser::SkipComment() {
    for (const auto& marker : lineComments) {
        if (!MatchAt(cursor, marker)) continue;
        cursor += marker.size();
        lineHead = 0;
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

void CScriptParser::ReadToken(std::string_view delimiters, std::string& out) {
    for (;;) {
        // Plain single bytes go in one piece.
        const char* plain = cursor;
        while (!(classes[static_cast<uint8_t>(*plain)] & kTokenStop) && !IsIn(*plain, delimiters))
            ++plain;
        if (plain != cursor) {
            out.append(cursor, plain);
            cursor = plain;
            lineHead = 0;
        }
        if (IsIn(*cursor, delimiters)) return;
        if (*cursor == escapeChar && *cursor != '\0') {
            ++cursor; // the escape byte is dropped
            lineHead = 0;
        }
        if (!ConsumeChar(&out)) return;
    }
}

void CScriptParser::ReadValue(std::string_view delimiters, std::string& out) {
    for (;;) {
        const char* plain = cursor;
        while (!(classes[static_cast<uint8_t>(*plain)] & (kTokenStop | kSkipStart)) &&
               !IsIn(*plain, delimiters)) {
            ++plain;
        }
        if (plain != cursor) {
            out.append(cursor, plain);
            cursor = plain;
            lineHead = 0;
        }
        const char c = *cursor;
        if ((classes[static_cast<uint8_t>(c)] & kSkipStart) && SkipBlanks(false, false)) return;
        if (IsIn(c, delimiters)) return;
        if (c == escapeChar && c != '\0') {
            ++cursor;
            lineHead = 0;
        }
        if (!ConsumeChar(&out)) return;
    }
}

// ---------------------------------------------------------------- main loop

void CScriptParser::Parse() {
    BuildClasses();
    while (!AtEnd()) {
        SkipBlanks(false, false);
        const char c = *cursor;
        const uint8_t kind = classes[static_cast<uint8_t>(c)];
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
            if (lineHead != 0) OnBlankLine();
            ConsumeNewline();
            continue;
        }
        if (c != '\0' && lineHead != 0 && c != escapeChar) {
            if (lineCommandHeads.count(c) != 0) {
                ++cursor;
                lineHead = 0;
                ReadLineCommand(c);
                continue;
            }
            if (lettersStartLineCommands && (IsAsciiLetter(c) || c == '&')) {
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
    const auto bracket = tagBrackets.find(open);
    const char close = bracket != tagBrackets.end() ? bracket->second : ']';
    SkipBlanks(true, false);
    std::string name;
    ReadValue(" \n]", name);
    if (*cursor == ']') {
        ++cursor;
        lineHead = 0;
        if (!name.empty()) OnTag(open, close, name, {});
        return;
    }
    SkipBlanks(true, true);
    // Filled in place, then handed on compacted: the storage is reused from tag to tag.
    Params& params = tagParams;
    params.clear();
    int position = 0;
    while (!AtEnd()) {
        std::string key;
        ReadValue(" \n=]", key);
        if (*cursor == ']') {
            if (!key.empty()) params.insert_or_assign(std::to_string(position), std::move(key));
            ++cursor;
            lineHead = 0;
            if (!name.empty()) OnTag(open, close, name, params.TakeCompact());
            return;
        }
        if (*cursor != '=') {
            SkipBlanks(true, true);
            if (*cursor != '=') {
                if (!key.empty()) params.insert_or_assign(std::to_string(position), std::move(key));
                ++position;
                continue;
            }
        }
        ++cursor; // "="
        lineHead = 0;
        SkipBlanks(true, true);
        std::string value;
        if (*cursor == '"') {
            ++cursor;
            ReadToken("\"", value);
            if (AtEnd()) return; // unterminated quote: the tag is dropped
            ++cursor;            // the closing quote
        } else {
            ReadValue(" \n]", value);
            if (*cursor == ']') {
                if (!key.empty()) params.insert_or_assign(std::move(key), std::move(value));
                ++cursor;
                lineHead = 0;
                if (!name.empty()) OnTag(open, close, name, params.TakeCompact());
                return;
            }
        }
        if (!key.empty()) params.insert_or_assign(std::move(key), std::move(value));
        SkipBlanks(true, true);
    }
    // The text ended inside the tag: dropped.
}

void CScriptParser::ReadLineCommand(char head) {
    SkipBlanks(true, false);
    std::string name;
    ReadValue(" \n", name);
    Arguments arguments;
    if (*cursor == '\n') {
        ConsumeNewline();
        if (!name.empty()) OnLineCommand(head, name, arguments);
        return;
    }
    SkipBlanks(true, false);
    while (!AtEnd()) {
        std::string argument;
        ReadToken(",\r\n", argument);
        arguments.push_back(std::move(argument));
        if (*cursor == ',') {
            ++cursor;
            lineHead = 0;
            continue;
        }
        // The carriage return or newline that ended the line; the hook runs after it.
        ConsumeChar(nullptr);
        if (!name.empty()) OnLineCommand(head, name, arguments);
        return;
    }
    // The text ended after the name or after a ",".
    if (!name.empty()) OnLineCommand(head, name, arguments);
}

void CScriptParser::ReadText() {
    if (lineHead != 0) OnLineHead();
    // A run borrows the buffer of the runs before it, so most runs allocate nothing. A hook
    // that parses an inserted text while the run is borrowed gets a buffer of its own.
    std::string run = std::move(runBuffer);
    run.clear();
    size_t lastStart = 0; // where the run's last character begins
    for (;;) {
        // Plain single bytes go in one piece.
        const char* plain = cursor;
        while (!(classes[static_cast<uint8_t>(*plain)] & kTextStop))
            ++plain;
        if (plain != cursor) {
            run.append(cursor, plain);
            lastStart = run.size() - 1;
            cursor = plain;
            lineHead = 0;
        }
        const char c = *cursor;
        const uint8_t kind = classes[static_cast<uint8_t>(c)];
        if ((kind & kSkipStart) && SkipBlanks(false, false)) continue; // skipped bytes are dropped
        if (c == '\0' || (kind & (kSingle | kTagOpen))) break;
        if (c == '\n') {
            OnText(run);
            const std::string last = run.substr(lastStart);
            runBuffer = std::move(run);
            OnLineEnd(last);
            ConsumeNewline();
            return;
        }
        if (c == escapeChar) {
            ++cursor; // dropped; the next character is text, even a newline
            lineHead = 0;
        }
        const size_t before = run.size();
        if (!ConsumeChar(&run)) break;
        lastStart = before;
    }
    OnText(run);
    runBuffer = std::move(run);
}
