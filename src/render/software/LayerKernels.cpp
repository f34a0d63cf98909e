/*
 * Supplies the per-pixel kernels of layer compositing and the resampler that fills a layer's cache
 * from a transformed picture. Each blend formula is a small struct whose Pixel the Row template
 * turns into a row function. MakeScalarRows gathers these into one table, and MakeRows swaps in
 * vector forms for four of them when GetLayerSimdRows offers any; each table is built once on
 * first use. Resampling walks the cache row by row in 16.16 fixed-point source positions and
 * picks, per job, a nearest-pixel copy, the vector bilinear walk or the scalar walk.
 */
#include "render/software/LayerKernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "render/software/LayerSimd.h"

namespace {

// Selects bytes 0 and 2 of a pixel, so two channels can be multiplied at once in separate 16-bit
// lanes.
constexpr uint32_t kRB = 0x00FF00FFu;

inline int Ch(uint32_t p, int c) { return static_cast<int>(p >> (8 * c)) & 0xFF; }
// Only the top is clamped; every value passed in is a sum that cannot go below zero.
inline int Sat(int v) { return v > 255 ? 255 : v; }

// The three colour channels through f(d, s); the target's alpha byte is kept.
template <class F> inline uint32_t Colours(uint32_t d, uint32_t s, F f) {
    // Each channel result is masked to a byte; the target's top byte passes through.
    uint32_t out = d & 0xFF000000u;
    for (int c = 0; c < 3; ++c)
        out |= static_cast<uint32_t>(f(Ch(d, c), Ch(s, c)) & 0xFF) << (8 * c);
    return out;
}

// The three colour channels through f(d, s, A) and an opaque result.
template <class F> inline uint32_t ColoursOpaque(uint32_t d, uint32_t s, F f) {
    // The Onto2 formulas blend the plain source, weighted 255 - A, with the blended result,
    // weighted A. Where the target's alpha is 0, the result is (sc * 255) >> 8, the source nearly
    // unchanged.
    const int A = static_cast<int>(d >> 24);
    uint32_t out = 0xFF000000u;
    for (int c = 0; c < 3; ++c)
        out |= static_cast<uint32_t>(f(Ch(d, c), Ch(s, c), A) & 0xFF) << (8 * c);
    return out;
}

// Only the colour bytes are compared, so the source's alpha does not affect keying.
inline bool IsKey(uint32_t s, uint32_t key) { return (s & 0xFFFFFFu) == key; }

// Per-pixel formulas, one struct each, as Pixel(d, s, o, key).
struct NormalOpacity1 {
    // Moves each channel toward the source by o / 256 of the difference. Example: dc 200, sc 100
    // and o 128 give 128 * -100 = -12800, shifted to -50, so 150. The arithmetic shift rounds
    // down, and o below 256 keeps the result from going below zero.
    static uint32_t Pixel(uint32_t d, uint32_t s, int o, uint32_t) {
        return Colours(d, s, [o](int dc, int sc) { return dc + ((o * (sc - dc)) >> 8); });
    }
};
struct NormalAlphaOpacity1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int o, uint32_t) {
        const int a = static_cast<int>(s >> 24);
        // A transparent source pixel leaves the target untouched; otherwise the step is scaled by
        // o and then by a, each as x >> 8.
        if (a == 0) return d;
        return Colours(d, s, [o, a](int dc, int sc) { return dc + ((a * ((o * (sc - dc)) >> 8)) >> 8); });
    }
};
struct Add1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        return Colours(d, s, [](int dc, int sc) { return Sat(dc + sc); });
    }
};
struct AddOpacity1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int o, uint32_t) {
        return Colours(d, s, [o](int dc, int sc) { return Sat(dc + ((o * sc) >> 8)); });
    }
};
struct AddAlpha1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        const int a = static_cast<int>(s >> 24);
        if (a == 0) return d;
        return Colours(d, s, [a](int dc, int sc) { return Sat(dc + ((sc * a) >> 8)); });
    }
};
struct AddAlphaOpacity1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int o, uint32_t) {
        const int a = static_cast<int>(s >> 24);
        if (a == 0) return d;
        return Colours(d, s, [o, a](int dc, int sc) { return Sat(dc + ((a * ((o * sc) >> 8)) >> 8)); });
    }
};
struct Multiply1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        // The >> 8 stands in for a division by 255, so white times white loses one step: (255 *
        // 255) >> 8 is 254.
        return Colours(d, s, [](int dc, int sc) { return (sc * dc) >> 8; });
    }
};
struct MultiplyOpacity1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int o, uint32_t) {
        // The source colour is first faded toward white by the opacity: o 0 leaves (dc * 255) >>
        // 8, and o 255 nearly multiplies by sc.
        return Colours(d, s, [o](int dc, int sc) { return (dc * (255 - ((o * (255 - sc)) >> 8))) >> 8; });
    }
};
struct MultiplyAlpha1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        const int a = static_cast<int>(s >> 24);
        if (a == 0) return d;
        return Colours(d, s, [a](int dc, int sc) { return (dc * (255 - (((255 - sc) * a) >> 8))) >> 8; });
    }
};
struct MultiplyAlphaOpacity1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int o, uint32_t) {
        const int a = static_cast<int>(s >> 24);
        if (a == 0) return d;
        return Colours(d, s, [o, a](int dc, int sc) {
            return (dc * (255 - ((a * ((o * (255 - sc)) >> 8)) >> 8))) >> 8;
        });
    }
};
struct Screen1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        // 255 screened with 255 gives 510 - 254 = 256, which the clamp brings to 255.
        return Colours(d, s, [](int dc, int sc) { return Sat(dc + sc - ((dc * sc) >> 8)); });
    }
};
struct ScreenOpacity1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int o, uint32_t) {
        return Colours(d, s, [o](int dc, int sc) {
            const int t = (o * sc) >> 8;
            return Sat(dc + t - ((dc * t) >> 8));
        });
    }
};
struct ScreenAlpha1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        const int a = static_cast<int>(s >> 24);
        if (a == 0) return d;
        return Colours(d, s, [a](int dc, int sc) {
            const int t = (sc * a) >> 8;
            return Sat(dc + t - ((t * dc) >> 8));
        });
    }
};
struct ColorKey1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t key) {
        // A keyed source pixel leaves the target as it is; any other gives its colour under the
        // target's alpha byte.
        return IsKey(s, key) ? d : (d & 0xFF000000u) | (s & 0xFFFFFFu);
    }
};
struct ColorKeyOpacity1 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int o, uint32_t key) {
        return IsKey(s, key) ? d : NormalOpacity1::Pixel(d, s, o, key);
    }
};
struct Add2 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        return ColoursOpaque(
            d, s, [](int dc, int sc, int A) { return ((sc * (255 - A)) >> 8) + ((Sat(sc + dc) * A) >> 8); });
    }
};
struct Multiply2 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        return ColoursOpaque(d, s, [](int dc, int sc, int A) {
            return ((((dc * A) >> 8) * sc) >> 8) + ((sc * (255 - A)) >> 8);
        });
    }
};
struct Screen2 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t) {
        return ColoursOpaque(d, s, [](int dc, int sc, int A) {
            // t is the target colour weighed by its alpha, then screened with the source.
            const int t = (dc * A) >> 8;
            return Sat(t + ((sc * (255 - t)) >> 8));
        });
    }
};
struct ColorKey2 {
    static uint32_t Pixel(uint32_t d, uint32_t s, int, uint32_t key) {
        // Unkeyed pixels replace the target and are made opaque.
        return IsKey(s, key) ? d : s | 0xFF000000u;
    }
};

