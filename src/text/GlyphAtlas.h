#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "text/FontRenderer.h"

// One atlas of one size bucket: 32-bit pages of 512 x 512 pixels filled row by row, left to
// right and top to bottom, with one pixel of gap. A filled page is let go; it lives on as long
// as glyphs in the cache refer to it.
class CFontRenderer::CAtlas {
public:
    static constexpr int kPageWidth = 512;
    static constexpr int kPageHeight = 512;
    // A region wider or taller than a page gets a surface of its own, at most this many pixels
    // on a side; a glyph beyond that is cut off at the right and bottom.
    static constexpr int kMaxRegionSide = 4096;

    explicit CAtlas(RendererPtr graphicsRenderer);
    virtual ~CAtlas();
    CAtlas(const CAtlas&) = delete;
    CAtlas& operator=(const CAtlas&) = delete;

    // Finds room for a w x h region (each side 0..kMaxRegionSide) and gives its page and
    // rectangle; regions larger than a page get a cleared surface of exactly that size. True
    // when no surface can be made.
    [[nodiscard]] bool Allocate(int w, int h, CClippedSurface& out);

    const SurfacePtr& GetPage() const { return page; }
    int GetCursorX() const { return cursorX; }
    int GetCursorY() const { return cursorY; }
    int GetRowHeight() const { return rowHeight; }

private:
    // True when the renderer gives no usable surface.
    [[nodiscard]] bool NewPage();

    RendererPtr graphicsRenderer;
    SurfacePtr page;
    int32_t rowHeight = 0;
    int32_t cursorX = 0;
    int32_t cursorY = 0;
};

using AtlasPtr = std::shared_ptr<CFontRenderer::CAtlas>;

// The process-wide atlases by size bucket (the renderer's size >> 3, unsigned).
std::map<uint32_t, AtlasPtr>& AtlasTable();

// Bytes of all glyph surfaces ever made by the atlases (width x height x 4 each); never
// decreases while the engine runs.
uint64_t GetGlyphTextureBytes();

// A cleared 32-bit surface of w x h from the renderer, counted in the texture bytes; null when
// the renderer cannot make one.
SurfacePtr CreateGlyphSurface(IGraphicsRenderer& renderer, int w, int h);

// How a glyph is painted into its region.
struct GlyphPaint {
    int shadow = 0;  // 0..kMaxShadow
    int outline = 0; // 0..kMaxOutline
    uint32_t color = 0;
    uint32_t shadowColor = 0;
    uint32_t outlineColor = 0;
    bool underline = false;
    bool strikeout = false;
    // Line rows of the region, from the font.
    int32_t underlinePosition = 0;
    int32_t underlineSize = 0;
    int32_t strikeoutPosition = 0;
    int32_t strikeoutSize = 0;
};

// Paints a glyph into the region `rect` of the locked 32-bit surface: the bitmap at
// (left + outline, top + outline), the line rows, the outline around the coverage and the
// shadow `shadow` pixels right and down behind it. Every pixel of the region is written and
// nothing outside it; the parts of the bitmap outside the region are not drawn.
void PaintGlyph(ISurface& surface, const TRect<int>& rect, const CFont::CGlyph& glyph,
                const GlyphPaint& paint);
