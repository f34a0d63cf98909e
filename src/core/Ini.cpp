/*
 * Parses INI text into sections of key/value pairs and answers typed lookups on them. Parse walks
 * the text one character at a time through a small state machine. Only single-byte characters
 * count as syntax, so a trail byte of a multibyte character is never taken for a bracket, an
 * equals sign or a backslash. The charset given at construction decides each character's length.
 * Keys and values are trimmed by TrimValue, and every getter goes through Find and falls back when
 * the section or key is absent.
 */
#include "core/Ini.h"

#include "core/TextHelpers.h"

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

enum class ParseState { Line, Section, Key, Value, Comment };

} // namespace

void CIni::Parse(std::string_view text) {
    sections.clear();
    ParseState state = ParseState::Line;
    std::string section, key, value;
    Pairs pairs;
    auto storePair = [&] {
        // A repeated key within one section keeps its last value.
        pairs[TrimValue(key)] = TrimValue(value);
        key.clear();
        value.clear();
    };

    const char* p = text.data();
    const char* const end = p + text.size();
    // Multibyte characters are taken whole; only single bytes can be syntax.
    while (const size_t n = CharLength(p, end, charset)) {
        // Any multibyte character becomes 0x80, which matches no syntax byte and so is only ever
        // appended. The loop ends at the end of the text, or at any position where CharLength
        // gives 0.
        const char c = n == 1 ? *p : '\x80';
        switch (state) {
        case ParseState::Line:
            if (IsBlank(c)) break;
            if (c == ';') {
                state = ParseState::Comment;
            } else if (c == '[') {
                // The pairs gathered so far belong to the previous section, which is the unnamed
                // section "" before the first bracket. A repeated section name overwrites the
                // earlier section's pairs.
                sections[section] = std::move(pairs);
                pairs.clear();
                section.clear();
                state = ParseState::Section;
            } else {
                key.append(p, n);
                state = ParseState::Key;
            }
            break;
        case ParseState::Section:
        case ParseState::Key: {
            std::string& target = state == ParseState::Section ? section : key;
            if (c == (state == ParseState::Section ? ']' : '=')) {
                state = state == ParseState::Section ? ParseState::Line : ParseState::Value;
            } else if (c == '\\') {
                // An escaped character is taken whole, so a trail byte is never read as syntax.
                const size_t escaped = CharLength(p + 1, end, charset);
                // The backslash itself is dropped and the escaped character kept, so a\]b in a
                // section header gives a]b.
                target.append(p + 1, escaped);
                p += 1 + escaped;
                continue;
            } else if (c != '\r') {
                target.append(p, n);
            }
            break;
        }
        case ParseState::Value:
            if (c == '\n') {
                storePair();
                state = ParseState::Line;
            } else if (c != '\r') {
                value.append(p, n);
            }
            break;
        case ParseState::Comment:
            if (c == '\n') state = ParseState::Line;
            break;
        }
        p += n;
    }
    // Stores a last pair whose line had no newline. A key whose '=' never came is stored with an
    // empty value.
    if (!key.empty()) storePair();
    sections[section] = std::move(pairs);
}

const std::string* CIni::Find(const std::string& section, const std::string& key) const {
    const auto found = sections.find(section);
    if (found == sections.end()) return nullptr;
    const auto pair = found->second.find(key);
    return pair == found->second.end() ? nullptr : &pair->second;
}

std::string CIni::GetValue(const std::string& section, const std::string& key) const {
    const std::string* value = Find(section, key);
    return value ? *value : std::string();
}

std::string CIni::GetString(const std::string& section, const std::string& key,
                            const std::string& fallback) const {
    const std::string* value = Find(section, key);
    return value ? *value : fallback;
}

int CIni::GetInt(const std::string& section, const std::string& key, int fallback) const {
    const std::string* value = Find(section, key);
    // An empty value counts as absent and gives the fallback; any other value goes to
    // ParseDecimalInt.
    return value && !value->empty() ? ParseDecimalInt(*value) : fallback;
}

bool CIni::GetBool(const std::string& section, const std::string& key, bool fallback) const {
    const std::string* value = Find(section, key);
    // Any value that parses to a nonzero number is true, and an empty value gives the fallback.
    return value && !value->empty() ? ParseDecimalInt(*value) != 0 : fallback;
}

int CIni::GetFontInt(const std::string& key) const { return GetInt("FONT", key, 0); }

bool CIni::IsFontColor32() const { return GetBool("FONT", "COLOR_32", false); }

// Leading blanks are skipped byte by byte. The end is found by walking whole characters and
// remembering where the last non-blank one ended: "  ab \r" gives first 2 and last 4, so "ab".
std::string CIni::TrimValue(std::string_view text) const {
    size_t first = 0;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    // Walk by characters so that a blank taken into a multibyte character stays with it.
    size_t last = first;
    for (size_t pos = first; pos < text.size();) {
        const size_t n = CharLength(text.data() + pos, text.data() + text.size(), charset);
        if (n == 0) {
            // A zero byte or a cut-short character: kept as it stands.
            last = text.size();
            break;
        }
        if (n > 1 || !IsBlank(text[pos])) last = pos + n;
        pos += n;
    }
    return std::string(text.substr(first, last - first));
}

// Each object is bound to the engine's charset kind at creation, and Parse and TrimValue measure
// characters by it.
std::shared_ptr<CIni> MakeIni() { return std::make_shared<CIni>(GetCharsetKind()); }