// Rewrites n target pixels in place, reading n source pixels.
template <class Op> void Row(uint32_t* d, const uint32_t* s, int n, int o, uint32_t key) {
    for (int i = 0; i < n; ++i)
        d[i] = Op::Pixel(d[i], s[i], o, key);
}

void PlainCrossFadeRow(uint32_t* d, const uint32_t* under, const uint32_t* s, int n, int o) {
    // Copies the under row, then fades s over it: the same pixels as a copy followed by
    // NormalOpacity1 over the same row.
    std::memcpy(d, under, static_cast<size_t>(n) * 4);
    Row<NormalOpacity1>(d, s, n, o, 0);
}

LayerRowFunctions MakeScalarRows() {
    // A positional aggregate: the entries must follow the declaration order of LayerRowFunctions'
    // members, or a kernel lands under another member's name.
    return {
        Row<NormalOpacity1>,
        Row<NormalAlphaOpacity1>,
        Row<Add1>,
        Row<AddOpacity1>,
        Row<AddAlpha1>,
        Row<AddAlphaOpacity1>,
        Row<Multiply1>,
        Row<MultiplyOpacity1>,
        Row<MultiplyAlpha1>,
        Row<MultiplyAlphaOpacity1>,
        Row<Screen1>,
        Row<ScreenOpacity1>,
        Row<ScreenAlpha1>,
        Row<ColorKey1>,
        Row<ColorKeyOpacity1>,
        Row<Add2>,
        Row<Multiply2>,
        Row<Screen2>,
        Row<ColorKey2>,
        // The plain row of BlitAlphaOntoOpaque: one formula for both.
        GetGenericBlitRows()->alphaOntoOpaque,
        PlainCrossFadeRow,
    };
}

