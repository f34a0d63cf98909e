/*
 * Holds the portable row functions, the choice of instruction set, the row clipping and the public
 * blitters. Each blitter except BlitCopy and BlitTile hands one field of the active
 * BlitRowFunctions to RunBlitRows. RunBlitRows clips with PrepareBlitRows, clamps the opacity and
 * calls the row function once per row. The active set is an atomic index: on first use it is set
 * to the widest set the processor runs, and afterwards only SetBlitIsa changes it. ActiveBlitRows
 * looks it up on every call, so a change applies from the next blit.
 */
#include "render/software/Blitters.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "render/software/BlitFormulas.h"
#include "render/software/BlitKernels.h"
#include "render/software/ProcessorFeatures.h"

using blit_detail::Blend;

namespace {

// ---- Row functions without vector instructions (any processor) ----

template <Blend B, int (*Weight)(uint32_t, int), bool kColorKey>
void GenericBlendRow(uint32_t* d, const uint32_t* s, int n, int o, uint32_t key) {
    for (int i = 0; i < n; ++i) {
        // The key compares colour bits only, so a matching source pixel of any alpha is skipped
        // and its target pixel stays untouched.
        if (kColorKey && (s[i] & 0xFFFFFF) == (key & 0xFFFFFF)) continue;
        d[i] = blit_detail::BlendPixel<B>(d[i], s[i], Weight(s[i], o));
    }
}

int WeightOpacity(uint32_t, int o) { return o; }
int WeightAlpha(uint32_t s, int) { return int(s >> 24); }
// Example: o = 128 and source alpha 255 give (128 × 255) >> 8 = 127; even o = 255 with alpha 255
// gives 254, not 255.
int WeightAlphaOpacity(uint32_t s, int o) { return (o * int(s >> 24)) >> 8; }

// Opacity and key are ignored; NormalAlphaPixel weighs by the source alpha alone.
void GenericNormalAlphaRow(uint32_t* d, const uint32_t* s, int n, int, uint32_t) {
    for (int i = 0; i < n; ++i)
        d[i] = blit_detail::NormalAlphaPixel(d[i], s[i]);
}

// Copies the colour and forces alpha to 255 whatever the source alpha.
void GenericOpaqueRow(uint32_t* __restrict d, const uint32_t* __restrict s, int n, int, uint32_t) {
    for (int i = 0; i < n; ++i)
        d[i] = s[i] | 0xFF000000u;
}

void GenericAlphaOntoOpaqueRow(uint32_t* d, const uint32_t* s, int n, int, uint32_t) {
    for (int i = 0; i < n; ++i)
        d[i] = blit_detail::AlphaOntoOpaquePixel(d[i], s[i]);
}

void GenericScreenAlphaOpacityOntoOpaqueRow(uint32_t* d, const uint32_t* s, int n, int o, uint32_t) {
    for (int i = 0; i < n; ++i)
        d[i] = blit_detail::ScreenAlphaOpacityOntoOpaquePixel(d[i], s[i], o);
}

void GenericLerpRow(uint32_t* out, const uint32_t* p, const uint32_t* q, int n, uint32_t t) {
    for (int i = 0; i < n; ++i)
        out[i] = blit_detail::LerpPixel(p[i], q[i], t);
}

void GenericGatherLerpRow(uint32_t* out, const uint32_t* row, const int32_t* x0, const int32_t* x1,
                          const uint32_t* t, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = blit_detail::LerpPixel(row[x0[i]], row[x1[i]], t[i] & 0xFFFF);
}

void GenericQuotientRow(const uint32_t* num, const uint32_t* r, uint32_t* q, int n) {
    for (int i = 0; i < n; ++i)
        q[i] = blit_detail::Quotient(int(num[i]), int(r[i]));
}

// Positional initialisation: the entries must follow the field order of BlitRowFunctions, or a
// blitter would call another mode's row.
const BlitRowFunctions kGenericRows = {
    GenericOpaqueRow,
    GenericAlphaOntoOpaqueRow,
    GenericScreenAlphaOpacityOntoOpaqueRow,
    GenericBlendRow<Blend::Normal, WeightOpacity, false>,
    GenericNormalAlphaRow,
    GenericBlendRow<Blend::Normal, WeightAlphaOpacity, false>,
    GenericBlendRow<Blend::Normal, WeightOpacity, true>,
    GenericBlendRow<Blend::Add, WeightOpacity, false>,
    GenericBlendRow<Blend::Add, WeightAlpha, false>,
    GenericBlendRow<Blend::Add, WeightAlphaOpacity, false>,
    GenericBlendRow<Blend::Screen, WeightOpacity, false>,
    GenericBlendRow<Blend::Screen, WeightAlpha, false>,
    GenericBlendRow<Blend::Screen, WeightAlphaOpacity, false>,
    GenericBlendRow<Blend::Multiply, WeightOpacity, false>,
    GenericBlendRow<Blend::Multiply, WeightAlpha, false>,
    GenericBlendRow<Blend::Multiply, WeightAlphaOpacity, false>,
    GenericLerpRow,
    GenericGatherLerpRow,
    GenericQuotientRow,
};

// ---- Choice of the instruction set ----

// The extensions each vector set is compiled for.
bool ProcessorRuns(BlitIsa isa) {
    using F = ProcessorFeature;
    // A set needs every extension it is compiled for; a value outside the enum falls through to
    // false.
    switch (isa) {
    case BlitIsa::Generic: return true;
    case BlitIsa::Avx2: return ProcessorHas({F::Avx2, F::Fma, F::Bmi2});
    case BlitIsa::Avx512:
        return ProcessorHas(
            {F::Avx2, F::Fma, F::Bmi2, F::Avx512F, F::Avx512Bw, F::Avx512Dq, F::Avx512Vl, F::Avx512Vbmi});
    }
    return false;
}

const BlitRowFunctions* RowsFor(BlitIsa isa) {
    switch (isa) {
    case BlitIsa::Generic: return GetGenericBlitRows();
    case BlitIsa::Avx2: return GetAvx2BlitRows();
    case BlitIsa::Avx512: return GetAvx512BlitRows();
    }
    return nullptr;
}

BlitIsa BestIsa() {
    // Tries the widest set first, so the result is the widest one that is both built and runnable
    // on this processor.
    for (BlitIsa isa : {BlitIsa::Avx512, BlitIsa::Avx2}) {
        if (IsBlitIsaSupported(isa)) return isa;
    }
    return BlitIsa::Generic;
}

std::atomic<int>& ActiveIsa() {
    // A function-local static, initialised once on first use. Relaxed ordering is enough because
    // only this index is published, not other data.
    static std::atomic<int> isa{int(BestIsa())};
    return isa;
}

const BlitRowFunctions& R() { return ActiveBlitRows(); }

} // namespace

