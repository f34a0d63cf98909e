#pragma once

// Row functions behind the blitters, one set per instruction set. The public blitters pick
// the widest set the processor supports; tests may select another to compare them.

#include <cstdint>

#include "render/software/Blitters.h"

// d: target row, s: source row, n pixels; opacity 0..255; key: colour key (low 24 bits).
using BlitRowFn = void (*)(uint32_t* d, const uint32_t* s, int n, int opacity, uint32_t key);

// Runs a row function over the clipped rectangle of two 32-bit surfaces (clipped again to
// both, so nothing outside their pixels is touched), with the opacity clamped to 0..255 and
// the key cut to its colour. The blitters and the layer composites share it.
void RunBlitRows(BlitRowFn fn, ISurface& target, ISurface& source, const BlitRect& rect, int opacity,
                 uint32_t key);

struct BlitRowFunctions {
    BlitRowFn opaque;
    BlitRowFn alphaOntoOpaque;
    BlitRowFn screenAlphaOpacityOntoOpaque;
    BlitRowFn normalOpacity;
    BlitRowFn normalAlpha;
    BlitRowFn normalAlphaOpacity;
    BlitRowFn colorKeyOpacity;
    BlitRowFn addOpacity;
    BlitRowFn addAlpha;
    BlitRowFn addAlphaOpacity;
    BlitRowFn screenOpacity;
    BlitRowFn screenAlpha;
    BlitRowFn screenAlphaOpacity;
    BlitRowFn multiplyOpacity;
    BlitRowFn multiplyAlpha;
    BlitRowFn multiplyAlphaOpacity;
    // out[i] = lerp of p[i] and q[i] by t (0..256) in each byte.
    void (*lerpRow)(uint32_t* out, const uint32_t* p, const uint32_t* q, int n, uint32_t t);
    // out[i] = lerp of row[x0[i]] and row[x1[i]] by the low 16 bits of t[i] (t[i] holds the
    // fraction in both 16-bit halves).
    void (*gatherLerpRow)(uint32_t* out, const uint32_t* row, const int32_t* x0, const int32_t* x1,
                          const uint32_t* t, int n);
    // q[i] = the blends' colour byte for numerator num[i] and result alpha r[i] (1..255):
    // num / (r / 255) in single precision, truncated. Exposed so that tests can check it for
    // every pair.
    void (*quotientRow)(const uint32_t* num, const uint32_t* r, uint32_t* q, int n);
};

enum class BlitIsa { Generic, Avx2, Avx512 };

// The set for one instruction set; null when it is not built for this processor family.
const BlitRowFunctions* GetGenericBlitRows();
const BlitRowFunctions* GetAvx2BlitRows();
const BlitRowFunctions* GetAvx512BlitRows();

bool IsBlitIsaSupported(BlitIsa isa);
// The set in use: the widest supported one unless SetBlitIsa chose another.
const BlitRowFunctions& ActiveBlitRows();
BlitIsa GetBlitIsa();
// Selects a supported set; returns true (and changes nothing) for an unsupported one.
[[nodiscard]] bool SetBlitIsa(BlitIsa isa);