LayerRowFunctions MakeRows() {
    // Starts from the scalar table, so every kernel without a vector form stays scalar.
    LayerRowFunctions rows = GetScalarLayerRows();
    // The hot composites of sprites onto the screen buffer have vector forms.
    if (const LayerSimdRows* simd = GetLayerSimdRows()) {
        rows.normalOpacityOnto1 = simd->normalOpacityOnto1;
        rows.normalAlphaOpacityOnto1 = simd->normalAlphaOpacityOnto1;
        rows.alphaOntoOpaque = simd->alphaOntoOpaque;
        rows.crossFadeOnto1 = simd->crossFadeOnto1;
    }
    return rows;
}

// ---- Resampling ----

// (p w) >> 8 of each byte of p, for a weight w <= 256: two bytes per multiplication.
inline uint32_t WeighBytes(uint32_t p, uint32_t w) {
    // Example with w 128: p 0x80FF4020 gives 0x007F0010 from bytes 0 and 2 and 0x40002000 from
    // bytes 1 and 3, so 0x407F2010. With w 256, p comes back unchanged, since a byte times 256
    // still fits its 16-bit lane.
    const uint32_t rb = (((p & kRB) * w) >> 8) & kRB;
    const uint32_t ga = ((((p >> 8) & kRB) * w) >> 8) & kRB;
    return rb | (ga << 8);
}

inline int MaskAt(const ResampleJob& job, int x, int y) {
    const uint8_t* row = job.mask + static_cast<ptrdiff_t>(y) * job.maskPitch;
    // A one-byte mask is read as it is; otherwise the mask is byte 3, the alpha, of a 4-byte
    // pixel.
    return job.maskBytes == 1 ? row[x] : row[static_cast<ptrdiff_t>(x) * 4 + 3];
}

inline const uint32_t* SourceRow(const ResampleJob& job, int y) {
    return reinterpret_cast<const uint32_t*>(job.source + static_cast<ptrdiff_t>(y) * job.sourcePitch);
}

