#include "text/GlyphAtlas.h"

#include <algorithm>
#include <vector>

namespace {

uint64_t glyphTextureBytes = 0;

struct Bgr {
    uint8_t b, g, r;
};

Bgr SplitColor(uint32_t color) { return {uint8_t(color), uint8_t(color >> 8), uint8_t(color >> 16)}; }

void Put(uint8_t* px, Bgr c, uint8_t a) {
    px[0] = c.b;
    px[1] = c.g;
    px[2] = c.r;
    px[3] = a;
}

// The glyph bitmap placed in the region, with the line rows: what counts as covered.
class Coverage {
public:
    Coverage(const CFont::CGlyph& glyph, const GlyphPaint& paint)
        : glyph(glyph), paint(paint), x0(glyph.left + paint.outline), y0(glyph.top + paint.outline),
          hasBitmap(glyph.pixels != nullptr && (glyph.bytesPerPixel == 1 || glyph.bytesPerPixel == 4) &&
                    glyph.bitmapWidth > 0 && glyph.bitmapHeight > 0) {}

    bool IsColor() const { return glyph.bytesPerPixel == 4; }

    bool IsLineRow(int y) const {
        return InLine(y, paint.underline, paint.underlinePosition, paint.underlineSize) ||
               InLine(y, paint.strikeout, paint.strikeoutPosition, paint.strikeoutSize);
    }

    // The bitmap pixel at region (x, y), or null outside the bitmap.
    const uint8_t* Pixel(int x, int y) const {
        if (!hasBitmap || !InsideRows(y)) return nullptr;
        const int bx = x - x0;
        if (bx < 0 || bx >= glyph.bitmapWidth) return nullptr;
        return Row(y) + ptrdiff_t(bx) * glyph.bytesPerPixel;
    }

    // Coverage 0-255 of a bitmap pixel.
    uint8_t Of(const uint8_t* pixel) const { return IsColor() ? pixel[3] : pixel[0]; }

    // Row maxima of the coverage over [x - radius, x + radius] for every x of 0..width-1;
    // a line row is covered in every column.
    void RowMaxima(int y, int width, int radius, uint8_t* out) const {
        if (IsLineRow(y)) {
            std::fill(out, out + width, uint8_t(255));
            return;
        }
        std::fill(out, out + width, uint8_t(0));
        if (!hasBitmap || !InsideRows(y)) return;
        const uint8_t* row = Row(y);
        for (int bx = 0; bx < glyph.bitmapWidth; ++bx) {
            const uint8_t c = Of(row + ptrdiff_t(bx) * glyph.bytesPerPixel);
            if (c == 0) continue;
            const int from = std::max(0, x0 + bx - radius);
            const int to = std::min(width - 1, x0 + bx + radius);
            for (int x = from; x <= to; ++x)
                out[x] = std::max(out[x], c);
        }
    }

private:
    static bool InLine(int64_t y, bool on, int32_t position, int32_t size) {
        const int64_t end = int64_t(position) + size;
        return on && end >= 1 && y >= position && y < end;
    }
    bool InsideRows(int y) const { return y >= y0 && y - y0 < glyph.bitmapHeight; }
    const uint8_t* Row(int y) const { return glyph.pixels + ptrdiff_t(y - y0) * glyph.pitch; }

    const CFont::CGlyph& glyph;
    const GlyphPaint& paint;
    const int x0;
    const int y0;
    const bool hasBitmap;
};

// The region of an outlined glyph: each pixel from the coverage, the outline where nothing
// covers it, as the strongest coverage within `outline` pixels in both directions.
void PaintOutlined(ISurface& surface, const TRect<int>& rect, const Coverage& coverage,
                   const GlyphPaint& paint) {
    const int width = rect.width;
    const int height = rect.height;
    const int radius = paint.outline;
    // Row maxima for the rows -radius .. height + radius - 1; the square maximum is then the
    // maximum of 2 * radius + 1 of them.
    std::vector<uint8_t> rowMax(size_t(width) * size_t(height + 2 * radius));
    for (int y = -radius; y < height + radius; ++y)
        coverage.RowMaxima(y, width, radius, rowMax.data() + size_t(y + radius) * size_t(width));

    const Bgr color = SplitColor(paint.color);
    const Bgr outline = SplitColor(paint.outlineColor);
    for (int y = 0; y < height; ++y) {
        uint8_t* out = surface.GetRow(rect.top + y) + ptrdiff_t(rect.left) * 4;
        const bool lineRow = coverage.IsLineRow(y);
        for (int x = 0; x < width; ++x, out += 4) {
            if (lineRow) {
                Put(out, color, 255);
                continue;
            }
            const uint8_t* pixel = coverage.Pixel(x, y);
            const unsigned c = pixel != nullptr ? coverage.Of(pixel) : 0;
            if (c > 0) {
                const Bgr own = coverage.IsColor() ? Bgr{pixel[0], pixel[1], pixel[2]} : color;
                const auto mix = [c](uint8_t a, uint8_t b) { return uint8_t((a * c + b * (255 - c)) / 255); };
                Put(out, {mix(own.b, outline.b), mix(own.g, outline.g), mix(own.r, outline.r)}, 255);
                continue;
            }
            uint8_t m = 0;
            for (int k = 0; k <= 2 * radius && m < 255; ++k)
                m = std::max(m, rowMax[size_t(y + k) * size_t(width) + size_t(x)]);
            Put(out, outline, m);
        }
    }
}

void PaintPlain(ISurface& surface, const TRect<int>& rect, const Coverage& coverage,
                const GlyphPaint& paint) {
    const Bgr color = SplitColor(paint.color);
    for (int y = 0; y < rect.height; ++y) {
        uint8_t* out = surface.GetRow(rect.top + y) + ptrdiff_t(rect.left) * 4;
        const bool lineRow = coverage.IsLineRow(y);
        for (int x = 0; x < rect.width; ++x, out += 4) {
            const uint8_t* pixel = lineRow ? nullptr : coverage.Pixel(x, y);
            if (lineRow)
                Put(out, color, 255);
            else if (pixel == nullptr)
                Put(out, color, 0);
            else if (coverage.IsColor())
                std::copy(pixel, pixel + 4, out);
            else
                Put(out, color, pixel[0]);
        }
    }
}

// The glyph in front of its own shape moved `shadow` pixels right and down. Bottom rows first,
// so every row is read before the shadow reaches it.
void PaintShadow(ISurface& surface, const TRect<int>& rect, const GlyphPaint& paint) {
    const int s = paint.shadow;
    const Bgr shade = SplitColor(paint.shadowColor);
    for (int r = rect.height - s - 1; r >= 0; --r) {
        const uint8_t* src = surface.GetRow(rect.top + r) + ptrdiff_t(rect.left) * 4;
        uint8_t* dst = surface.GetRow(rect.top + r + s) + ptrdiff_t(rect.left + s) * 4;
        for (int x = 0; x + s < rect.width; ++x, src += 4, dst += 4) {
            const unsigned a = src[3];
            const unsigned d = dst[3];
            if (a == 0 || d == 255) continue;
            // With a = A/255 and d = D/255: t = (1 - d) a + d, channel = (shadow a (1 - d) +
            // channel d) / t. Scaled by 255 * 255 the fractions become exact integers, and the
            // division truncates as the byte conversion does.
            const unsigned shadowWeight = a * (255 - d);
            const unsigned ownWeight = d * 255;
            const unsigned total = shadowWeight + ownWeight;
            const auto blend = [&](uint8_t shadowChannel, uint8_t channel) {
                return uint8_t((shadowChannel * shadowWeight + channel * ownWeight) / total);
            };
            dst[0] = blend(shade.b, dst[0]);
            dst[1] = blend(shade.g, dst[1]);
            dst[2] = blend(shade.r, dst[2]);
            dst[3] = uint8_t(total / 255);
        }
    }
}

} // namespace

