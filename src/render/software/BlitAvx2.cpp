// The blitters' row kernels for processors with AVX2 (8 pixels per step).

#include "render/software/BlitKernels.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#include "render/software/BlitFormulas.h"

namespace {

// The target attribute lets these helpers use AVX2 in a file built for the baseline processor.
// always_inline folds them into kernels compiled for the same target.
#define BLIT_TARGET __attribute__((target("avx2,fma,bmi,bmi2")))
#define BLIT_INLINE BLIT_TARGET __attribute__((always_inline)) static inline

// The vector operations the shared kernels in BlitSimdKernels.inc are written against, with one
// 32-bit pixel per lane.
struct Isa {
    using V = __m256i;
    using F = __m256;
    using M = __m256i; // all-ones lanes are selected
    // Eight 32-bit lanes per step.
    static constexpr int kLanes = 8;

    // The lanes hold w[0], w[1], w[2], w[3] in order, twice.
    BLIT_INLINE V Repeat4(const uint32_t w[4]) {
        return _mm256_set_epi32(int(w[3]), int(w[2]), int(w[1]), int(w[0]), int(w[3]), int(w[2]), int(w[1]),
                                int(w[0]));
    }
    BLIT_INLINE V Load(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    BLIT_INLINE void Store(uint32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    BLIT_INLINE V Set(uint32_t x) { return _mm256_set1_epi32(int(x)); }
    BLIT_INLINE F SetF(float x) { return _mm256_set1_ps(x); }
    BLIT_INLINE V Add(V a, V b) { return _mm256_add_epi32(a, b); }
    BLIT_INLINE V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
    BLIT_INLINE V Or(V a, V b) { return _mm256_or_si256(a, b); }
    BLIT_INLINE V And(V a, V b) { return _mm256_and_si256(a, b); }
    // An unsigned comparison, so values at or above 2^31 count as large.
    BLIT_INLINE V Min(V a, V b) { return _mm256_min_epu32(a, b); }
    BLIT_INLINE V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    BLIT_INLINE V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    BLIT_INLINE V Min16(V a, V b) { return _mm256_min_epu16(a, b); }
    BLIT_INLINE V ShiftRight32(V a, int n) { return _mm256_srli_epi32(a, n); }
    BLIT_INLINE V MulHi(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    BLIT_INLINE V MulLo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    BLIT_INLINE V ShiftRight16(V a, int n) { return _mm256_srli_epi16(a, n); }
    // Bytes move only within each 128-bit half, and a lane's top byte spills into the next lane.
    // For lanes below 2^24 this equals x << 8 per lane.
    BLIT_INLINE V ShiftBytesLeft1(V a) { return _mm256_bslli_epi128(a, 1); }
    BLIT_INLINE V Shuffle(V a, V pattern) { return _mm256_shuffle_epi8(a, pattern); }
    // Chooses bit by bit: set bits of mask take a, clear bits take b.
    BLIT_INLINE V BitSelect(V mask, V a, V b) {
        return _mm256_or_si256(_mm256_and_si256(mask, a), _mm256_andnot_si256(mask, b));
    }
    BLIT_INLINE F ToFloat(V a) { return _mm256_cvtepi32_ps(a); }
    // Byte C of each pixel as a number, and as a float.
    template <int C> BLIT_INLINE V Byte(V pixels) {
        // An index byte of -1 has its high bit set, so the shuffle writes zero there. Each lane
        // thus gets byte C of its own pixel, zero-extended. The shuffle works per 128-bit half, so
        // indexes 0 to 15 repeat. For example, with C = 3, lane 1 takes byte 7, the alpha of pixel
        // 1.
        const V pattern =
            _mm256_set_epi8(-1, -1, -1, 12 + C, -1, -1, -1, 8 + C, -1, -1, -1, 4 + C, -1, -1, -1, C, -1, -1,
                            -1, 12 + C, -1, -1, -1, 8 + C, -1, -1, -1, 4 + C, -1, -1, -1, C);
        return _mm256_shuffle_epi8(pixels, pattern);
    }
    template <int C> BLIT_INLINE F ByteToFloat(V pixels) { return _mm256_cvtepi32_ps(Byte<C>(pixels)); }
    // Pixels from the low bytes of four numbers: blue, green, red, alpha.
    BLIT_INLINE V Pack(V b, V g, V r, V a) {
        // a is not masked: the shift by 24 already drops all but its low byte.
        const V low = _mm256_set1_epi32(0xFF);
        const V bg =
            _mm256_or_si256(_mm256_and_si256(b, low), _mm256_slli_epi32(_mm256_and_si256(g, low), 8));
        const V ra =
            _mm256_or_si256(_mm256_slli_epi32(_mm256_and_si256(r, low), 16), _mm256_slli_epi32(a, 24));
        return _mm256_or_si256(bg, ra);
    }
    BLIT_INLINE F LowHalfToFloat(V a, V lowHalf) { return _mm256_cvtepi32_ps(_mm256_and_si256(a, lowHalf)); }
    BLIT_INLINE F Div(F a, F b) { return _mm256_div_ps(a, b); }
    BLIT_INLINE F FusedMulAdd(F a, F b, F c) { return _mm256_fmadd_ps(a, b, c); }
    BLIT_INLINE F FusedNegMulAdd(F a, F b, F c) { return _mm256_fnmadd_ps(a, b, c); }
    // Truncation of 0 <= x < 2^23, valid in the low byte.
    BLIT_INLINE V TruncSmall(F a) { return _mm256_cvttps_epi32(a); }
    BLIT_INLINE F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    BLIT_INLINE F SubF(F a, F b) { return _mm256_sub_ps(a, b); }
    BLIT_INLINE F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    // cmpeq sets all ones where a lane is zero; the xor inverts that.
    BLIT_INLINE M NonZero(V a) {
        return _mm256_xor_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
    }
    BLIT_INLINE M NotEqual(V a, V b) {
        return _mm256_xor_si256(_mm256_cmpeq_epi32(a, b), _mm256_set1_epi32(-1));
    }
    // An ordered compare, so a NaN lane is not selected.
    BLIT_INLINE M FloatNotLess(F a, F b) { return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ)); }
    // blendv picks by each byte's high bit. Masks here are all-ones or zero per lane, so whole
    // lanes are taken.
    BLIT_INLINE V Select(M m, V a, V b) { return _mm256_blendv_epi8(b, a, m); }
    // The index counts pixels; a scale of 4 turns it into a byte offset.
    BLIT_INLINE V Gather(const uint32_t* base, V index) {
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), index, 4);
    }
};

#include "render/software/BlitSimdKernels.inc"

} // namespace

// kRows is defined by the included kernels.
const BlitRowFunctions* GetAvx2BlitRows() { return &kRows; }

#else

// Returns null in builds without these kernels.
const BlitRowFunctions* GetAvx2BlitRows() { return nullptr; }

#endif