// The nearest-pixel row of an untransformed picture (steps of exactly one pixel): a copy of
// the part inside the window, transparent elsewhere.
void NearestRow(uint32_t* out, int n, const ResampleJob& job, int64_t px, int64_t py) {
    const int64_t iy = py >> 16;
    const int64_t ix = px >> 16;
    // first and last bound the output columns whose source column lies in x0..x1, both inclusive.
    // Example: ix -3, a window of 0..9 and n 20 give first 3 and last 13, so out[3..12] copies
    // columns 0..9.
    const int64_t first = std::clamp<int64_t>(job.x0 - ix, 0, n);
    const int64_t last = std::clamp<int64_t>(job.x1 - ix + 1, first, n);
    // Only the integer part of px is used: with steps of exactly one pixel, the whole row keeps
    // the same fraction.
    if (iy < job.y0 || iy > job.y1 || first >= last) {
        std::fill(out, out + n, 0u);
        return;
    }
    const int y = static_cast<int>(iy);
    const uint32_t* in = SourceRow(job, y) + (ix + first);
    std::fill(out, out + first, 0u);
    std::fill(out + last, out + n, 0u);
    uint32_t* o = out + first;
    const int count = static_cast<int>(last - first);
    if (!job.mask) {
        // An opaque source's alpha byte is overwritten with 255.
        if (job.sourceOpaque) {
            for (int i = 0; i < count; ++i)
                o[i] = in[i] | 0xFF000000u;
        } else {
            std::memcpy(o, in, static_cast<size_t>(count) * 4);
        }
        return;
    }
    const int x = static_cast<int>(ix + first);
    const uint8_t* maskRow = job.mask + static_cast<ptrdiff_t>(y) * job.maskPitch;
    if (job.maskBytes == 1 && job.sourceOpaque) {
        // (255 (m + 1)) >> 8 is m itself: the mask is the alpha. The rule wipe's frames take
        // this path over the whole screen, so it is kept simple enough to vectorise.
        const uint8_t* m = maskRow + x;
        for (int i = 0; i < count; ++i)
            o[i] = (in[i] & 0xFFFFFFu) | (static_cast<uint32_t>(m[i]) << 24);
        return;
    }
    // The source alpha, or 255, is scaled by (mask + 1) / 256, so mask 255 keeps it and mask 0
    // clears it.
    for (int i = 0; i < count; ++i) {
        const int alpha = job.sourceOpaque ? 255 : static_cast<int>(in[i] >> 24);
        const int a = (alpha * (MaskAt(job, x + i, y) + 1)) >> 8;
        o[i] = (in[i] & 0xFFFFFFu) | (static_cast<uint32_t>(a) << 24);
    }
}

// Whether a walk over a w x h cache stays within 32-bit positions and indices, as the vector
// resampler needs.
bool FitsVectorWalk(const ResampleJob& job, int w, int h) {
    // Positions must stay inside ±2^30 in 16.16 units, and each step within ±2^24, that is 256
    // pixels. Positions are affine in column and row, so the four corners bound every position in
    // between.
    constexpr int64_t kLimit = int64_t(1) << 30;
    for (int64_t step : {job.colX, job.colY, job.rowX, job.rowY}) {
        if (step <= -kLimit / 64 || step >= kLimit / 64) return false;
    }
    for (int64_t cx : {int64_t(0), int64_t(w - 1)}) {
        for (int64_t cy : {int64_t(0), int64_t(h - 1)}) {
            const int64_t x = job.startX + cx * job.colX + cy * job.rowX;
            const int64_t y = job.startY + cx * job.colY + cy * job.rowY;
            if (x <= -kLimit || x >= kLimit || y <= -kLimit || y >= kLimit) return false;
        }
    }
    // The largest source index, pitch / 4 times the rows up to y1, must also stay below 2^30, and
    // the pitch must be whole pixels.
    return static_cast<int64_t>(job.sourcePitch / 4) * (job.y1 + 1) < kLimit && job.sourcePitch % 4 == 0;
}

} // namespace

