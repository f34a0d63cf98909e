/*
 * Turns a character code into a coloured glyph region in a shared atlas. SetFont tries the font
 * objects in vector order until one loads the face and keeps that one as currentFont. RenderGlyph
 * asks currentFont for the bitmap and paints it, with the current shadow, outline, colours and
 * line styles, into a region from an atlas chosen by size. It caches the result process-wide under
 * every setting that changes the pixels, and gives an empty result until some SetFont has
 * succeeded. GetCharCode reads text in the renderer's charset, which SetCharset passes on to every
 * font.
 */
#include "text/FontRenderer.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "text/GlyphAtlas.h"

namespace {

// The Windows character-set number the fonts are loaded with (the Japanese one).
constexpr int kShiftJisCharset = 128;

// Order-dependent mixing, so the same values in another field order hash differently.
void HashCombine(size_t& seed, size_t value) { seed ^= value + 0x9e3779b9 + (seed << 6) + (seed >> 2); }

// Characters that have no ink: unless a line runs through them their region stays clear.
bool IsBlank(uint32_t code, CharsetKind charset) {
    // Only the ASCII space, U+3000 and its Shift_JIS code count here.
    return code == 32 || code == 0x3000 || (charset == SHIFT_JIS && code == 0x8140);
}

} // namespace

CFontRenderer::CFontRenderer(std::vector<FontPtr> fonts, RendererPtr graphicsRenderer)
    : fonts(std::move(fonts)), graphicsRenderer(std::move(graphicsRenderer)), charset(GetCharsetKind()) {}

CFontRenderer::~CFontRenderer() = default;

// Face, size and flags change even when every load fails, while currentFont stays the last font
// that loaded. Load returns true on failure, so the first font that returns false wins.
bool CFontRenderer::SetFont(const std::string& newFace, int newSize, bool bold, bool italic) {
    face = newFace;
    size = newSize;
    SetFlag(FLAG_BOLD, bold);
    SetFlag(FLAG_ITALIC, italic);
    SetFlag(FLAG_RESERVED, false);
    for (const FontPtr& font : fonts) {
        if (font != nullptr && !font->Load(face, kShiftJisCharset, size, bold, italic, false)) {
            currentFont = font;
            return false;
        }
    }
    return true;
}

// Keeps the renderer's charset and every font's in step, so reading the text and looking up glyphs
// agree.
void CFontRenderer::SetCharset(CharsetKind kind) {
    charset = kind;
    for (const FontPtr& font : fonts)
        if (font != nullptr) font->SetCharset(kind);
}

uint32_t CFontRenderer::GetCharCode(const char* position, const char* end, size_t* length) const {
    // One character only: converting the rest of the text for every character would make
    // typesetting quadratic in the length of the text.
    return ReadFontCharCode(position, end, charset, length);
}

uint32_t CFontRenderer::GetCharCode(const char* position) const {
    // No character is longer than four bytes; strnlen stops at the terminator.
    return GetCharCode(position, position + strnlen(position, 4));
}

CFontRenderer::CClippedSurface CFontRenderer::RenderGlyph(uint32_t code, uint32_t color, uint32_t shadowColor,
                                                          uint32_t outlineColor) {
    // Code 0 marks the end of the text and is never drawn.
    if (currentFont == nullptr || code == 0) return {};
    // Widths are clamped before they enter the key, so out-of-range requests share the entry of
    // the clamped width.
    const int shadowWidth = std::clamp(shadow, 0, kMaxShadow);
    const int outlineWidth = std::clamp(outline, 0, kMaxOutline);
    GlyphCacheKey key{face,
                      size,
                      shadowWidth,
                      outlineWidth,
                      int32_t(color),
                      int32_t(shadowColor),
                      int32_t(outlineColor),
                      MakeGlyphStyleAndCode(flags, code)};
    GlyphCacheMap& cache = GlyphCache();
    // A hit returns the region painted earlier without asking the font.
    if (const auto found = cache.find(key); found != cache.end()) return found->second;

    CFont::CGlyph glyph;
    // GetGlyph returns true on failure; nothing is cached then, so a later call tries again.
    if (currentFont->GetGlyph(code, glyph)) return {};
    GlyphPaint paint;
    paint.shadow = shadowWidth;
    paint.outline = outlineWidth;
    paint.color = color;
    paint.shadowColor = shadowColor;
    paint.outlineColor = outlineColor;
    paint.underline = IsUnderline();
    paint.strikeout = IsStrikeout();
    paint.underlinePosition = currentFont->GetUnderlinePosition();
    paint.underlineSize = currentFont->GetUnderlineSize();
    paint.strikeoutPosition = currentFont->GetStrikeoutPosition();
    paint.strikeoutSize = currentFont->GetStrikeoutSize();

    const auto regionSide = [](int cell, int margin) {
        // The cell plus the shadow and both outlines, summed in int64 and clamped to one region;
        // e.g. a 24-pixel cell with shadow 2 and outline 1 needs 24 + 2 + 2 = 28.
        return int(std::clamp<int64_t>(int64_t(std::max(cell, 0)) + margin, 0, CAtlas::kMaxRegionSide));
    };
    const int w = regionSide(glyph.cellWidth, shadowWidth + 2 * outlineWidth);
    const int h = regionSide(glyph.cellHeight, shadowWidth + 2 * outlineWidth);

    // One atlas serves each group of eight sizes, e.g. sizes 16 to 23 all use index 2.
    AtlasPtr& atlas = AtlasTable()[uint32_t(size) >> 3];
    if (atlas == nullptr) atlas = std::make_shared<CAtlas>(graphicsRenderer);
    CClippedSurface result;
    // Allocate returns true on failure; the result is then empty and nothing is cached.
    if (atlas->Allocate(w, h, result)) return {};

    // A blank character with no underline or strikeout keeps its region unpainted; with either
    // line it is painted so the line shows.
    if (!IsBlank(code, charset) || paint.underline || paint.strikeout) {
        result.surface->Lock();
        const TRect<int> region(int(result.rect.left), int(result.rect.top), w, h);
        PaintGlyph(*result.surface, region, glyph, paint);
    }
    // Unpainted blanks are cached too, so a repeated space comes straight from the cache.
    cache.emplace(std::move(key), result);
    return result;
}

int32_t MakeGlyphStyleAndCode(uint8_t flags, uint32_t code) {
    // Flags go to bits 16-23, the code's low 16 bits to bits 0-15 and its bits 16-22 to bits
    // 24-30, leaving bit 31 clear; e.g. flags 1 with U+1F600 gives 0x0101F600.
    const uint32_t plane = (code >> 16) & 0x7F;
    return int32_t((uint32_t(flags) << 16) | (code & 0xFFFF) | (plane << 24));
}

size_t GlyphCacheKeyHash::operator()(const GlyphCacheKey& key) const {
    size_t seed = 0;
    // The face's hash is combined first, then each numeric field in a fixed order.
    HashCombine(seed, std::hash<std::string>()(key.face));
    for (const int32_t value :
         {key.size, key.shadow, key.outline, key.color, key.shadowColor, key.outlineColor, key.styleAndCode})
        HashCombine(seed, std::hash<int32_t>()(value));
    return seed;
}

GlyphCacheMap& GlyphCache() {
    // Built on first use and shared by every renderer, so identical requests from different
    // renderers hit the same entries.
    static GlyphCacheMap cache;
    return cache;
}
