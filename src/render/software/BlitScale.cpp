/*
 * Scales a source rectangle onto a target by bilinear interpolation in 16.16 fixed point.
 * BlitScaledBilinear checks the arguments and, while a factor is below one half, first scales into
 * a temporary surface of half the source size and recurses. ScaleDirect clips the target columns
 * and rows with Visible, uses SourceSpan to precompute each column's two source pixels and
 * fraction, and passes the rows to ScaleRows32 or ScaleRows8. The 32-bit path uses the active row
 * functions and keeps two horizontally interpolated source rows cached; the 8-bit path uses the
 * same formula byte by byte.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/software/BlitFormulas.h"
#include "render/software/BlitKernels.h"
#include "render/software/Blitters.h"

namespace {

// Coordinates are 16.16 fixed point with 65535 as the unit; beyond this the fixed point
// cannot address a pixel.
constexpr float kCoordinateLimit = 32767.0f;

// NaN and infinities fail isfinite, so they are refused along with values past the limit.
bool InRange(float v) { return std::isfinite(v) && std::fabs(v) <= kCoordinateLimit; }

// The two source pixels and the fraction for a fixed-point coordinate. Coordinates outside
// the source take its edge pixel, so no read leaves the surface.
void SourceSpan(int64_t f, int size, int32_t& p0, int32_t& p1, uint32_t& fraction) {
    // Example: f = 98302 (1.5 × 65535, truncated) gives i0 = 1 and fraction (98302 >> 8) & 255 =
    // 127, so p0 = 1 and p1 = 2. At or past the last pixel both indices are size - 1, so the
    // fraction cannot change the result.
    fraction = uint32_t(f >> 8) & 255;
    const int64_t i0 = f >> 16;
    if (i0 < 0) {
        p0 = p1 = 0;
    } else if (i0 >= size - 1) {
        p0 = p1 = size - 1;
    } else {
        p0 = int32_t(i0);
        p1 = p0 + 1;
    }
}

struct Span {
    int64_t begin; // first visible step
    int64_t end;   // one past the last
};

// The steps 0..count-1 that land at origin + step inside 0..size-1.
Span Visible(int64_t origin, int count, int size) {
    // Example: origin -3, count 10, size 5 gives begin 3 and end 8, the steps that land on 0..4. A
    // span with begin >= end means nothing is visible.
    return {std::max<int64_t>(0, -origin), std::min<int64_t>(count, int64_t(size) - origin)};
}

void ScaleRows32(ISurface& source, ISurface& target, const std::vector<int32_t>& x0,
                 const std::vector<int32_t>& x1, const std::vector<uint32_t>& tx, int64_t left, Span cols,
                 int64_t fy0, int64_t stepY, int64_t top, Span rows) {
    const BlitRowFunctions& fns = ActiveBlitRows();
    const int n = int(x0.size());
    // Two cached rows are enough because each target row reads exactly two source rows, and
    // neighbouring target rows often share one of them.
    std::vector<uint32_t> cache[2] = {std::vector<uint32_t>(size_t(n)), std::vector<uint32_t>(size_t(n))};
    int cached[2] = {-1, -1};
    const int sourceHeight = source.GetHeight();
    // The horizontally interpolated source row y, computed once while consecutive target
    // rows need it.
    auto horizontal = [&](int y, int other) -> const uint32_t* {
        for (int k = 0; k < 2; ++k) {
            if (cached[k] == y) return cache[k].data();
        }
        // Writes into the slot that does not hold `other`, the row this target row still needs, so
        // fetching the lower row never evicts the upper one.
        const int slot = cached[0] == other ? 1 : 0;
        fns.gatherLerpRow(cache[slot].data(), reinterpret_cast<const uint32_t*>(source.GetRow(y)), x0.data(),
                          x1.data(), tx.data(), n);
        cached[slot] = y;
        return cache[slot].data();
    };
    for (int64_t j = rows.begin; j < rows.end; ++j) {
        int32_t y0, y1;
        uint32_t ty;
        // Clipped rows keep their step index j, so the visible part samples the source exactly as
        // the unclipped placement would.
        SourceSpan(fy0 + j * stepY, sourceHeight, y0, y1, ty);
        const uint32_t* upper = horizontal(y0, y1);
        const uint32_t* lower = horizontal(y1, y0);
        // Offsets by left + cols.begin, the first visible column; x0, x1 and tx also start at that
        // column.
        uint32_t* out = reinterpret_cast<uint32_t*>(target.GetRow(int(top + j))) + (left + cols.begin);
        fns.lerpRow(out, upper, lower, n, ty);
    }
}

void ScaleRows8(ISurface& source, ISurface& target, const std::vector<int32_t>& x0,
                const std::vector<int32_t>& x1, const std::vector<uint32_t>& tx, int64_t left, Span cols,
                int64_t fy0, int64_t stepY, int64_t top, Span rows) {
    // The same per-byte formula as LerpPixel, so both pixel sizes interpolate alike.
    auto lerp = [](int p, int q, int t) { return (p * (256 - t) + q * t) >> 8; };
    const int n = int(x0.size());
    for (int64_t j = rows.begin; j < rows.end; ++j) {
        int32_t y0, y1;
        uint32_t ty;
        SourceSpan(fy0 + j * stepY, source.GetHeight(), y0, y1, ty);
        const uint8_t* upper = source.GetRow(y0);
        const uint8_t* lower = source.GetRow(y1);
        uint8_t* out = target.GetRow(int(top + j)) + (left + cols.begin);
        for (int i = 0; i < n; ++i) {
            const int t = int(tx[size_t(i)] & 0xFFFF);
            const int a = lerp(upper[x0[size_t(i)]], upper[x1[size_t(i)]], t);
            const int b = lerp(lower[x0[size_t(i)]], lower[x1[size_t(i)]], t);
            out[i] = uint8_t(lerp(a, b, int(ty)));
        }
    }
}

void ScaleDirect(int width, int height, float srcX, float srcY, float srcWidth, float srcHeight, float dstX,
                 float dstY, ISurface& source, ISurface& target) {
    source.Lock();
    target.Lock();
    const int bpp = source.GetBytesPerPixel();
    if (source.GetWidth() < 1 || source.GetHeight() < 1) return;
    // Nothing is drawn when either surface returns no first row.
    if (source.GetRow(0) == nullptr || target.GetRow(0) == nullptr) return;
    // Source distance per target pixel: srcWidth 100 onto width 200 gives 100 × 65535 / 200 =
    // 32767, half a source pixel per step.
    const int64_t stepX = int64_t(srcWidth * 65535.0f / float(width));
    const int64_t stepY = int64_t(srcHeight * 65535.0f / float(height));
    // The first target pixel samples the source rectangle's top-left, whatever the target
    // position.
    const int64_t fx0 = int64_t(srcX * 65535.0f);
    const int64_t fy0 = int64_t(srcY * 65535.0f);
    const int64_t left = int64_t(dstX);
    const int64_t top = int64_t(dstY);
    const Span cols = Visible(left, width, target.GetWidth());
    const Span rows = Visible(top, height, target.GetHeight());
    if (cols.begin >= cols.end || rows.begin >= rows.end) return;
    const size_t n = size_t(cols.end - cols.begin);
    std::vector<int32_t> x0(n), x1(n);
    std::vector<uint32_t> tx(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t t;
        SourceSpan(fx0 + (cols.begin + int64_t(i)) * stepX, source.GetWidth(), x0[i], x1[i], t);
        // Stores the fraction in both 16-bit halves, the layout gatherLerpRow takes; the 8-bit
        // path reads the low half.
        tx[i] = t | t << 16;
    }
    // BlitScaledBilinear has already required 1 or 4 bytes, so any other value here is 1.
    if (bpp == 4)
        ScaleRows32(source, target, x0, x1, tx, left, cols, fy0, stepY, top, rows);
    else
        ScaleRows8(source, target, x0, x1, tx, left, cols, fy0, stepY, top, rows);
}

} // namespace

void BlitScaledBilinear(int width, int height, float srcX, float srcY, float srcWidth, float srcHeight,
                        float dstX, float dstY, ISurface& source, ISurface& target) {
    // Written as !(x > 0) so that NaN sizes are refused too.
    if (!(srcWidth > 0.0f) || !(srcHeight > 0.0f) || width < 1 || height < 1) return;
    if (!InRange(srcX) || !InRange(srcY) || !InRange(srcWidth) || !InRange(srcHeight)) return;
    if (!std::isfinite(dstX) || !std::isfinite(dstY) || std::fabs(dstX) > 1e9f || std::fabs(dstY) > 1e9f)
        return;
    const int bpp = source.GetBytesPerPixel();
    if (target.GetBytesPerPixel() != bpp || (bpp != 1 && bpp != 4)) return;
    // Example: srcWidth 1000 onto width 200 halves to 500, the second call halves again to 250,
    // and 250 → 200 is drawn directly. Both axes are halved even when only one factor is small;
    // because of the ceil, the first recursive call has factors of at least 0.5 and draws
    // directly.
    if (float(width) / srcWidth < 0.5f || float(height) / srcHeight < 0.5f) {
        // Below half size, halve first so that sampling does not skip source pixels.
        const int halfWidth = int(std::ceil(srcWidth * 0.5f));
        const int halfHeight = int(std::ceil(srcHeight * 0.5f));
        CSurface half;
        if (half.Create(halfWidth, halfHeight, source.GetFormat(), 0)) return;
        BlitScaledBilinear(halfWidth, halfHeight, srcX, srcY, srcWidth, srcHeight, 0.0f, 0.0f, source, half);
        BlitScaledBilinear(width, height, 0.0f, 0.0f, float(halfWidth), float(halfHeight), dstX, dstY, half,
                           target);
        return;
    }
    ScaleDirect(width, height, srcX, srcY, srcWidth, srcHeight, dstX, dstY, source, target);
}