// Bilinear sampling treats the integer source coordinates as pixel centres: the sample
// point is shifted back by half a pixel, so a picture turned by a right angle or flipped at
// scale 1 is copied exactly, and neighbours past the window repeat its edge pixel.
void ResampleScalarRow(uint32_t* out, int n, const ResampleJob& job, int64_t px, int64_t py) {
    // px and py are 16.16 source positions; each output pixel steps them by colX and colY.
    for (int i = 0; i < n; ++i, px += job.colX, py += job.colY) {
        const int64_t ix = px >> 16;
        const int64_t iy = py >> 16;
        // Positions outside the source window give fully transparent pixels.
        if (ix < job.x0 || ix > job.x1 || iy < job.y0 || iy > job.y1) {
            out[i] = 0;
            continue;
        }
        if (!job.smooth) {
            const int x = static_cast<int>(ix);
            const int y = static_cast<int>(iy);
            const uint32_t p = SourceRow(job, y)[x];
            int alpha = job.sourceOpaque ? 255 : static_cast<int>(p >> 24);
            if (job.mask) alpha = (alpha * (MaskAt(job, x, y) + 1)) >> 8;
            out[i] = (p & 0xFFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
            continue;
        }
        // 32768 is half a pixel. bx and by are the floor of the shifted position even below zero,
        // since >> on a negative value rounds down.
        const int64_t cx = px - 32768;
        const int64_t cy = py - 32768;
        const int bx = static_cast<int>(cx >> 16);
        const int by = static_cast<int>(cy >> 16);
        // Neighbours are clamped to the window, so past its edge the edge pixel is taken twice.
        const int xa = std::max(bx, job.x0);
        const int xb = std::min(bx + 1, job.x1);
        const int ya = std::max(by, job.y0);
        const int yb = std::min(by + 1, job.y1);
        const uint32_t fx = static_cast<uint32_t>(cx >> 8) & 0xFF;
        const uint32_t fy = static_cast<uint32_t>(cy >> 8) & 0xFF;
        // fx and fy are the top 8 bits of the fraction. At fx = fy = 0 the weights are 256, 1, 1
        // and 1; a byte times 1, shifted by 8, is 0, so an aligned sample returns top[xa] exactly.
        // At fx = fy = 128 the weights are 64, 65, 64 and 65.
        const uint32_t w00 = (((256 - fy) * (255 - fx)) >> 8) + 1;
        const uint32_t w10 = (((256 - fy) * fx) >> 8) + 1;
        const uint32_t w01 = (((fy + 1) * (255 - fx)) >> 8) + 1;
        const uint32_t w11 = (((fy + 1) * fx) >> 8) + 1;
        const uint32_t* top = SourceRow(job, ya);
        const uint32_t* bottom = SourceRow(job, yb);
        const uint32_t p = WeighBytes(top[xa], w00) + WeighBytes(top[xb], w10) + WeighBytes(bottom[xa], w01) +
                           WeighBytes(bottom[xb], w11);
        // Alpha comes from the blended pixel unless the source is opaque; the mask is blended with
        // the same weights before it scales alpha.
        int alpha = job.sourceOpaque ? 255 : static_cast<int>(p >> 24);
        if (job.mask) {
            const int m = ((MaskAt(job, xa, ya) * static_cast<int>(w00)) >> 8) +
                          ((MaskAt(job, xb, ya) * static_cast<int>(w10)) >> 8) +
                          ((MaskAt(job, xa, yb) * static_cast<int>(w01)) >> 8) +
                          ((MaskAt(job, xb, yb) * static_cast<int>(w11)) >> 8);
            alpha = (alpha * (m + 1)) >> 8;
        }
        out[i] = (p & 0xFFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
    }
}

const LayerRowFunctions& GetScalarLayerRows() {
    // Built on the first call; C++ initialises a function-local static once, even with concurrent
    // callers.
    static const LayerRowFunctions rows = MakeScalarRows();
    return rows;
}

const LayerRowFunctions& GetLayerRows() {
    static const LayerRowFunctions rows = MakeRows();
    return rows;
}

void ResampleInto(ISurface& cache, const ResampleJob& job) {
    cache.Lock();
    if (cache.GetBytesPerPixel() != 4 || cache.GetRow(0) == nullptr || job.source == nullptr) return;
    const int width = cache.GetWidth();
    const int height = cache.GetHeight();
    using RowFn = void (*)(uint32_t*, int, const ResampleJob&, int64_t, int64_t);
    RowFn row = ResampleScalarRow;
    const bool unitSteps = job.colX == 65536 && job.colY == 0 && job.rowX == 0 && job.rowY == 65536;
    // The vector table is looked up once for all calls.
    static const LayerSimdRows* simd = GetLayerSimdRows();
    // Unsmoothed unit steps take the span copy. The vector bilinear walk takes only unmasked jobs
    // whose positions and indices fit 32 bits. Everything else, unsmoothed transformed pictures
    // included, goes to the scalar walk.
    if (!job.smooth && unitSteps)
        row = NearestRow;
    else if (job.smooth && !job.mask && simd && FitsVectorWalk(job, width, height))
        row = simd->resampleSmooth;
    for (int y = 0; y < height; ++y) {
        uint32_t* out = reinterpret_cast<uint32_t*>(cache.GetRow(y));
        // Each row starts from startX and startY plus y row steps, so rounding never accumulates
        // across rows.
        row(out, width, job, job.startX + y * job.rowX, job.startY + y * job.rowY);
    }
}
