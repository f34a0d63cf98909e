/*
 * Reads attribute text the way atof and base-16 strtoul do in the C locale, using only ASCII tests
 * so the process locale never matters, and feeds the results to a layer's setters.
 * ParseDecimalNumber handles sign, inf and nan itself and leaves digits to from_chars, whose range
 * errors carry no direction; Overflows then chooses infinity or 0 from the text.
 */
#include "display/LayerAttributes.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "core/Numbers.h"
#include "core/TextHelpers.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Or-ing 0x20 maps ASCII upper-case letters onto lower-case, so 'F' and 'f' both pass.
bool IsHexDigit(char c) { return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

bool StartsWithNoCase(std::string_view text, std::string_view word) {
    if (text.size() < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (Lower(text[i]) != word[i]) return false;
    }
    return true;
}

// Whether a number that from_chars found out of range is too large (rather than too small):
// the power of ten of its first significant digit plus the exponent decides.
bool Overflows(std::string_view number, bool hex) {
    const char marker = hex ? 'p' : 'e';
    size_t i = 0;
    int64_t scale = 0; // position of the first significant digit relative to the point
    bool seenPoint = false, seenDigit = false;
    // Example "123.4e5": the 1 leaves scale 0, the 2 and 3 raise it to 2, and the 4 after the
    // point changes nothing, so 2 + 5 = 7 means too large. In "0.001e-400" each character after
    // the point lowers scale, ending at -3, and -403 means too small.
    for (; i < number.size() && Lower(number[i]) != marker; ++i) {
        const char c = number[i];
        if (c == '.') {
            seenPoint = true;
        } else if (!seenDigit && c == '0') {
            if (seenPoint) --scale;
        } else if (!seenDigit) {
            seenDigit = true;
            if (seenPoint) --scale;
        } else if (!seenPoint) {
            ++scale;
        }
    }
    int64_t exponent = 0;
    if (i < number.size()) {
        const int sign = (i + 1 < number.size() && number[i + 1] == '-') ? -1 : 1;
        for (size_t j = i + 1; j < number.size(); ++j) {
            // Clamped to INT_MAX so that a very long exponent cannot overflow the 64-bit
            // accumulator.
            if (IsDigit(number[j])) exponent = std::min<int64_t>(exponent * 10 + (number[j] - '0'), INT_MAX);
        }
        exponent *= sign;
    }
    // An out-of-range value lies either far above or far below 1, so the sign of its overall power
    // of ten (of two for hexadecimal) decides.
    return (hex ? scale * 4 : scale) + exponent >= 0; // a hexadecimal digit is four bits
}

float Decimal(const std::string& text) { return NarrowToFloat(ParseDecimalNumber(text)); }

// Each comma-separated part is parsed on its own; a part holding no number gives 0.
std::vector<float> DecimalList(const std::string& text, CharsetKind charset) {
    std::vector<float> values;
    for (const std::string& part : SplitString(text, ",", charset))
        values.push_back(Decimal(part));
    return values;
}

} // namespace

double ParseDecimalNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::string_view rest = text.substr(i);
    double value = 0.0;
    if (StartsWithNoCase(rest, "inf")) {
        value = std::numeric_limits<double>::infinity();
    } else if (StartsWithNoCase(rest, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (StartsWithNoCase(rest, "0x") && rest.size() > 2 &&
               (IsHexDigit(rest[2]) || (rest[2] == '.' && rest.size() > 3 && IsHexDigit(rest[3])))) {
        // The hexadecimal form needs a digit after "0x" or after "0x."; otherwise "0xg" falls to
        // the decimal branch, where from_chars reads only the "0".
        const char* first = rest.data() + 2;
        const auto result = std::from_chars(first, rest.data() + rest.size(), value, std::chars_format::hex);
        if (result.ec == std::errc::result_out_of_range)
            value = Overflows({first, size_t(result.ptr - first)}, true) ? HUGE_VAL : 0.0;
    } else if (!rest.empty() && (IsDigit(rest[0]) || rest[0] == '.')) {
        // from_chars takes no sign of its own here: one was consumed above, a second is not a number.
        const char* first = rest.data();
        const auto result =
            std::from_chars(first, rest.data() + rest.size(), value, std::chars_format::general);
        // Overflows reads only the text that from_chars matched: "1e999" gives HUGE_VAL and
        // "1e-999" gives 0.
        if (result.ec == std::errc::result_out_of_range)
            value = Overflows({first, size_t(result.ptr - first)}, false) ? HUGE_VAL : 0.0;
        else if (result.ec != std::errc())
            value = 0.0;
    }
    // The sign is applied last, so "-1e999" gives minus infinity and "-0" gives -0.0.
    return negative ? -value : value;
}

uint32_t ParseHexNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" counts as a prefix only when a digit follows; otherwise the "0" is the number.
    if (i + 2 < text.size() && text[i] == '0' && Lower(text[i + 1]) == 'x' && IsHexDigit(text[i + 2])) i += 2;
    uint64_t value = 0;
    for (; i < text.size() && IsHexDigit(text[i]); ++i) {
        const char c = Lower(text[i]);
        value = value * 16 + static_cast<uint64_t>(IsDigit(c) ? c - '0' : c - 'a' + 10);
        if (value > 0xFFFFFFFFull) return 0xFFFFFFFFu; // the rest of the digits cannot bring it back
    }
    const uint32_t result = static_cast<uint32_t>(value);
    // Unsigned wraparound: "-1" gives 0 - 1 = 0xFFFFFFFF, while a saturated value has already
    // returned before the sign is applied.
    return negative ? 0u - result : result;
}

