// The layer composite kernels for processors with AVX2 (8 pixels per step).

#include "render/software/LayerSimd.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <cstring>
#include <immintrin.h>

// Only the code below, after every header, is compiled for AVX2.
// clang ignores GCC's target pragma; it takes the same target as an attribute on every function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

// The vector operations the included kernels are written in, here for 256-bit AVX2 registers; the
// AVX-512 file defines the same names, so one kernel source serves both widths.
struct Isa {
    using V = __m256i;
    // A 256-bit register holds eight 32-bit pixels.
    static constexpr int kPixels = 8;
    static V Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void Store(uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
    static V Set32(uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    // Signed 16-bit multiply keeping the high half of each product, i.e. (a b) >> 16 per lane:
    // 0x4000 times 0x0100 is 0x400000, giving 0x40.
    static V MulHi16(V a, V b) { return _mm256_mulhi_epi16(a, b); }
    static V Shl16(V a, int n) { return _mm256_slli_epi16(a, n); }
    static V Shr16(V a, int n) { return _mm256_srli_epi16(a, n); }
    // Moves bytes only within each 128-bit half, so pattern indices address the half's own 16
    // bytes.
    static V Shuffle(V a, V pattern) { return _mm256_shuffle_epi8(a, pattern); }
    // True when a AND mask has no bit set anywhere in the register.
    static bool AllZero(V a, V mask) { return _mm256_testz_si256(a, mask) != 0; }
    // The four values repeat in each 128-bit half, the unit within which Shuffle moves bytes.
    static V Repeat4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return _mm256_setr_epi32(int(a), int(b), int(c), int(d), int(a), int(b), int(c), int(d));
    }
    static V Iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V MulLo32(V a, V b) { return _mm256_mullo_epi32(a, b); }
    static V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V MulHiU16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V Max32(V a, V b) { return _mm256_max_epi32(a, b); }
    static V Min32(V a, V b) { return _mm256_min_epi32(a, b); }
    // Arithmetic shift keeps the sign of negative 16.16 positions; Shr32 fills with zeros instead.
    static V Sra32(V a, int n) { return _mm256_srai_epi32(a, n); }
    static V Shr32(V a, int n) { return _mm256_srli_epi32(a, n); }
    static V Shl32(V a, int n) { return _mm256_slli_epi32(a, n); }
    // Masks are vectors of all-ones lanes.
    using M = __m256i;
    // AVX2 compares only for greater-than, so a >= b is built as NOT (b > a): with a = 3 and b =
    // 3, b > a gives 0 and the XOR turns it into all ones.
    static M NotLess(V a, V b) { return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), _mm256_set1_epi32(-1)); }
    static M MaskAnd(M a, M b) { return _mm256_and_si256(a, b); }
    static bool MaskNone(M m) { return _mm256_testz_si256(m, m) != 0; }
    // Blendv picks each byte by the top bit of the mask's byte; with lanes all ones or all zero it
    // takes whole lanes from a where m is set, else from b (note the swapped operand order).
    static V Select(M m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }
    // Lanes whose mask is clear are not read and stay 0; the index counts 4-byte elements from
    // base.
    static V Gather(const int* base, V index, M m) {
        return _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, index, m, 4);
    }
};

#include "render/software/LayerSimdKernels.inc"

} // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Callers must still confirm the processor has AVX2 before running these rows, as
// GetLayerSimdRowsFor does.
const LayerSimdRows* GetLayerAvx2Rows() { return &kRows; }

#else

// Built elsewhere, there is no AVX2 set; ProcessorHas also answers false there.
const LayerSimdRows* GetLayerAvx2Rows() { return nullptr; }

#endif
