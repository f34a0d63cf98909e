/*
 * Provides the helpers that CFont subclasses share and the conversions between a font's character
 * code and Unicode. FitCell and MakeBlank build glyph metrics. ReadFontCharCode reads one
 * character from text. FontCodeToUnicode and UnicodeToFontCode pass a code's bytes through
 * ConvertText with UTF-8 on the other side, and give 0 when the conversion fails or does not give
 * exactly one character. In UTF-8 mode a code already is the code point, so both functions return
 * it unchanged up to U+10FFFF.
 */
#include "text/Font.h"

#include <algorithm>

#include "core/TextEncoding.h"

namespace {

constexpr uint32_t kReplacement = 0xFFFD;

// Picks one to four bytes by the code point's range; e.g. U+3042 is below 0x10000, so it becomes
// the three bytes E3 81 82.
std::string EncodeUtf8(uint32_t codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// The code point of one complete UTF-8 sequence; kReplacement for a malformed one.
uint32_t DecodeUtf8(const uint8_t* p, size_t length) {
    // A lone byte is valid only as ASCII; a lead or continuation byte standing alone is malformed.
    if (length == 1) return p[0] < 0x80 ? p[0] : kReplacement;
    uint32_t value;
    uint32_t minimum;
    // The lead byte must match the length CharLength found, and its pattern fixes how many payload
    // bits it carries and the smallest value that needs this many bytes.
    if (length == 2 && (p[0] & 0xE0) == 0xC0) {
        value = p[0] & 0x1F;
        minimum = 0x80;
    } else if (length == 3 && (p[0] & 0xF0) == 0xE0) {
        value = p[0] & 0x0F;
        minimum = 0x800;
    } else if (length == 4 && (p[0] & 0xF8) == 0xF0) {
        value = p[0] & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    // Each following byte adds six bits; e.g. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    for (size_t i = 1; i < length; ++i)
        value = (value << 6) | (p[i] & 0x3F);
    // Overlong forms below the minimum, values past U+10FFFF and UTF-16 surrogates are all
    // rejected.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
    return value;
}

} // namespace

CFont::CFont() : charset(GetCharsetKind()) {}

CFont::~CFont() = default;

// Negative offsets are clamped first, so the cell only ever grows; e.g. left -2 with a 10-wide
// bitmap in a 9-wide cell gives left 0 and cellWidth 10.
void CFont::FitCell(CGlyph& glyph) {
    glyph.left = std::max(glyph.left, 0);
    glyph.top = std::max(glyph.top, 0);
    glyph.cellWidth = std::max(glyph.cellWidth, glyph.left + glyph.bitmapWidth);
    glyph.cellHeight = std::max(glyph.cellHeight, glyph.top + glyph.bitmapHeight);
}

// The default CGlyph has null pixels and bytesPerPixel 0, which marks the glyph as blank.
void CFont::MakeBlank(int width, CGlyph& glyph) const {
    glyph = CGlyph();
    glyph.cellWidth = width;
    glyph.cellHeight = size;
}

uint32_t ReadFontCharCode(const char* p, const char* end, CharsetKind kind, size_t* length) {
    const size_t n = CharLength(p, end, kind);
    if (length != nullptr) *length = n;
    // At the end of the text no character is read, and the code is 0.
    if (n == 0) return 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(p);
    switch (kind) {
    case SHIFT_JIS:
    // A byte pair is read big-endian, e.g. 82 A0 gives 0x82A0.
    case EUC_JP: return n == 2 ? (uint32_t(bytes[0]) << 8) | bytes[1] : bytes[0];
    case UTF_8: return DecodeUtf8(bytes, n);
    }
    return 0;
}

uint32_t FontCodeToUnicode(uint32_t code, CharsetKind kind) {
    if (kind == UTF_8) return code <= 0x10FFFF ? code : 0;
    if (code < 0x80) return code;
    // Codes in these charsets are at most two bytes long.
    if (code > 0xFFFF) return 0;
    std::string bytes;
    if (code > 0xFF) bytes += char(code >> 8);
    bytes += char(code & 0xFF);
    std::string utf8;
    // ConvertText returns true on failure; an empty result also means there is no character.
    if (ConvertText(bytes, EncodingOf(kind), TextEncoding::UTF_8, utf8) || utf8.empty()) return 0;
    size_t length = 0;
    const uint32_t codePoint = ReadFontCharCode(utf8.data(), utf8.data() + utf8.size(), UTF_8, &length);
    // One code is one character; anything longer is not a code of this charset.
    if (length != utf8.size() || codePoint == kReplacement) return 0;
    return codePoint;
}

uint32_t UnicodeToFontCode(uint32_t codePoint, CharsetKind kind) {
    if (kind == UTF_8) return codePoint <= 0x10FFFF ? codePoint : 0;
    if (codePoint < 0x80) return codePoint;
    // Surrogates and values past U+10FFFF have no UTF-8 form, so they are refused before encoding.
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    std::string bytes;
    if (ConvertText(EncodeUtf8(codePoint), TextEncoding::UTF_8, EncodingOf(kind), bytes)) return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.size() == 1) return b[0];
    // The high byte comes first, the same form ReadFontCharCode gives.
    if (bytes.size() == 2) return (uint32_t(b[0]) << 8) | b[1];
    return 0;
}

bool IsWideBlankCode(uint32_t code, CharsetKind kind) {
    return code == 0x3000 || (kind == SHIFT_JIS && code == 0x8140) || (kind == EUC_JP && code == 0xA1A1);
}