void ApplyLayerAttributes(const LayerPtr& layer, const LayerAttributeMap& attributes,
                          const AttributeReadNote& noteRead) {
    // A null layer returns before any name is reported to noteRead.
    if (!layer) return;
    ILayer& l = *layer;
    const CharsetKind charset = GetCharsetKind();
    // Reports every name it looks up, present or not, including the names listed by
    // "shaderconstant".
    auto has = [&](const std::string& name) -> const std::string* {
        if (noteRead) noteRead(name);
        const auto it = attributes.find(name);
        return it == attributes.end() ? nullptr : &it->second;
    };
    if (auto v = has("left")) l.SetLeft(Decimal(*v));
    if (auto v = has("top")) l.SetTop(Decimal(*v));
    // Values are scaled to the setters' units: alpha 128 gives about 0.502, and xscale 50 gives
    // 0.5.
    if (auto v = has("alpha")) l.SetAlpha(Decimal(*v) / 255.0f);
    if (auto v = has("anchorx")) l.SetAnchorX(Decimal(*v));
    if (auto v = has("anchory")) l.SetAnchorY(Decimal(*v));
    if (auto v = has("xscale")) l.SetXScale(Decimal(*v) / 100.0f);
    if (auto v = has("yscale")) l.SetYScale(Decimal(*v) / 100.0f);
    if (auto v = has("rotate")) l.SetRotate(Decimal(*v));
    if (auto v = has("reversex")) l.SetReverseX(ParseFlag(*v));
    if (auto v = has("reversey")) l.SetReverseY(ParseFlag(*v));
    if (auto v = has("clip")) {
        const std::vector<float> parts = DecimalList(*v, charset);
        // Any count other than four numbers leaves the clip as it was.
        if (parts.size() == 4) l.SetClip(TRect<float>(parts[0], parts[1], parts[2], parts[3]));
    }
    if (auto v = has("layermode")) {
        // Matching is exact and case-sensitive; any other value, "colorkey" included, changes
        // nothing.
        if (*v == "normal")
            l.SetBlendMode(BLEND_NORMAL);
        else if (*v == "add")
            l.SetBlendMode(BLEND_ADD);
        else if (*v == "screen")
            l.SetBlendMode(BLEND_SCREEN);
        else if (*v == "multiply")
            l.SetBlendMode(BLEND_MULTIPLY);
    }
    if (auto v = has("negative")) l.SetNegative(ParseFlag(*v));
    if (auto v = has("grayscale")) l.SetGrayscale(ParseFlag(*v));
    if (auto v = has("colormultiply")) l.SetColorMultiply(static_cast<int>(ParseHexNumber(*v)));
    if (auto v = has("shader")) l.SetShader(*v);
    if (auto v = has("visible")) l.SetVisible(ParseFlag(*v));
    if (auto v = has("shaderconstant")) {
        std::vector<ShaderConstant> constants;
        // Each listed name is looked up as its own attribute and skipped when absent; the layer
        // receives the whole list, which is empty when none is found.
        for (const std::string& name : SplitString(*v, ",", charset)) {
            if (auto values = has(name)) constants.push_back({name, DecimalList(*values, charset)});
        }
        l.SetShaderConstants(constants);
    }
}
