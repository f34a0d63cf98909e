// The layer composite kernels for processors with AVX-512 BW (16 pixels per step).

#include "render/software/LayerSimd.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <cstring>
#include <immintrin.h>

// GCC 12 reports the deliberately undefined pass-through operands inside its own AVX-512
// intrinsics as "maybe uninitialized".
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Only the code below, after every header, is compiled for AVX-512.
// clang ignores GCC's target pragma; it takes the same target as an attribute on every function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512bw"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512bw")
#endif

namespace {

// The same operations as the AVX2 adapter on 512-bit registers, except that masks are 16-bit lane
// masks, one bit per pixel, rather than vectors of all-ones lanes.
struct Isa {
    using V = __m512i;
    // A 512-bit register holds sixteen 32-bit pixels.
    static constexpr int kPixels = 16;
    static V Load(const uint32_t* p) { return _mm512_loadu_si512(p); }
    static void Store(uint32_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V Set32(uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
    static V And(V a, V b) { return _mm512_and_si512(a, b); }
    static V Or(V a, V b) { return _mm512_or_si512(a, b); }
    static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V MulHi16(V a, V b) { return _mm512_mulhi_epi16(a, b); }
    // The AVX-512 shift intrinsics take an unsigned count, hence the cast here and in the 32-bit
    // shifts.
    static V Shl16(V a, int n) { return _mm512_slli_epi16(a, static_cast<unsigned>(n)); }
    static V Shr16(V a, int n) { return _mm512_srli_epi16(a, static_cast<unsigned>(n)); }
    // As in AVX2, bytes move only within each 128-bit quarter.
    static V Shuffle(V a, V pattern) { return _mm512_shuffle_epi8(a, pattern); }
    // Tests each 32-bit lane of a AND mask; an empty result mask means no bit is set anywhere, the
    // same answer as AVX2's testz.
    static bool AllZero(V a, V mask) { return _mm512_test_epi32_mask(a, mask) == 0; }
    // The four values fill every 128-bit quarter, matching Shuffle's per-quarter indexing.
    static V Repeat4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return _mm512_setr_epi32(int(a), int(b), int(c), int(d), int(a), int(b), int(c), int(d), int(a),
                                 int(b), int(c), int(d), int(a), int(b), int(c), int(d));
    }
    static V Iota() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }
    static V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    static V MulLo32(V a, V b) { return _mm512_mullo_epi32(a, b); }
    static V MulLo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V MulHiU16(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    static V Max32(V a, V b) { return _mm512_max_epi32(a, b); }
    static V Min32(V a, V b) { return _mm512_min_epi32(a, b); }
    static V Sra32(V a, int n) { return _mm512_srai_epi32(a, static_cast<unsigned>(n)); }
    static V Shr32(V a, int n) { return _mm512_srli_epi32(a, static_cast<unsigned>(n)); }
    static V Shl32(V a, int n) { return _mm512_slli_epi32(a, static_cast<unsigned>(n)); }
    using M = __mmask16;
    // AVX-512 compares straight into a mask, so no inversion is needed: bit i is set where lane i
    // of a is at least lane i of b.
    static M NotLess(V a, V b) { return _mm512_cmpge_epi32_mask(a, b); }
    // Masks are plain integers, so combining them is a bit AND.
    static M MaskAnd(M a, M b) { return static_cast<M>(a & b); }
    static bool MaskNone(M m) { return m == 0; }
    // Mask_blend takes the lane from its third operand where the bit is set, so a is chosen on set
    // bits and b elsewhere, the same contract as the AVX2 Select.
    static V Select(M m, V a, V b) { return _mm512_mask_blend_epi32(m, b, a); }
    // The argument order differs from the AVX2 intrinsic (mask before index, base last);
    // masked-off lanes are not read and stay 0.
    static V Gather(const int* base, V index, M m) {
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), m, index, base, 4);
    }
};

#include "render/software/LayerSimdKernels.inc"

} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Usable only after the processor is confirmed to have AVX-512 F and BW.
const LayerSimdRows* GetLayerAvx512Rows() { return &kRows; }

#else

// Built elsewhere, there is no AVX-512 set.
const LayerSimdRows* GetLayerAvx512Rows() { return nullptr; }

#endif
