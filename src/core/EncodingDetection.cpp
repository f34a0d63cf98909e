// Telling the Japanese encodings apart, for scripts that convert text of unknown origin.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/LittleEndian.h"
#include "core/TextEncoding.h"

namespace {

// Detection looks at no more than this much of the text.
constexpr size_t kDetectionBytes = 8192;

// The UTF-16 form of `sample` read strictly as `kind`, dropping a character cut short at the
// end (the sample may end inside one). False when the sample is not valid in `kind`.
bool DecodeSample(std::string_view sample, CharsetKind kind, std::u16string& out) {
    const char* end = sample.data() + sample.size();
    size_t whole = 0;
    for (size_t n; (n = CharLength(sample.data() + whole, end, kind)) != 0;)
        whole += n;
    std::string utf16;
    if (ConvertText(sample.substr(0, whole), EncodingOf(kind), TextEncoding::UTF_16LE, utf16)) return false;
    out.assign(utf16.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(ReadLe16(utf16.data() + 2 * i));
    return true;
}

// Share of the characters that are kana, CJK ideographs or full-width ASCII forms: Japanese
// text read in its own encoding scores high, the same bytes read in the other one mostly low
// (EUC-JP read as Shift_JIS turns into half-width katakana, which therefore do not count).
double JapaneseShare(const std::u16string& text) {
    if (text.empty()) return 0;
    size_t hits = 0;
    for (char16_t c : text) {
        if ((c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF01 && c <= 0xFF5E))
            ++hits;
    }
    return static_cast<double>(hits) / static_cast<double>(text.size());
}

} // namespace

bool EncodingByScriptName(std::string_view name, TextEncoding& out) {
    static const std::pair<std::string_view, TextEncoding> kNames[] = {
        {"sjis", TextEncoding::CP932},
        {"euc", TextEncoding::EUC_JP},
        {"jis", TextEncoding::ISO_2022_JP},
        {"utf8", TextEncoding::UTF_8},
    };
    for (const auto& [known, encoding] : kNames) {
        if (name == known) {
            out = encoding;
            return false;
        }
    }
    return true;
}

TextEncoding DetectEncoding(std::string_view text, CharsetKind fallback) {
    const std::string_view sample = text.substr(0, kDetectionBytes);
    const bool eightBit = std::any_of(sample.begin(), sample.end(), [](char c) { return (c & 0x80) != 0; });
    if (!eightBit) {
        // Seven-bit text is ISO-2022-JP only when it switches character sets; else it reads
        // the same in every encoding.
        return sample.find("\x1B$") != std::string_view::npos ||
                       sample.find("\x1B(") != std::string_view::npos
                   ? TextEncoding::ISO_2022_JP
                   : TextEncoding::UTF_8;
    }
    std::u16string decoded;
    if (DecodeSample(sample, UTF_8, decoded)) return TextEncoding::UTF_8;
    std::u16string asSjis;
    std::u16string asEuc;
    const bool sjis = DecodeSample(sample, SHIFT_JIS, asSjis);
    const bool euc = DecodeSample(sample, EUC_JP, asEuc);
    if (sjis && euc)
        return JapaneseShare(asEuc) > JapaneseShare(asSjis) ? TextEncoding::EUC_JP : TextEncoding::CP932;
    if (sjis) return TextEncoding::CP932;
    if (euc) return TextEncoding::EUC_JP;
    return EncodingOf(fallback);
}
