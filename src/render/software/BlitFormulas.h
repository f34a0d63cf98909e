#pragma once

// Per-pixel formulas of the software blitters, one pixel at a time. They define the results:
// the vector kernels must reproduce them bit for bit (and use them for row tails).
// Pixels are 32-bit words 0xAARRGGBB (bytes B, G, R, A in memory).

#include <cstdint>

namespace blit_detail {

enum class Blend { Normal, Add, Screen, Multiply };

inline int Channel(uint32_t pixel, int c) { return int(pixel >> (8 * c)) & 0xFF; }

// The colour numerator of the blends onto a target with alpha, for one channel.
template <Blend B> inline int Numerator(int dc, int sc, int w, int dA) {
    const int dp = (dc * dA) >> 8;
    const int sw = (w * sc) >> 8;
    if constexpr (B == Blend::Normal) {
        return ((dp * (255 - w)) >> 8) + sw;
    } else if constexpr (B == Blend::Add) {
        const int sum = sc + dc < 255 ? sc + dc : 255;
        return ((w * ((sum * dA) >> 8)) >> 8) + ((dp * (255 - w)) >> 8) + ((sw * (255 - dA)) >> 8);
    } else if constexpr (B == Blend::Screen) {
        return dp + ((sw * (255 - dp)) >> 8);
    } else {
        return ((dp * sw) >> 8) + ((dp * (255 - w)) >> 8) + ((sw * (255 - dA)) >> 8);
    }
}

// The colour byte for numerator n and result alpha r > 0: n / (r / 255) in single precision,
// truncated, low byte.
inline uint32_t Quotient(int n, int r) { return uint32_t(int(float(n) / (float(r) / 255.0f))) & 0xFF; }

// One pixel of a blend with weight w (0..255) onto a target with alpha: the result alpha
// r = w + (255 - w) dA / 256, the colour un-premultiplied by r / 255 in single precision.
// The target is unchanged where r is 0.
template <Blend B> inline uint32_t BlendPixel(uint32_t d, uint32_t s, int w) {
    const int dA = int(d >> 24);
    const int r = w + (((255 - w) * dA) >> 8);
    if (r == 0) return d;
    uint32_t out = uint32_t(r) << 24;
    for (int c = 0; c < 3; ++c)
        out |= Quotient(Numerator<B>(Channel(d, c), Channel(s, c), w, dA), r) << (8 * c);
    return out;
}

// Source-over by the source alpha onto a target with alpha, in floating point throughout.
inline uint32_t NormalAlphaPixel(uint32_t d, uint32_t s) {
    const int sA = int(s >> 24);
    const int dA = int(d >> 24);
    const float k = float(255 - sA) / 255.0f;
    const float rf = float(dA) * k + float(sA);
    if (rf < 0.5f) return d;
    const float sa = float(sA) / 255.0f;
    const float da = float(dA) / 255.0f;
    const float den = rf / 255.0f;
    uint32_t out = (uint32_t(int(rf)) & 0xFF) << 24;
    for (int c = 0; c < 3; ++c) {
        const float num = float(Channel(s, c)) * sa + float(Channel(d, c)) * da * k;
        out |= (uint32_t(int(num / den)) & 0xFF) << (8 * c);
    }
    return out;
}

// d.c += floor(sA (s.c - d.c) / 256), written as the equal non-negative (d.c (256 - sA) +
// s.c sA) / 256; the target alpha is kept. sA = 0 leaves the pixel as it is.
inline uint32_t AlphaOntoOpaquePixel(uint32_t d, uint32_t s) {
    const uint32_t a = s >> 24;
    const uint32_t rb = (((d & 0xFF00FF) * (256 - a) + (s & 0xFF00FF) * a) >> 8) & 0xFF00FF;
    const uint32_t g = (((d & 0xFF00) * (256 - a) + (s & 0xFF00) * a) >> 8) & 0xFF00;
    return (d & 0xFF000000) | rb | g;
}

inline uint32_t ScreenAlphaOpacityOntoOpaquePixel(uint32_t d, uint32_t s, int o) {
    const int sA = int(s >> 24);
    uint32_t out = d & 0xFF000000;
    for (int c = 0; c < 3; ++c) {
        const int dc = Channel(d, c);
        const int t = (sA * ((o * Channel(s, c)) >> 8)) >> 8;
        const int v = t + dc - ((dc * t) >> 8);
        out |= uint32_t(v > 255 ? 255 : v) << (8 * c);
    }
    return out;
}

// Linear interpolation of each byte: p + floor((q - p) t / 256), as (p (256 - t) + q t) / 256.
inline uint32_t LerpPixel(uint32_t p, uint32_t q, uint32_t t) {
    const uint32_t rb = (((p & 0xFF00FF) * (256 - t) + (q & 0xFF00FF) * t) >> 8) & 0xFF00FF;
    const uint32_t ga = ((((p >> 8) & 0xFF00FF) * (256 - t) + ((q >> 8) & 0xFF00FF) * t)) & 0xFF00FF00;
    return rb | ga;
}

} // namespace blit_detail