bool PrepareBlitRows(ISurface& target, ISurface& source, const BlitRect& rect, int bytesPerPixel,
                     BlitRows& rows) {
    if (rect.width <= 0 || rect.height <= 0) return false;
    if (target.GetBytesPerPixel() != bytesPerPixel || source.GetBytesPerPixel() != bytesPerPixel)
        return false;
    target.Lock();
    source.Lock();
    if (target.GetRow(0) == nullptr || source.GetRow(0) == nullptr) return false;
    // Widened to long long so that the shifts and differences below cannot overflow int.
    long long sx = rect.srcX, sy = rect.srcY, dx = rect.dstX, dy = rect.dstY;
    long long w = rect.width, h = rect.height;
    // A negative start on either side moves both starts right by the larger deficit and shortens
    // the copy, which keeps source and target aligned. Example: srcX -2, dstX 5, width 10 give
    // shift 2, srcX 0, dstX 7 and width 8.
    const long long shiftX = std::max({0LL, -sx, -dx});
    const long long shiftY = std::max({0LL, -sy, -dy});
    sx += shiftX, dx += shiftX, w -= shiftX;
    sy += shiftY, dy += shiftY, h -= shiftY;
    // Then the size is cut so the copy ends inside both surfaces; a start past the far edge leaves
    // a size of zero or less, and the call returns false.
    w = std::min({w, source.GetWidth() - sx, target.GetWidth() - dx});
    h = std::min({h, source.GetHeight() - sy, target.GetHeight() - dy});
    if (w <= 0 || h <= 0) return false;
    // The first pixels are found by row and byte offset; later rows are reached through the
    // pitches, which are in bytes.
    rows.dst = target.GetRow(int(dy)) + dx * bytesPerPixel;
    rows.src = source.GetRow(int(sy)) + sx * bytesPerPixel;
    rows.dstPitch = target.GetPitch();
    rows.srcPitch = source.GetPitch();
    rows.width = int(w);
    rows.height = int(h);
    return true;
}

void RunBlitRows(BlitRowFn fn, ISurface& target, ISurface& source, const BlitRect& rect, int opacity,
                 uint32_t key) {
    BlitRows rows;
    if (!PrepareBlitRows(target, source, rect, 4, rows)) return;
    opacity = std::clamp(opacity, 0, 255);
    key &= 0xFFFFFFu;
    for (int y = 0; y < rows.height; ++y) {
        // Row offsets use ptrdiff_t so that y × pitch cannot overflow int on large surfaces.
        fn(reinterpret_cast<uint32_t*>(rows.dst + ptrdiff_t(y) * rows.dstPitch),
           reinterpret_cast<const uint32_t*>(rows.src + ptrdiff_t(y) * rows.srcPitch), rows.width, opacity,
           key);
    }
}

const BlitRowFunctions* GetGenericBlitRows() { return &kGenericRows; }

// Both conditions must hold: the set must be built in (non-null) and the processor must have its
// extensions.
bool IsBlitIsaSupported(BlitIsa isa) { return RowsFor(isa) != nullptr && ProcessorRuns(isa); }

