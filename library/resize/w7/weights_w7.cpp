// w7 Lanczos weights: two positions per pass, twelve distances in three
// groups of four lanes, no data-dependent branch.
#include <emmintrin.h>

#include <cstdint>

#include "resize/vector_passes.h"

namespace tuvik::w7 {
namespace {

// Taps of four distances: the table interpolated at min(|x|, 3) * 100. A
// distance of 3 or more, or not a number, lands on entry 300, which is 0.
inline __m128 Taps(__m128 x, const float* table) {
    // Clearing the sign bit gives |x|, so a negative distance and its positive twin read the same
    // entry.
    const __m128 magnitude = _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    const __m128 v = _mm_mul_ps(_mm_min_ps(magnitude, _mm_set1_ps(3.0f)), _mm_set1_ps(100.0f));
    // Truncation picks the entry below v: for x = -1.234, v = 123.4 and n = 123.
    const __m128i n = _mm_cvttps_epi32(v);
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), n);
    // Each 8-byte load takes table[n] and table[n + 1] for one lane, so a lane at entry 300 also
    // reads entry 301.
    const __m128 p01 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + at[0])),
                                    reinterpret_cast<const __m64*>(table + at[1]));
    const __m128 p23 = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + at[2])),
                                    reinterpret_cast<const __m64*>(table + at[3]));
    // lo gathers each lane's table[n] and hi its table[n + 1], keeping lane order.
    const __m128 lo = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 hi = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1));
    // Linear interpolation: for v = 123.4 the result is table[123] + 0.4 * (table[124] -
    // table[123]).
    return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(n)), _mm_sub_ps(hi, lo)));
}

// -f - 2 of each lane.
inline __m128 Starts(__m128 f) {
    return _mm_sub_ps(_mm_xor_ps(f, _mm_castsi128_ps(_mm_set1_epi32(int32_t(0x80000000u)))), _mm_set1_ps(2.0f));
}

}  // namespace

void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps, const float* table) {
    // Each position needs six distances, -f - 2 + k for k = 0 to 5; one pass lays the twelve
    // distances of two positions end to end across these three offset vectors.
    const __m128 first = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), middle = _mm_setr_ps(4.0f, 5.0f, 0.0f, 1.0f);
    const __m128 last = _mm_setr_ps(2.0f, 3.0f, 4.0f, 5.0f);
    int32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        // Lane 0 gets -f - 2 of position i and lane 1 that of position i + 1; lanes 2 and 3 stay
        // zero and no shuffle below reads them.
        const __m128 a = Starts(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(fractions + i)));
        const __m128 a0 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 a1 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1));
        // The twelve floats written from taps[i].w are position i's six weights followed by
        // position i + 1's six; the aligned stores need out to sit on a 16-byte boundary.
        float* out = taps[i].w;
        _mm_store_ps(out, Taps(_mm_add_ps(a0, first), table));
        // The lanes become a0 + 4, a0 + 5, a1 + 0, a1 + 1, which are the end of position i and the
        // start of i + 1. With f = 0.25, a0 = -2.25 and the first two are 1.75 and 2.75.
        _mm_store_ps(out + 4, Taps(_mm_add_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 0, 0)), middle), table));
        _mm_store_ps(out + 8, Taps(_mm_add_ps(a1, last), table));
    }
    // An odd count leaves one position. It uses 8-byte half stores, so exactly six floats are
    // written and no alignment is needed.
    if (i < count) {
        const __m128 a = Starts(_mm_load1_ps(fractions + i));
        float* out = taps[i].w;
        const __m128 t03 = Taps(_mm_add_ps(a, first), table);
        const __m128 t45 = Taps(_mm_add_ps(a, middle), table);
        _mm_storel_pi(reinterpret_cast<__m64*>(out), t03);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 2), t03);
        // Only lanes 0 and 1 of t45, the distances a + 4 and a + 5, are kept.
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 4), t45);
    }
}

}  // namespace tuvik::w7
