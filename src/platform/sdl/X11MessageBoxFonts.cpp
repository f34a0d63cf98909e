#include "platform/sdl/X11MessageBoxFonts.h"

#include <X11/Xlib.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>

namespace {

// The box's base font name with the JIS X 0208 character set in place of its last two fields,
// as the font set looks the set's font up.
constexpr char kJapaneseFontPattern[] = "-*-*-medium-r-normal--*-120-*-*-*-*-jisx0208.1983-0";

// The lead bytes of UTF-8 tell a character's range: below 0x80 ASCII, 0xC2 and 0xC3 start
// U+0080 to U+00FF (Latin-1), every other lead byte a character beyond.
bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsWithinLatin1(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xC0 && byte != 0xC2 && byte != 0xC3) return false;
    }
    return true;
}

bool IsUtf8Codeset(std::string codeset) {
    std::transform(codeset.begin(), codeset.end(), codeset.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return codeset == "UTF-8" || codeset == "UTF8";
}

// The codeset of the locale that setlocale(LC_ALL, "") would set, without setting it: the
// process's own locale stays as it is. Empty when the environment names a locale that is not
// installed (the box then stays in the "C" locale).
std::string EnvironmentCodeset() {
    const locale_t named = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (named == static_cast<locale_t>(nullptr)) return {};
    const char* codeset = nl_langinfo_l(CODESET, named);
    std::string result = codeset != nullptr ? codeset : "";
    freelocale(named);
    return result;
}

} // namespace

bool BoxDrawsText(const std::string& text, const std::string& codeset, bool hasJapaneseFont) {
    if (IsAscii(text)) return true;
    if (!IsUtf8Codeset(codeset)) return false;
    return hasJapaneseFont || IsWithinLatin1(text);
}

bool X11BoxDrawsText(const std::string& text) {
    if (IsAscii(text)) return true;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return true;
    int count = 0;
    char** names = XListFonts(display, kJapaneseFontPattern, 1, &count);
    if (names != nullptr) XFreeFontNames(names);
    XCloseDisplay(display);
    return BoxDrawsText(text, EnvironmentCodeset(), count > 0);
}
