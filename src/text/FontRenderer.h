#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CharsetKind.h"
#include "core/Rect.h"
#include "media/GraphicsRenderer.h"
#include "text/Font.h"

// Turns the characters of message text into drawable glyphs: chooses the font for a face name,
// paints each glyph with its colour, outline, shadow and lines into a page of the glyph atlas
// and remembers the result in the process-wide glyph cache, so that a character in a given
// style is drawn once per process. Each text layer owns one renderer; its fields are the
// layer's current face, size and decoration and are read and written by the layer directly.
class CFontRenderer {
public:
    // A glyph as text layers receive it: a shared page surface and the glyph's rectangle in it.
    // The empty clipped surface has no surface and a rectangle of zeros.
    struct CClippedSurface {
        SurfacePtr surface;
        TRect<float> rect;
    };

    class CAtlas; // GlyphAtlas.h

    // Bits of `flags`.
    enum : uint8_t {
        FLAG_BOLD = 1,
        FLAG_ITALIC = 2,
        FLAG_RESERVED = 4, // cleared by SetFont
        FLAG_UNDERLINE = 8,
        FLAG_STRIKEOUT = 16,
    };

    // Shadow and outline widths are clamped to 0..these when a glyph is drawn (and keyed):
    // a negative width would wrap the region size, and a huge one costs time for nothing.
    static constexpr int kMaxShadow = 64;
    static constexpr int kMaxOutline = 64;

    // `fonts` in the order they are asked: outline, pre-rendered, system.
    CFontRenderer(std::vector<FontPtr> fonts, RendererPtr graphicsRenderer);
    virtual ~CFontRenderer();
    CFontRenderer(const CFontRenderer&) = delete;
    CFontRenderer& operator=(const CFontRenderer&) = delete;

    // Stores face and size and the bold and italic flags, then asks each font in list order
    // to load the face; the first that can becomes the current font. True when none can: the
    // previous font then keeps drawing (under the new face name in the glyph keys).
    [[nodiscard]] bool SetFont(const std::string& face, int size, bool bold, bool italic);

    // The renderer's charset and every font's.
    void SetCharset(CharsetKind kind);

    // The code of the one character that starts at `position` (as the fonts take it: a
    // Shift_JIS or EUC-JP byte pair as one number, in UTF-8 the code point), 0 at the end of
    // the text. The text ends at `end` or at a zero byte; *length receives the bytes taken.
    uint32_t GetCharCode(const char* position, const char* end, size_t* length = nullptr) const;
    // The same for zero-terminated text.
    uint32_t GetCharCode(const char* position) const;

    // The glyph of `code` in the current style and these colours (0xRRGGBB; the top byte is
    // only part of the key). The empty clipped surface without a current font, for code 0 or
    // when the font cannot draw the character (then nothing is cached).
    CClippedSurface RenderGlyph(uint32_t code, uint32_t color, uint32_t shadowColor, uint32_t outlineColor);

    bool IsBold() const { return flags & FLAG_BOLD; }
    bool IsItalic() const { return flags & FLAG_ITALIC; }
    bool IsUnderline() const { return flags & FLAG_UNDERLINE; }
    bool IsStrikeout() const { return flags & FLAG_STRIKEOUT; }
    void SetUnderline(bool on) { SetFlag(FLAG_UNDERLINE, on); }
    void SetStrikeout(bool on) { SetFlag(FLAG_STRIKEOUT, on); }

    std::vector<FontPtr> fonts;
    RendererPtr graphicsRenderer;
    FontPtr currentFont;
    CharsetKind charset;
    std::string face;
    int32_t size = 0;
    int32_t shadow = 0;  // pixels right and down
    int32_t outline = 0; // pixels around the glyph
    uint8_t flags = 0;

private:
    void SetFlag(uint8_t flag, bool on) { flags = on ? uint8_t(flags | flag) : uint8_t(flags & ~flag); }
};

// The key of a drawn glyph. `styleAndCode` is (flags << 16) | code for codes up to 0xFFFF;
// a code above U+FFFF keeps its low 16 bits there and puts its plane (1-16) in bits 24-28,
// so it can never meet a code of the basic plane with other flags.
struct GlyphCacheKey {
    std::string face;
    int32_t size = 0;
    int32_t shadow = 0;
    int32_t outline = 0;
    int32_t color = 0;
    int32_t shadowColor = 0;
    int32_t outlineColor = 0;
    int32_t styleAndCode = 0;

    bool operator==(const GlyphCacheKey& other) const = default;
};

int32_t MakeGlyphStyleAndCode(uint8_t flags, uint32_t code);

struct GlyphCacheKeyHash {
    size_t operator()(const GlyphCacheKey& key) const;
};

using GlyphCacheMap = std::unordered_map<GlyphCacheKey, CFontRenderer::CClippedSurface, GlyphCacheKeyHash>;

// The process-wide glyph cache, shared by every renderer and by the glyph-cache files. Main
// thread only; entries are never removed while the engine runs.
GlyphCacheMap& GlyphCache();

// Empties the glyph cache and the atlas table and zeroes the texture byte count: a fresh start
// of the process's glyph state (tests, and a renderer that is replaced as a whole).
void ResetGlyphTables();
