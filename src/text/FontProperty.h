#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/CharsetKind.h"
#include "core/Serializer.h"
#include "display/Layer.h"
#include "display/LayerAttributes.h"

// Horizontal placement of the blocks of a line.
enum class TextAlign : int32_t {
    LEFT = 0,
    CENTER = 1,
    RIGHT = 2,
    EQUALIZE = 3,
};

// Bits of CTextProperty::style. Archives older than version 2 also used 0x02 (shadow) and
// 0x04 (outline); reading them turns those into widths.
enum TextStyle : uint32_t {
    BOLD = 0x08,
    ITALIC = 0x10,
    UNDERLINE = 0x20,
    STRIKEOUT = 0x40,
};

// The Shift_JIS bytes of the default face, the system font "ＭＳ ゴシック" (13 bytes).
inline constexpr char kDefaultFontFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";
// The default face in the text of `kind`: UTF-8 bytes for UTF_8, else the Shift_JIS bytes
// (only UTF-8 text layers convert it).
std::string DefaultFontFace(CharsetKind kind);

// Where a message layer puts its text and how each character looks. Every text layer holds
// one as its current style; the text layer names this record CProperty. Fields are named by
// their attribute keys; copying copies every field, both faces included.
//
// size, shadow, outline and their ruby counterparts are pixel counts that the glyph renderer
// turns into atlas regions of (cell + shadow + 2 × outline) pixels on a side, on 512 × 512
// pages, and whose outline pass looks at (2 × outline + 1)² pixels per pixel. FromAttributes
// and Deserialize keep them within kMaxFontSize, kMaxShadow and kMaxOutline, so a glyph of
// the largest size with the widest decoration still fits one page.
struct CTextProperty {
    // A face's size reaches the font as 8 bits; archives older than version 2 held it in one byte.
    static constexpr uint32_t kMaxFontSize = 255;
    static constexpr uint32_t kMaxShadow = 64;
    static constexpr uint32_t kMaxOutline = 32;

    float left = 0.0f;
    float top = 0.0f;
    float width = 640.0f;       // the wrapping width
    float height = 480.0f;      // the overflow height
    float entireanchorx = 0.0f; // pivot of the whole-text transforms, from the area's top-left
    float entireanchory = 0.0f;
    bool anchorcenter = true; // the layout puts the whole-text pivot at the text's centre
    float entirealpha = 1.0f;
    float entirexscale = 1.0f;
    float entireyscale = 1.0f;
    float entirerotate = 0.0f; // degrees
    LayerBlendMode layermode = BLEND_NORMAL;
    bool visible = true; // kept with the style; the layout does not consult it
    float alpha = 1.0f;  // per character, about its own centre like the scales and rotation
    float xscale = 1.0f;
    float yscale = 1.0f;
    float rotate = 0.0f;
    std::string face = kDefaultFontFace;
    std::string rubyface = kDefaultFontFace;
    uint32_t size = 24;
    uint32_t shadow = 0;  // 0 = none
    uint32_t outline = 0; // 0 = none
    uint32_t rubysize = 8;
    uint32_t rubyshadow = 0;
    uint32_t rubyoutline = 0;
    float spacetop = 0.0f;    // above the ruby row
    float spacemiddle = 0.0f; // between the ruby row and the body row
    float spacebottom = 0.0f; // below the body row
    float kerning = 0.0f;     // extra advance after each body character
    float rubykerning = 0.0f;
    uint32_t color = 0xffffff; // 0xRRGGBB
    uint32_t shadowcolor = 0;
    uint32_t outlinecolor = 0;
    TextAlign align = TextAlign::LEFT;
    uint32_t style = 0;    // TextStyle bits
    bool vertical = false; // every line turned by 90 degrees
    bool hung = true;      // a line-start-prohibited character may hang past the right edge

    bool operator==(const CTextProperty&) const = default;
};

// A text style with the page-break choice: the unit of the default style, the per-layer style
// stacks of the font tags, backlog pages and saved games. Assigning it to a CTextProperty
// takes the style part.
class CFontProperty : public ISerializable, public CTextProperty {
public:
    // Text as tag parameters carry it: attribute key to value.
    using Attributes = CParamMap;

    // The archive version Serialize writes.
    static constexpr int32_t kVersion = 2;

    // 0: text that overflows the message layer breaks the page by itself; else no break.
    int32_t overflow = 0;

    CFontProperty() = default;
    explicit CFontProperty(const CTextProperty& style, int32_t overflow = 0)
        : CTextProperty(style), overflow(overflow) {}
    CFontProperty(const CFontProperty&) = default;
    CFontProperty& operator=(const CFontProperty&) = default;
    ~CFontProperty() override = default;

    bool operator==(const CFontProperty& other) const {
        return static_cast<const CTextProperty&>(*this) == other && overflow == other.overflow;
    }

    // Sets the fields whose keys are present and leaves the others. Numbers are read as the
    // C library reads them in the "C" locale, whatever the process's locale; text that is no
    // number reads as 0, and an unknown "layermode" or "align" word changes nothing. "style"
    // is split at "," in `charset` text, so no multibyte character is cut.
    // `noteRead` hears every key looked up.
    void FromAttributes(const Attributes& attributes, CharsetKind charset = GetCharsetKind(),
                        const AttributeReadNote& noteRead = {});

    // "font" followed by ",key,value" for every field; what the variable functions report as
    // a message layer's style. Faces are written unchanged; the style words are joined by
    // "\," so that the whole value survives a split with "\" as the escape.
    std::string ToPropertyString() const;

    // Every field tagged (FontField), the version among them. Reading takes versions 0, 1 and 2
    // (any other version is read as 2); a missing field keeps its value.
    void Serialize(CSerializer& archive) override;
    void Deserialize(CSerializer& archive) override;
};
