// The blitters' row kernels for processors with AVX-512 including its byte permutes (16 pixels
// per step).

#include "render/software/BlitKernels.h"

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

// GCC 12 reports the deliberately undefined pass-through operands inside its own AVX-512
// intrinsics as "maybe uninitialized".
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "render/software/BlitFormulas.h"

namespace {

// Byte-permute indexes over two operands of 64 bytes, the same for every 32-bit lane k: entry i
// of lane k is byte b[i] of that lane in the first operand, or (for b[i] >= 100) byte b[i] - 100
// of that lane in the second one.
struct ByteIndex {
    alignas(64) uint8_t bytes[64];
    constexpr ByteIndex(int b0, int b1, int b2, int b3) : bytes{} {
        const int b[4] = {b0, b1, b2, b3};
        for (int k = 0; k < 16; ++k) {
            for (int i = 0; i < 4; ++i)
                bytes[4 * k + i] = uint8_t(b[i] >= 100 ? 64 + 4 * k + b[i] - 100 : 4 * k + b[i]);
        }
    }
};

// The low bytes of two numbers into bytes 0 and 1 (2 and 3) of each pixel.
constexpr ByteIndex kPackLow = {0, 100, 0, 0};
constexpr ByteIndex kPackHigh = {0, 0, 0, 100};

#define BLIT_TARGET __attribute__((target("avx2,fma,bmi,bmi2,avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi")))
#define BLIT_INLINE BLIT_TARGET __attribute__((always_inline)) static inline

struct Isa {
    using V = __m512i;
    using F = __m512;
    using M = __mmask16;
    static constexpr int kLanes = 16;

