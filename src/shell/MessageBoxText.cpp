#include "shell/MessageBoxText.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/CharsetKind.h"

namespace {

// One character of a line: where it starts, its bytes, and the columns it takes.
struct Character {
    size_t at;
    size_t length;
    size_t columns;
};

// The characters of a line as CharLength parts UTF-8, so that nothing is ever split. A zero
// byte is one by itself, and a sequence cut short by the line's end or a zero byte is what there
// is of it, as it would be with any other byte after it: a line measured alone takes the columns
// that it took in its text.
std::vector<Character> Characters(std::string_view line) {
    std::vector<Character> characters;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    for (const char* p = begin; p < end;) {
        size_t length = CharLength(p, end, UTF_8);
        if (length == 0) length = *p == '\0' ? 1 : size_t(std::find(p + 1, end, '\0') - p);
        const bool ascii = length == 1 && static_cast<unsigned char>(*p) < 0x80;
        characters.push_back({size_t(p - begin), length, ascii ? 1u : 2u});
        p += length;
    }
    return characters;
}

bool IsOneOf(std::string_view character, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), character) != set.end();
}

// Whether a line may break between `before` and `after`, the characters at `index - 1` and
// `index`: a line never begins with a comma, a full stop or a closing bracket, nor ends with an
// opening one. A path's separator is a place to break but for the one it begins with: a line of
// "/" alone says nothing.
bool MayBreak(std::string_view line, const std::vector<Character>& characters, size_t index) {
    const Character& first = characters[index - 1];
    const Character& second = characters[index];
    const std::string_view before = line.substr(first.at, first.length);
    const std::string_view after = line.substr(second.at, second.length);
    if (IsOneOf(after, {"、", "。", "）", "」", "』", "】"}) || IsOneOf(before, {"（", "「", "『", "【"}))
        return false;
    if (before == " ") return true;
    if (before == "/" || before == "\\") return index >= 2 && line[characters[index - 2].at] != ' ';
    return first.columns == 2 || second.columns == 2;
}

// One line (without line ends) broken into lines that fit, into `out`.
void WrapLine(std::string_view line, size_t columns, std::string& out) {
    const std::vector<Character> characters = Characters(line);
    size_t start = 0;
    for (;;) {
        size_t width = 0, next = start, lastBreak = start;
        while (next < characters.size() && width + characters[next].columns <= columns) {
            width += characters[next].columns;
            ++next;
            if (next < characters.size() && MayBreak(line, characters, next)) lastBreak = next;
        }
        if (next == characters.size()) {
            out += line.substr(start < next ? characters[start].at : line.size());
            return;
        }
        // At least one character a line, however narrow the box.
        const size_t end = lastBreak > start ? lastBreak : std::max(next, start + 1);
        const size_t from = characters[start].at;
        out += line.substr(from, characters[end - 1].at + characters[end - 1].length - from);
        out += '\n';
        start = end;
    }
}

} // namespace

size_t MessageBoxColumns(std::string_view line) {
    size_t columns = 0;
    for (const Character& character : Characters(line))
        columns += character.columns;
    return columns;
}

std::string WrapForMessageBox(std::string_view text, size_t columns) {
    std::string wrapped;
    wrapped.reserve(text.size() + text.size() / std::max<size_t>(columns, 1) + 1);
    for (size_t begin = 0;;) {
        const size_t end = text.find('\n', begin);
        WrapLine(text.substr(begin, end - begin), columns, wrapped);
        if (end == std::string_view::npos) return wrapped;
        wrapped += '\n';
        begin = end + 1;
    }
}

bool TryShowReadable(IMessageBox& box, const std::string& caption, const std::string& text,
                     const std::string& captionInEnglish, const std::string& english,
                     IMessageBox::Icon icon) {
    if (box.CanShowText(text)) return box.TryShow(caption, WrapForMessageBox(text), icon);
    return box.TryShow(captionInEnglish, WrapForMessageBox(english), icon);
}