CFontRenderer::CAtlas::CAtlas(RendererPtr graphicsRenderer) : graphicsRenderer(std::move(graphicsRenderer)) {}

CFontRenderer::CAtlas::~CAtlas() = default;

bool CFontRenderer::CAtlas::NewPage() {
    page = graphicsRenderer ? CreateGlyphSurface(*graphicsRenderer, kPageWidth, kPageHeight) : nullptr;
    cursorX = cursorY = rowHeight = 0;
    return page == nullptr;
}

bool CFontRenderer::CAtlas::Allocate(int w, int h, CClippedSurface& out) {
    w = std::clamp(w, 0, kMaxRegionSide);
    h = std::clamp(h, 0, kMaxRegionSide);
    if (w > kPageWidth || h > kPageHeight) {
        // No page can hold it: a surface of its own, outside the row cursor.
        SurfacePtr own = graphicsRenderer ? CreateGlyphSurface(*graphicsRenderer, w, h) : nullptr;
        if (own == nullptr) return true;
        out = {std::move(own), TRect<float>(0, 0, float(w), float(h))};
        return false;
    }
    if (page == nullptr && NewPage()) return true;
    if (cursorX + w > kPageWidth) {
        cursorX = 0;
        cursorY += rowHeight + 1;
        rowHeight = 0;
    }
    if (cursorY + h > kPageHeight && NewPage()) return true;
    rowHeight = std::max(rowHeight, h);
    out = {page, TRect<float>(float(cursorX), float(cursorY), float(w), float(h))};
    cursorX += w + 1;
    return false;
}

std::map<uint32_t, AtlasPtr>& AtlasTable() {
    static std::map<uint32_t, AtlasPtr> table;
    return table;
}

uint64_t GetGlyphTextureBytes() { return glyphTextureBytes; }

void ResetGlyphTables() {
    GlyphCache().clear();
    AtlasTable().clear();
    glyphTextureBytes = 0;
}

SurfacePtr CreateGlyphSurface(IGraphicsRenderer& renderer, int w, int h) {
    SurfacePtr surface = renderer.CreateSurface();
    if (surface == nullptr || surface->Create(w, h, SURFACE_ARGB32, 0)) return nullptr;
    surface->Lock();
    if (w > 0 && h > 0 && surface->GetRow(0) == nullptr) return nullptr;
    surface->Clear();
    glyphTextureBytes += uint64_t(w) * uint64_t(h) * 4;
    return surface;
}

void PaintGlyph(ISurface& surface, const TRect<int>& rect, const CFont::CGlyph& glyph,
                const GlyphPaint& paint) {
    // Only a region that lies on the surface's 32-bit pixels is painted.
    if (rect.width <= 0 || rect.height <= 0 || rect.left < 0 || rect.top < 0 ||
        rect.left + rect.width > surface.GetWidth() || rect.top + rect.height > surface.GetHeight() ||
        surface.GetBytesPerPixel() != 4 || surface.GetRow(0) == nullptr)
        return;
    GlyphPaint clamped = paint;
    clamped.shadow = std::clamp(paint.shadow, 0, CFontRenderer::kMaxShadow);
    clamped.outline = std::clamp(paint.outline, 0, CFontRenderer::kMaxOutline);
    const Coverage coverage(glyph, clamped);
    if (clamped.outline > 0)
        PaintOutlined(surface, rect, coverage, clamped);
    else
        PaintPlain(surface, rect, coverage, clamped);
    if (clamped.shadow > 0) PaintShadow(surface, rect, clamped);
}