const BlitRowFunctions& ActiveBlitRows() {
    // ActiveIsa only ever holds a supported set, so RowsFor returns non-null here.
    return *RowsFor(BlitIsa(ActiveIsa().load(std::memory_order_relaxed)));
}

BlitIsa GetBlitIsa() { return BlitIsa(ActiveIsa().load(std::memory_order_relaxed)); }

bool SetBlitIsa(BlitIsa isa) {
    // The sense is inverted: true means refused with nothing changed, and false means the new set
    // is active.
    if (!IsBlitIsaSupported(isa)) return true;
    ActiveIsa().store(int(isa), std::memory_order_relaxed);
    return false;
}

// ---- Blitters ----

void BlitCopy(ISurface& target, ISurface& source, const BlitRect& rect) {
    BlitRows rows;
    const int bpp = source.GetBytesPerPixel();
    // Uses the source's pixel size, so any size works as long as both surfaces share it; memmove
    // keeps an overlapping copy within one surface correct.
    if (!PrepareBlitRows(target, source, rect, bpp, rows)) return;
    for (int y = 0; y < rows.height; ++y) {
        std::memmove(rows.dst + ptrdiff_t(y) * rows.dstPitch, rows.src + ptrdiff_t(y) * rows.srcPitch,
                     size_t(rows.width) * bpp);
    }
}

void BlitOpaque(ISurface& target, ISurface& source, const BlitRect& rect) {
    RunBlitRows(R().opaque, target, source, rect, 0, 0);
}

void BlitAlphaOntoOpaque(ISurface& target, ISurface& source, const BlitRect& rect) {
    RunBlitRows(R().alphaOntoOpaque, target, source, rect, 0, 0);
}
void BlitScreenAlphaOpacityOntoOpaque(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().screenAlphaOpacityOntoOpaque, target, source, rect, opacity, 0);
}
void BlitNormalOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().normalOpacity, target, source, rect, opacity, 0);
}
void BlitNormalAlpha(ISurface& target, ISurface& source, const BlitRect& rect) {
    RunBlitRows(R().normalAlpha, target, source, rect, 0, 0);
}
void BlitNormalAlphaOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().normalAlphaOpacity, target, source, rect, opacity, 0);
}
void BlitColorKeyOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int keyColor,
                         int opacity) {
    RunBlitRows(R().colorKeyOpacity, target, source, rect, opacity, uint32_t(keyColor) & 0xFFFFFF);
}
void BlitAddOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().addOpacity, target, source, rect, opacity, 0);
}
void BlitAddAlpha(ISurface& target, ISurface& source, const BlitRect& rect) {
    RunBlitRows(R().addAlpha, target, source, rect, 0, 0);
}
void BlitAddAlphaOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().addAlphaOpacity, target, source, rect, opacity, 0);
}
void BlitScreenOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().screenOpacity, target, source, rect, opacity, 0);
}
void BlitScreenAlpha(ISurface& target, ISurface& source, const BlitRect& rect) {
    RunBlitRows(R().screenAlpha, target, source, rect, 0, 0);
}
void BlitScreenAlphaOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().screenAlphaOpacity, target, source, rect, opacity, 0);
}
void BlitMultiplyOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().multiplyOpacity, target, source, rect, opacity, 0);
}
void BlitMultiplyAlpha(ISurface& target, ISurface& source, const BlitRect& rect) {
    RunBlitRows(R().multiplyAlpha, target, source, rect, 0, 0);
}
void BlitMultiplyAlphaOpacity(ISurface& target, ISurface& source, const BlitRect& rect, int opacity) {
    RunBlitRows(R().multiplyAlphaOpacity, target, source, rect, opacity, 0);
}

void BlitTile(ISurface& target, ISurface& source) {
    target.Lock();
    source.Lock();
    if (target.GetRow(0) == nullptr || source.GetRow(0) == nullptr) return;
    const int sourceHeight = source.GetHeight();
    // Row bytes are width times pixel size, with a negative width counted as zero.
    const size_t sourceBytes = size_t(std::max(source.GetWidth(), 0)) * source.GetBytesPerPixel();
    const size_t targetBytes = size_t(std::max(target.GetWidth(), 0)) * target.GetBytesPerPixel();
    if (sourceHeight < 1 || sourceBytes == 0) return;
    int sy = 0;
    for (int y = 0; y < target.GetHeight(); ++y) {
        uint8_t* d = target.GetRow(y);
        const uint8_t* s = source.GetRow(sy);
        // Copies the whole source row again and again, cutting the last copy to what remains.
        // Example: a 12-byte source row on a 32-byte target row is copied at 0, 12 and 24, and the
        // last copy is 8 bytes long.
        for (size_t x = 0; x < targetBytes; x += sourceBytes) {
            std::memmove(d + x, s, std::min(sourceBytes, targetBytes - x));
        }
        // Source rows wrap around, so the target repeats the source vertically from its top.
        if (++sy == sourceHeight) sy = 0;
    }
}