    BLIT_INLINE V Repeat4(const uint32_t w[4]) {
        return _mm512_set_epi32(int(w[3]), int(w[2]), int(w[1]), int(w[0]), int(w[3]), int(w[2]), int(w[1]),
                                int(w[0]), int(w[3]), int(w[2]), int(w[1]), int(w[0]), int(w[3]), int(w[2]),
                                int(w[1]), int(w[0]));
    }
    BLIT_INLINE V Load(const uint32_t* p) { return _mm512_loadu_si512(p); }
    BLIT_INLINE void Store(uint32_t* p, V v) { _mm512_storeu_si512(p, v); }
    BLIT_INLINE V Set(uint32_t x) { return _mm512_set1_epi32(int(x)); }
    BLIT_INLINE F SetF(float x) { return _mm512_set1_ps(x); }
    BLIT_INLINE V Add(V a, V b) { return _mm512_add_epi32(a, b); }
    BLIT_INLINE V Sub(V a, V b) { return _mm512_sub_epi32(a, b); }
    BLIT_INLINE V Or(V a, V b) { return _mm512_or_si512(a, b); }
    BLIT_INLINE V And(V a, V b) { return _mm512_and_si512(a, b); }
    BLIT_INLINE V Min(V a, V b) { return _mm512_min_epu32(a, b); }
    BLIT_INLINE V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
    BLIT_INLINE V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    BLIT_INLINE V Min16(V a, V b) { return _mm512_min_epu16(a, b); }
    BLIT_INLINE V ShiftRight32(V a, int n) { return _mm512_srli_epi32(a, unsigned(n)); }
    BLIT_INLINE V MulHi(V a, V b) { return _mm512_mulhi_epu16(a, b); }
    BLIT_INLINE V MulLo16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    BLIT_INLINE V ShiftRight16(V a, int n) { return _mm512_srli_epi16(a, unsigned(n)); }
    // x << 8 for lanes below 256: a byte shift inside each 128-bit block (a shuffle-port op).
    BLIT_INLINE V ShiftBytesLeft1(V a) { return _mm512_bslli_epi128(a, 1); }
    BLIT_INLINE V Shuffle(V a, V pattern) { return _mm512_shuffle_epi8(a, pattern); }
    BLIT_INLINE V BitSelect(V mask, V a, V b) { return _mm512_ternarylogic_epi32(mask, a, b, 0xCA); }
    BLIT_INLINE F ToFloat(V a) { return _mm512_cvtepi32_ps(a); }
    // Byte C of each pixel as a float: one byte permute builds 2^23 + byte, then 2^23 is
    // subtracted (no conversion, which would queue on the busiest port).
    // Byte C of each pixel as a number, and as a float.
    template <int C> BLIT_INLINE V Byte(V pixels) {
        const V pattern = _mm512_set4_epi32(int(0x8080800Cu + C), int(0x80808008u + C), int(0x80808004u + C),
                                            int(0x80808000u + C));
        return _mm512_shuffle_epi8(pixels, pattern);
    }
    template <int C> BLIT_INLINE F ByteToFloat(V pixels) { return _mm512_cvtepi32_ps(Byte<C>(pixels)); }
    // Pixels from the low bytes of four numbers: blue, green, red, alpha.
    BLIT_INLINE V Pack(V b, V g, V r, V a) {
        const V low =
            _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, b, _mm512_load_si512(kPackLow.bytes), g);
        const V high =
            _mm512_maskz_permutex2var_epi8(0xCCCCCCCCCCCCCCCCull, r, _mm512_load_si512(kPackHigh.bytes), a);
        return _mm512_or_si512(low, high);
    }
    // The low 16 bits of each lane as a float: placed in the mantissa of 2^23, which is then
    // subtracted (adder ops, where a conversion would queue on the busiest port).
    BLIT_INLINE F LowHalfToFloat(V a, V lowHalf) {
        const F magic = _mm512_set1_ps(8388608.0f);
        return _mm512_sub_ps(
            _mm512_castsi512_ps(_mm512_ternarylogic_epi32(a, lowHalf, _mm512_castps_si512(magic), 0xEA)),
            magic);
    }
    BLIT_INLINE F Div(F a, F b) { return _mm512_div_ps(a, b); }
    BLIT_INLINE F FusedMulAdd(F a, F b, F c) { return _mm512_fmadd_ps(a, b, c); }
    BLIT_INLINE F FusedNegMulAdd(F a, F b, F c) { return _mm512_fnmadd_ps(a, b, c); }
    // Truncation of 0 <= x < 2^23, valid in the low byte: x + 2^23 rounded toward zero puts
    // floor(x) in the low mantissa bits (an adder op instead of a conversion).
    BLIT_INLINE V TruncSmall(F a) {
        return _mm512_castps_si512(
            _mm512_add_round_ps(a, _mm512_set1_ps(8388608.0f), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC));
    }
    BLIT_INLINE F AddF(F a, F b) { return _mm512_add_ps(a, b); }
    BLIT_INLINE F SubF(F a, F b) { return _mm512_sub_ps(a, b); }
    BLIT_INLINE F MulF(F a, F b) { return _mm512_mul_ps(a, b); }
    BLIT_INLINE M NonZero(V a) { return _mm512_test_epi32_mask(a, a); }
    BLIT_INLINE M NotEqual(V a, V b) { return _mm512_cmpneq_epi32_mask(a, b); }
    BLIT_INLINE M And(M a, M b) { return M(a & b); }
    BLIT_INLINE M FloatNotLess(F a, F b) { return _mm512_cmp_ps_mask(a, b, _CMP_GE_OQ); }
    BLIT_INLINE V Select(M m, V a, V b) { return _mm512_mask_blend_epi32(m, b, a); }
    BLIT_INLINE V Gather(const uint32_t* base, V index) { return _mm512_i32gather_epi32(index, base, 4); }
};

#include "render/software/BlitSimdKernels.inc"

} // namespace

const BlitRowFunctions* GetAvx512BlitRows() { return &kRows; }

#else

const BlitRowFunctions* GetAvx512BlitRows() { return nullptr; }

#endif
