/*
 * Converts a text style between three forms: tag attributes (FromAttributes), the comma-separated
 * string the variable functions report (ToPropertyString), and a tagged binary archive (Serialize
 * and Deserialize). On reading, the pixel counts are clamped to the CTextProperty maxima, and only
 * known layer modes and alignments are taken, so stored or typed values stay drawable. The name
 * tables work in both directions: FindName maps a word to its value when reading, and FindValue
 * maps a value back to its word when writing. Deserialize also upgrades version 0 and 1 archives,
 * whose floats, counts and decoration bits were stored differently.
 */
#include "text/FontProperty.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "core/Numbers.h"
#include "core/SavedFields.h"
#include "core/TextHelpers.h"
#include "display/LayerAttributes.h"

namespace {

// The same name in UTF-8.
constexpr char kDefaultFontFaceUtf8[] =
    "\xEF\xBC\xAD\xEF\xBC\xB3\x20\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";

// A pixel count read as a signed number: negative counts are none, large ones the maximum.
uint32_t ClampCount(int64_t value, uint32_t maximum) {
    // E.g. ClampCount(-5, 64) is 0 and ClampCount(300, 255) is 255; the int64 parameter takes a
    // byte or an int32 without overflow.
    if (value < 0) return 0;
    return value > int64_t(maximum) ? maximum : uint32_t(value);
}

// printf "%.9g" in the "C" locale.
void AppendFloat(std::string& text, double value) {
    char buffer[32];
    // Nine significant digits in general format match %.9g without depending on the locale; 32
    // bytes hold the longest such result, sign and exponent included.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 9);
    text.append(buffer, result.ptr);
}

bool IsBlendMode(int32_t value) { return value >= BLEND_NORMAL && value <= BLEND_SCREEN; }
bool IsAlign(int32_t value) { return value >= 0 && value <= int32_t(TextAlign::EQUALIZE); }

// A word of a tag attribute paired with the enum value it stands for.
struct NamedValue {
    const char* name;
    int32_t value;
};

// Tested in this order when reading; written by value.
constexpr NamedValue kLayerModes[] = {
    {"normal", BLEND_NORMAL}, {"add", BLEND_ADD}, {"screen", BLEND_SCREEN}, {"multiply", BLEND_MULTIPLY}};
constexpr NamedValue kAligns[] = {{"left", int32_t(TextAlign::LEFT)},
                                  {"center", int32_t(TextAlign::CENTER)},
                                  {"right", int32_t(TextAlign::RIGHT)},
                                  {"equalize", int32_t(TextAlign::EQUALIZE)}};
// Only these four bits have words, so ToPropertyString lists them in this order and leaves any
// other bit of style out of the string.
constexpr NamedValue kStyleWords[] = {
    {"bold", BOLD}, {"italic", ITALIC}, {"underline", UNDERLINE}, {"strikeout", STRIKEOUT}};

// A linear, case-sensitive search; null for an unknown word, which callers take as leaving the
// field unchanged.
template <size_t N> const NamedValue* FindName(const NamedValue (&table)[N], const std::string& name) {
    for (const NamedValue& entry : table) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

// The first entry with the value wins; null means the value has no word, and the caller then
// leaves the key out.
template <size_t N> const char* FindValue(const NamedValue (&table)[N], int32_t value) {
    for (const NamedValue& entry : table) {
        if (value == entry.value) return entry.name;
    }
    return nullptr;
}

// Archives before version 2 kept these bits beside the style; they turn into widths on reading.
constexpr uint32_t kOldShadowBit = 0x02;
constexpr uint32_t kOldOutlineBit = 0x04;
// Bit 0x01 is cleared along with the shadow and outline bits when an old style is read.
constexpr uint32_t kOldBits = 0x01 | kOldShadowBit | kOldOutlineBit;

// Reads a fixed-width field when the archive holds it (tagged: the tag is there; untagged:
// the bytes are there). False leaves the value unchanged.
template <class T> bool ReadPresent(CSerializer& archive, uint32_t tag, T& value) {
    // A true SeekField result means the tag was not found; an untagged archive has no tags, so
    // only the byte count below decides there.
    if (!archive.IsUntagged() && archive.SeekField(tag, false)) return false;
    // Fields of an untagged archive are taken in sequence, so a read needs sizeof(T) bytes left,
    // e.g. 4 for an int32.
    if (archive.Remaining() < sizeof(T)) return false;
    archive.ReadField(value, tag);
    return true;
}

// How a version-0 archive stored a float field.
enum class OldFloat {
    WHOLE,    // an int32 whole number
    BYTE_255, // an int32 opacity 0-255
    FIXED,    // 16.16 fixed point, the fraction truncated to hundredths
};

void ReadFloat(CSerializer& archive, uint32_t tag, float& value, bool version0, OldFloat kind) {
    // From version 1 on, the field is stored as a float; only version 0 stored integers that need
    // converting.
    if (!version0) {
        archive.ReadField(value, tag);
        return;
    }
    int32_t raw = 0;
    if (!ReadPresent(archive, tag, raw)) return;
    switch (kind) {
    case OldFloat::WHOLE: value = float(raw); break;
    // E.g. raw 128 becomes 128 / 255, about 0.502.
    case OldFloat::BYTE_255: value = NarrowToFloat(raw / 255.0); break;
    case OldFloat::FIXED: {
        const int32_t whole = raw >> 16; // the floor, so the fraction below is never negative
        // Hundredths are rounded down; e.g. raw 0x00018000 gives whole 1 and 32768 × 100 / 65536 =
        // 50, so 1.5, and raw -0x8000 gives whole -1 and fraction 50, so -0.5.
        const int32_t hundredths = int32_t((uint32_t(raw) & 0xFFFFu) * 100u / 65536u);
        value = NarrowToFloat(double(whole) + hundredths / 100.0);
        break;
    }
    }
}

// Versions 0 and 1 kept sizes in one byte (oneByte); later versions use an int32 that may be
// negative, which ClampCount turns into 0.
void ReadCount(CSerializer& archive, uint32_t tag, uint32_t& value, uint32_t maximum, bool oneByte) {
    if (oneByte) {
        uint8_t raw = 0;
        if (ReadPresent(archive, tag, raw)) value = ClampCount(raw, maximum);
    } else {
        int32_t raw = 0;
        if (ReadPresent(archive, tag, raw)) value = ClampCount(raw, maximum);
    }
}

} // namespace

std::string DefaultFontFace(CharsetKind kind) {
    return kind == UTF_8 ? kDefaultFontFaceUtf8 : kDefaultFontFace;
}

// Every key goes through find, so noteRead hears it even when it is absent, and it hears the keys
// in the order of the calls below.
void CFontProperty::FromAttributes(const Attributes& attributes, CharsetKind charset,
                                   const AttributeReadNote& noteRead) {
    auto find = [&](const char* key) -> const std::string* {
        if (noteRead) noteRead(key);
        const auto it = attributes.find(key);
        return it == attributes.end() ? nullptr : &it->second;
    };
    // divisor turns attribute units into stored ones: an opacity of 0-255 divided by 255 and a
    // percentage scale divided by 100, e.g. alpha 128 becomes about 0.502 and xscale 150 becomes
    // 1.5.
    auto decimal = [&](const char* key, float& field, double divisor = 1.0) {
        if (const std::string* v = find(key)) field = NarrowToFloat(ParseDecimalNumber(*v) / divisor);
    };
    auto count = [&](const char* key, uint32_t& field, uint32_t maximum) {
        // A count outside 0..maximum is clamped; e.g. size 300 becomes 255 and shadow -1 becomes
        // 0.
        if (const std::string* v = find(key)) field = ClampCount(ParseDecimalInt(*v), maximum);
    };
    auto hex = [&](const char* key, uint32_t& field) {
        if (const std::string* v = find(key)) field = ParseHexNumber(*v);
    };
    auto flag = [&](const char* key, bool& field) {
        // Any nonzero number sets the flag; text that is no number reads as 0 and clears it.
        if (const std::string* v = find(key)) field = ParseDecimalInt(*v) != 0;
    };

    decimal("left", left);
    decimal("top", top);
    decimal("width", width);
    decimal("height", height);
    decimal("entirealpha", entirealpha, 255.0);
    decimal("entireanchorx", entireanchorx);
    decimal("entireanchory", entireanchory);
    decimal("entirerotate", entirerotate);
    decimal("alpha", alpha, 255.0);
    decimal("rotate", rotate);
    count("size", size, kMaxFontSize);
    count("shadow", shadow, kMaxShadow);
    count("outline", outline, kMaxOutline);
    count("rubysize", rubysize, kMaxFontSize);
    count("rubyshadow", rubyshadow, kMaxShadow);
    count("rubyoutline", rubyoutline, kMaxOutline);
    decimal("spacetop", spacetop);
    decimal("spacemiddle", spacemiddle);
    decimal("spacebottom", spacebottom);
    decimal("kerning", kerning);
    decimal("rubykerning", rubykerning);
    // overflow is not clamped: any number is kept.
    if (const std::string* v = find("overflow")) overflow = ParseDecimalInt(*v);
    decimal("entirexscale", entirexscale, 100.0);
    decimal("entireyscale", entireyscale, 100.0);
    decimal("xscale", xscale, 100.0);
    decimal("yscale", yscale, 100.0);
    hex("color", color);
    hex("shadowcolor", shadowcolor);
    hex("outlinecolor", outlinecolor);
    if (const std::string* v = find("face")) face = *v;
    if (const std::string* v = find("rubyface")) rubyface = *v;
    flag("anchorcenter", anchorcenter);
    flag("visible", visible);
    flag("vertical", vertical);
    flag("hung", hung);
    // An unknown mode word leaves layermode as it was rather than resetting it.
    if (const std::string* v = find("layermode")) {
        if (const NamedValue* mode = FindName(kLayerModes, *v)) layermode = LayerBlendMode(mode->value);
    }
    if (const std::string* v = find("align")) {
        if (const NamedValue* a = FindName(kAligns, *v)) align = TextAlign(a->value);
    }
    if (const std::string* v = find("style")) {
        // A present style replaces every style bit, even when none of its words is known.
        style = 0;
        bool decorated = false, withShadow = false, withOutline = false;
        for (const std::string& word : SplitString(*v, ",", charset)) {
            if (const NamedValue* bit = FindName(kStyleWords, word)) {
                style |= uint32_t(bit->value);
            } else if (word == "single" || word == "shadow" || word == "outline" ||
                       word == "outline_shadow") {
                // The decoration words each ask for a one-pixel shadow, outline or both, for body
                // and ruby alike; the flags accumulate, so "shadow,outline" gives both.
                decorated = true;
                withShadow |= word == "shadow" || word == "outline_shadow";
                withOutline |= word == "outline" || word == "outline_shadow";
            }
        }
        // Style is read after the "shadow" and "outline" keys, so a decoration word overrides
        // widths given by those keys in the same attributes; "bold" alone leaves them as they are.
        if (decorated) {
            shadow = rubyshadow = withShadow ? 1 : 0;
            outline = rubyoutline = withOutline ? 1 : 0;
        }
    }
}

// Writes every field in a fixed order, with the value converted back into the units FromAttributes
// takes.
std::string CFontProperty::ToPropertyString() const {
    std::string text = "font";
    // Each value follows ",key,", so the keys and values alternate after the leading "font".
    auto piece = [&](const char* key) {
        text += ',';
        text += key;
        text += ',';
    };
    auto number = [&](const char* key, float value) {
        piece(key);
        AppendFloat(text, value);
    };
    auto whole = [&](const char* key, uint32_t value) {
        piece(key);
        text += std::to_string(value);
    };
    auto colour = [&](const char* key, uint32_t value) {
        piece(key);
        text += FormatHex(value, true, true);
    };
    auto flag = [&](const char* key, bool value) {
        piece(key);
        text += value ? '1' : '0';
    };

    number("left", left);
    number("top", top);
    number("width", width);
    number("height", height);
    // Products in float, so an opacity read as 128 / 255 is written back as 128.
    number("entirealpha", entirealpha * 255.0f);
    number("entireanchorx", entireanchorx);
    number("entireanchory", entireanchory);
    number("entirerotate", entirerotate);
    number("alpha", alpha * 255.0f);
    number("rotate", rotate);
    whole("size", size);
    whole("shadow", shadow);
    whole("outline", outline);
    whole("rubysize", rubysize);
    whole("rubyshadow", rubyshadow);
    whole("rubyoutline", rubyoutline);
    number("spacetop", spacetop);
    number("spacemiddle", spacemiddle);
    number("spacebottom", spacebottom);
    number("kerning", kerning);
    number("rubykerning", rubykerning);
    piece("overflow");
    text += std::to_string(overflow);
    // Scales go back to percentages, e.g. 1.5 is written as 150.
    number("entirexscale", entirexscale * 100.0f);
    number("entireyscale", entireyscale * 100.0f);
    number("xscale", xscale * 100.0f);
    number("yscale", yscale * 100.0f);
    colour("color", color);
    colour("shadowcolor", shadowcolor);
    colour("outlinecolor", outlinecolor);
    piece("face");
    text += face;
    piece("rubyface");
    text += rubyface;
    flag("anchorcenter", anchorcenter);
    flag("visible", visible);
    flag("vertical", vertical);
    flag("hung", hung);
    // A mode or alignment with no word in its table leaves its key out of the string.
    if (const char* name = FindValue(kLayerModes, layermode)) {
        piece("layermode");
        text += name;
    }
    if (const char* name = FindValue(kAligns, int32_t(align))) {
        piece("align");
        text += name;
    }
    // Style is always written, and is empty when no named bit is set; e.g. BOLD | UNDERLINE gives
    // bold\,underline.
    piece("style");
    bool first = true;
    for (const NamedValue& word : kStyleWords) {
        if ((style & uint32_t(word.value)) == 0) continue;
        if (!first) text += "\\,";
        text += word.name;
        first = false;
    }
    return text;
}

// Writes the version first, then the fields in the order Deserialize reads them; in an untagged
// archive that order is what places each field.
void CFontProperty::Serialize(CSerializer& archive) {
    const int32_t version = kVersion;
    archive.WriteField(version, FontField::kVersion);
    archive.WriteField(left, FontField::kLeft);
    archive.WriteField(top, FontField::kTop);
    archive.WriteField(width, FontField::kWidth);
    archive.WriteField(height, FontField::kHeight);
    archive.WriteField(entirealpha, FontField::kEntireAlpha);
    archive.WriteField(entireanchorx, FontField::kEntireAnchorX);
    archive.WriteField(entireanchory, FontField::kEntireAnchorY);
    archive.WriteField(anchorcenter, FontField::kAnchorCenter);
    archive.WriteField(entirexscale, FontField::kEntireXScale);
    archive.WriteField(entireyscale, FontField::kEntireYScale);
    archive.WriteField(entirerotate, FontField::kEntireRotate);
    archive.WriteField(layermode, FontField::kLayerMode);
    archive.WriteField(visible, FontField::kVisible);
    archive.WriteField(alpha, FontField::kAlpha);
    archive.WriteField(xscale, FontField::kXScale);
    archive.WriteField(yscale, FontField::kYScale);
    archive.WriteField(rotate, FontField::kRotate);
    archive.WriteString(face, FontField::kFace);
    archive.WriteString(rubyface, FontField::kRubyFace);
    archive.WriteField(size, FontField::kSize);
    archive.WriteField(shadow, FontField::kShadow);
    archive.WriteField(outline, FontField::kOutline);
    archive.WriteField(rubysize, FontField::kRubySize);
    archive.WriteField(rubyshadow, FontField::kRubyShadow);
    archive.WriteField(rubyoutline, FontField::kRubyOutline);
    archive.WriteField(spacetop, FontField::kSpaceTop);
    archive.WriteField(spacemiddle, FontField::kSpaceMiddle);
    archive.WriteField(spacebottom, FontField::kSpaceBottom);
    archive.WriteField(kerning, FontField::kKerning);
    archive.WriteField(rubykerning, FontField::kRubyKerning);
    archive.WriteField(color, FontField::kColor);
    archive.WriteField(shadowcolor, FontField::kShadowColor);
    archive.WriteField(outlinecolor, FontField::kOutlineColor);
    archive.WriteField(align, FontField::kAlign);
    archive.WriteField(style, FontField::kStyle);
    archive.WriteField(vertical, FontField::kVertical);
    archive.WriteField(hung, FontField::kHung);
    archive.WriteField(overflow, FontField::kOverflow);
}

void CFontProperty::Deserialize(CSerializer& archive) {
    int32_t version = 0;
    // A missing version field leaves 0, so the archive is read as version 0.
    archive.ReadField(version, FontField::kVersion);
    const bool v0 = version == 0;
    // Versions 0 and 1 share one-byte sizes, missing shadow and outline widths and decoration bits
    // in style; only version 0 also stored floats as integers.
    const bool old = version == 0 || version == 1;
    using enum OldFloat;

    ReadFloat(archive, FontField::kLeft, left, v0, WHOLE);
    ReadFloat(archive, FontField::kTop, top, v0, WHOLE);
    ReadFloat(archive, FontField::kWidth, width, v0, WHOLE);
    ReadFloat(archive, FontField::kHeight, height, v0, WHOLE);
    ReadFloat(archive, FontField::kEntireAlpha, entirealpha, v0, BYTE_255);
    ReadFloat(archive, FontField::kEntireAnchorX, entireanchorx, v0, WHOLE);
    ReadFloat(archive, FontField::kEntireAnchorY, entireanchory, v0, WHOLE);
    archive.ReadField(anchorcenter, FontField::kAnchorCenter);
    ReadFloat(archive, FontField::kEntireXScale, entirexscale, v0, FIXED);
    ReadFloat(archive, FontField::kEntireYScale, entireyscale, v0, FIXED);
    ReadFloat(archive, FontField::kEntireRotate, entirerotate, v0, WHOLE);
    // Damaged data may hold any number: only a known mode or alignment is taken.
    int32_t mode = layermode;
    if (ReadPresent(archive, FontField::kLayerMode, mode) && IsBlendMode(mode))
        layermode = LayerBlendMode(mode);
    archive.ReadField(visible, FontField::kVisible);
    ReadFloat(archive, FontField::kAlpha, alpha, v0, BYTE_255);
    ReadFloat(archive, FontField::kXScale, xscale, v0, FIXED);
    ReadFloat(archive, FontField::kYScale, yscale, v0, FIXED);
    ReadFloat(archive, FontField::kRotate, rotate, v0, WHOLE);
    archive.ReadString(face, FontField::kFace);
    archive.ReadString(rubyface, FontField::kRubyFace);
    // Shadow and outline widths exist only from version 2; in older archives they come from the
    // style bits below.
    ReadCount(archive, FontField::kSize, size, kMaxFontSize, old);
    if (!old) {
        ReadCount(archive, FontField::kShadow, shadow, kMaxShadow, false);
        ReadCount(archive, FontField::kOutline, outline, kMaxOutline, false);
    }
    ReadCount(archive, FontField::kRubySize, rubysize, kMaxFontSize, old);
    if (!old) {
        ReadCount(archive, FontField::kRubyShadow, rubyshadow, kMaxShadow, false);
        ReadCount(archive, FontField::kRubyOutline, rubyoutline, kMaxOutline, false);
    }
    ReadFloat(archive, FontField::kSpaceTop, spacetop, v0, WHOLE);
    ReadFloat(archive, FontField::kSpaceMiddle, spacemiddle, v0, WHOLE);
    ReadFloat(archive, FontField::kSpaceBottom, spacebottom, v0, WHOLE);
    ReadFloat(archive, FontField::kKerning, kerning, v0, WHOLE);
    ReadFloat(archive, FontField::kRubyKerning, rubykerning, v0, WHOLE);
    archive.ReadField(color, FontField::kColor);
    archive.ReadField(shadowcolor, FontField::kShadowColor);
    archive.ReadField(outlinecolor, FontField::kOutlineColor);
    int32_t alignment = int32_t(align);
    if (ReadPresent(archive, FontField::kAlign, alignment) && IsAlign(alignment))
        align = TextAlign(alignment);
    // Style is read before the conversion below, which needs its old decoration bits.
    archive.ReadField(style, FontField::kStyle);
    archive.ReadField(vertical, FontField::kVertical);
    archive.ReadField(hung, FontField::kHung);
    archive.ReadField(overflow, FontField::kOverflow);

    if (old) {
        // Decoration was a style bit of one pixel then.
        shadow = rubyshadow = (style & kOldShadowBit) ? 1 : 0;
        outline = rubyoutline = (style & kOldOutlineBit) ? 1 : 0;
        // E.g. an old style of 0x0A gives shadow 1, outline 0 and style 0x08, so the old bits are
        // not taken for style bits later.
        style &= ~kOldBits;
    }
}
