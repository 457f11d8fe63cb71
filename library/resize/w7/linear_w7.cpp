// w7 linear passes: SSE2 integer lanes for 8u and 16u, exact to the generic
// fixed-point results; single-precision lanes for 32f.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "resize/vector_passes.h"

namespace tuvik::w7 {
namespace {

#include "resize/integer_lanes_sse2.inc"

// Weight pairs (first, second) of n <= 4 columns, one per 32-bit lane.
inline __m128i WeightPairs(const LinearWeightPair* w, int32_t n) {
    // The n == 4 load is aligned: weights + j must sit on a 16-byte boundary, which holds for each
    // j that is a multiple of 4 once weights is aligned, as each pair takes 4 bytes. The n == 2
    // and n == 1 loads of 8 and 4 bytes need no alignment.
    if (n == 4) return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
    if (n == 2) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w));
    return _mm_cvtsi32_si128(int32_t(Load32(w)));
}

// (left, right) sample pairs of n <= 4 columns as 16-bit lanes, one pair per
// 32-bit lane: for 8u the 16-bit load at the column widened, for 16u the
// 32-bit load.
inline __m128i SamplePairs(const uint8_t* src, const int32_t* colIndex, int32_t n) {
    // Each 16-bit load reads the byte at the column and the byte after it, the left and right
    // sample. RowC1 passes n as 1, 2 or 4, and lanes not loaded stay zero. The byte unpack widens
    // to 16 bits, giving (left, right) in each 32-bit lane.
    __m128i v = _mm_cvtsi32_si128(Load16(src + colIndex[0]));
    if (n > 1) v = _mm_insert_epi16(v, Load16(src + colIndex[1]), 1);
    if (n > 2) {
        v = _mm_insert_epi16(v, Load16(src + colIndex[2]), 2);
        v = _mm_insert_epi16(v, Load16(src + colIndex[3]), 3);
    }
    return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
inline __m128i SamplePairs(const uint16_t* src, const int32_t* colIndex, int32_t n) {
    // A 32-bit load takes both neighbouring samples of a column; _mm_set_epi32 lists its lanes
    // from high to low.
    if (n == 1) return _mm_cvtsi32_si128(int32_t(Load32(src + colIndex[0])));
    if (n == 2) return _mm_set_epi32(0, 0, int32_t(Load32(src + colIndex[1])), int32_t(Load32(src + colIndex[0])));
    return _mm_set_epi32(int32_t(Load32(src + colIndex[3])), int32_t(Load32(src + colIndex[2])),
                         int32_t(Load32(src + colIndex[1])), int32_t(Load32(src + colIndex[0])));
}

// Q14 row sums of pairs: s[k] * w0 + s[k'] * w1 per 32-bit lane, rounded and
// shifted by 8 (8u, Q6 result) or 14 (16u).
template <typename T>
inline __m128i RowBlend(__m128i pairs, __m128i weights) {
    // _mm_madd_epi16 multiplies the 16-bit lanes and adds each pair. Samples 100 and 200 with
    // weights 12288 and 4096, that is 0.75 and 0.25, give 2048000; adding 128 and shifting by 8
    // gives 8000, which is 125 in Q6. _mm_madd_epi16 reads its lanes as signed, so the 16u
    // samples, which reach 65535, go through MulAddU16 instead.
    if constexpr (sizeof(T) == 1) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(128)), 8);
    } else {
        return _mm_srai_epi32(_mm_add_epi32(MulAddU16(pairs, weights), _mm_set1_epi32(8192)), 14);
    }
}

template <typename T>
void RowC1(const T* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights, uint16_t* out) {
    // Eight columns per step, then at most one step each of four, two and one. The 16-byte store
    // at out + j is aligned, so out must be 16-byte aligned; j is a multiple of 8 there.
    int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        const __m128i a = RowBlend<T>(SamplePairs(src, colIndex + j, 4), WeightPairs(weights + j, 4));
        const __m128i b = RowBlend<T>(SamplePairs(src, colIndex + j + 4, 4), WeightPairs(weights + j + 4, 4));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + j), NarrowU16(a, b));
    }
    if (j + 4 <= count) {
        const __m128i a = RowBlend<T>(SamplePairs(src, colIndex + j, 4), WeightPairs(weights + j, 4));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), NarrowU16(a, a));
        j += 4;
    }
    if (j + 2 <= count) {
        const __m128i a = RowBlend<T>(SamplePairs(src, colIndex + j, 2), WeightPairs(weights + j, 2));
        Store32(out + j, uint32_t(_mm_cvtsi128_si32(NarrowU16(a, a))));
        j += 2;
    }
    if (j < count) {
        const __m128i a = RowBlend<T>(SamplePairs(src, colIndex + j, 1), WeightPairs(weights + j, 1));
        // One result left: the low 16 bits of lane 0.
        out[j] = uint16_t(_mm_cvtsi128_si32(a));
    }
}

// Interleaves the two pixels of a source pair, (l0..l3, r0..r3), into
// (left, right) pairs per channel, as 16-bit lanes.
inline __m128i ChannelPairs(__m128i lowHalf, const uint8_t*) {
    // lowHalf holds the left pixel in bytes 0 to 3 and the right in bytes 4 to 7; the 4-byte shift
    // lines the right pixel up with the left, so the byte unpack gives l0, r0, l1, r1 and so on.
    // The pointer argument only selects the overload.
    const __m128i bytes = _mm_unpacklo_epi8(lowHalf, _mm_srli_si128(lowHalf, 4));
    return _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
}
// Words 0 to 3 are the left pixel and 4 to 7 the right; the 8-byte shift and the word unpack pair
// them channel by channel.
inline __m128i ChannelPairs(__m128i both, const uint16_t*) { return _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8)); }

// The left and right pixel of one destination pixel, four values each.
inline __m128i TwoPixels(const uint8_t* s, int32_t stride) {
    // At stride 4 one 8-byte load covers both pixels. At any other stride each pixel gives only
    // its three bytes and a zero fourth byte, so nothing of a following pixel or past the row is
    // read; the fourth channel then blends to zero.
    if (stride == 4) return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
    const uint32_t left = Load16(s) | uint32_t(s[2]) << 16;
    const uint32_t right = Load16(s + stride) | uint32_t(s[stride + 2]) << 16;
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(int32_t(left)), _mm_cvtsi32_si128(int32_t(right)));
}
inline __m128i TwoPixels(const uint16_t* s, int32_t stride) {
    // One 16-byte load for both pixels at stride 4; otherwise three words per pixel, one pixel in
    // each 64-bit half.
    if (stride == 4) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const uint64_t left = Load32(s) | uint64_t(s[2]) << 32;
    const uint64_t right = Load32(s + stride) | uint64_t(s[stride + 2]) << 32;
    return _mm_set_epi64x(int64_t(right), int64_t(left));
}

template <typename T>
inline __m128i PixelBlend(const T* src, int32_t k, int32_t stride, const LinearWeightPair& w) {
    // The pair's 32 bits are copied to every lane, so all channels share the weights, the first in
    // the low half facing the left sample.
    const __m128i weights = _mm_set1_epi32(int32_t(Load32(&w)));
    return RowBlend<T>(ChannelPairs(TwoPixels(resize::Pixel(src, k, stride), stride), src), weights);
}

// Four or three channels, two destination pixels per step.
template <typename T, int kValues>
void RowMulti(const T* src, int32_t count, int32_t stride, const int32_t* colIndex, const LinearWeightPair* weights,
              uint16_t* out) {
    // Two destination pixels per step: the narrowed r holds the first pixel's four results in its
    // low 8 bytes and the second's in its high 8 bytes.
    int32_t j = 0;
    for (; j + 2 <= count; j += 2) {
        const __m128i a = PixelBlend(src, colIndex[j], stride, weights[j]);
        const __m128i b = PixelBlend(src, colIndex[j + 1], stride, weights[j + 1]);
        const __m128i r = NarrowU16(a, b);
        if constexpr (kValues == 4) {
            // An aligned store: j is even, so out + 4 * j moves in 16-byte steps and out must be
            // 16-byte aligned.
            _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * j), r);
        } else {
            // The three-channel rows are packed three per pixel; the second pixel's values are r's
            // high 8 bytes shifted down.
            StoreThree(out + 3 * j, r);
            StoreThree(out + 3 * j + 3, _mm_srli_si128(r, 8));
        }
    }
    // An odd count leaves one pixel, blended alone.
    if (j < count) {
        const __m128i a = PixelBlend(src, colIndex[j], stride, weights[j]);
        const __m128i r = NarrowU16(a, a);
        if constexpr (kValues == 4) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), r);
        } else {
            StoreThree(out + 3 * j, r);
        }
    }
}

// (upper, lower) blends of 16-bit filtered values in the lanes of u and l,
// low half or both halves; weights holds (16384 - w, w) in every lane pair.
template <typename T>
inline __m128i ColumnBlend(__m128i pairs, __m128i weights) {
    // pairs holds (upper, lower) in each 32-bit lane. For 8u the row values are Q6 and the weights
    // Q14, so the sum is Q20: upper 8000 (125), lower 6400 (100) and w 4096 give 8000 * 12288 +
    // 6400 * 4096 = 124518400, and adding 524288 and shifting by 20 gives 119, the rounding of
    // 118.75. For 16u the row values are at sample scale and the shift by 14 keeps them there.
    if constexpr (sizeof(T) == 1) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), _mm_set1_epi32(524288)), 20);
    } else {
        return _mm_srai_epi32(_mm_add_epi32(MulAddU16(pairs, weights), _mm_set1_epi32(8192)), 14);
    }
}

// Eight results (lanes of a and b) as the destination type, in the low bytes.
template <typename T>
inline __m128i ToDestination(__m128i a, __m128i b) {
    // For 8u _mm_packs_epi32 saturates to int16 and _mm_packus_epi16 to 0..255, leaving eight
    // bytes in the low half.
    if constexpr (sizeof(T) == 1) {
        return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128());
    } else {
        return NarrowU16(a, b);
    }
}

// The upper row's weight sits in the low 16 bits and the lower row's in the high, matching the
// (upper, lower) order of the unpacks: w 4096 gives 0x10003000.
inline __m128i ColumnWeights(int32_t w) { return _mm_set1_epi32(int32_t(uint32_t(16384 - w) | uint32_t(w) << 16)); }

template <typename T>
void Column(T* dst, int32_t count, int32_t w, const uint16_t* upper, const uint16_t* lower) {
    const __m128i weights = ColumnWeights(w);
    int32_t j = 0;
    for (; j + 8 <= count; j += 8) {
        // upper and lower are read with aligned 16-byte loads at multiples of 8 values, so both
        // must be 16-byte aligned; dst is written with unaligned stores.
        const __m128i u = _mm_load_si128(reinterpret_cast<const __m128i*>(upper + j));
        const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(lower + j));
        const __m128i a = ColumnBlend<T>(_mm_unpacklo_epi16(u, l), weights);
        const __m128i b = ColumnBlend<T>(_mm_unpackhi_epi16(u, l), weights);
        const __m128i r = ToDestination<T>(a, b);
        if constexpr (sizeof(T) == 1) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), r);
        } else {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), r);
        }
    }
    if (j + 4 <= count) {
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + j));
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + j));
        const __m128i a = ColumnBlend<T>(_mm_unpacklo_epi16(u, l), weights);
        const __m128i r = ToDestination<T>(a, a);
        if constexpr (sizeof(T) == 1) {
            Store32(dst + j, uint32_t(_mm_cvtsi128_si32(r)));
        } else {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), r);
        }
        j += 4;
    }
    if (j + 2 <= count) {
        const __m128i u = _mm_cvtsi32_si128(int32_t(Load32(upper + j)));
        const __m128i l = _mm_cvtsi32_si128(int32_t(Load32(lower + j)));
        const __m128i a = ColumnBlend<T>(_mm_unpacklo_epi16(u, l), weights);
        const uint32_t r = uint32_t(_mm_cvtsi128_si32(ToDestination<T>(a, a)));
        if constexpr (sizeof(T) == 1) {
            Store16(dst + j, uint16_t(r));
        } else {
            Store32(dst + j, r);
        }
        j += 2;
    }
    if (j < count) {
        // The last value: upper in the low and lower in the high 16 bits of one lane.
        const __m128i p = _mm_cvtsi32_si128(int32_t(upper[j] | uint32_t(lower[j]) << 16));
        dst[j] = T(_mm_cvtsi128_si32(ColumnBlend<T>(p, weights)));
    }
}

// Three values per pixel from rows packed three per pixel; each pixel's four
// consecutive row values are blended (the fourth is the next pixel's first, or
// for the last pixel the row's slack) and only three are stored: the fourth
// destination value of a pixel is never written.
template <typename T>
void ColumnAC4(T* dst, int32_t count, int32_t w, const uint16_t* upper, const uint16_t* lower) {
    const __m128i weights = ColumnWeights(w);
    int32_t j = 0;
    // Rows hold three values per pixel and dst four, hence 3 * j and 4 * j: for j = 2 the loads
    // cover upper[6..9] and upper[9..12], and the stores fill dst[8..10] and dst[12..14].
    for (; j + 2 <= count; j += 2) {
        const __m128i u = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + 3 * j)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + 3 * j + 3)));
        const __m128i l = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + 3 * j)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + 3 * j + 3)));
        const __m128i a = ColumnBlend<T>(_mm_unpacklo_epi16(u, l), weights);
        const __m128i b = ColumnBlend<T>(_mm_unpackhi_epi16(u, l), weights);
        const __m128i r = ToDestination<T>(a, b);
        StoreThree(dst + 4 * j, r);
        // The second pixel's four results start 4 * sizeof(T) bytes into r.
        StoreThree(dst + 4 * j + 4, _mm_srli_si128(r, 4 * sizeof(T)));
    }
    if (j < count) {
        const __m128i u = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper + 3 * j));
        const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lower + 3 * j));
        const __m128i a = ColumnBlend<T>(_mm_unpacklo_epi16(u, l), weights);
        StoreThree(dst + 4 * j, ToDestination<T>(a, a));
    }
}

}  // namespace

void LinearRow_8u_C1(const uint8_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                     uint16_t* out) {
    RowC1(src, count, colIndex, weights, out);
}
void LinearRow_16u_C1(const uint16_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                      uint16_t* out) {
    RowC1(src, count, colIndex, weights, out);
}
// The four-channel rows set the pixel stride to 4, taking the single-load path of TwoPixels.
void LinearRow_8u_C4(const uint8_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                     uint16_t* out) {
    RowMulti<uint8_t, 4>(src, count, 4, colIndex, weights, out);
}
void LinearRow_16u_C4(const uint16_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                      uint16_t* out) {
    RowMulti<uint16_t, 4>(src, count, 4, colIndex, weights, out);
}
// The three-channel rows pass the caller's pixel stride to TwoPixels.
void LinearRow_8u_C3(const uint8_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                     const LinearWeightPair* weights, uint16_t* out) {
    RowMulti<uint8_t, 3>(src, count, pixelStride, colIndex, weights, out);
}
void LinearRow_16u_C3(const uint16_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                      const LinearWeightPair* weights, uint16_t* out) {
    RowMulti<uint16_t, 3>(src, count, pixelStride, colIndex, weights, out);
}
// weight is the lower row's Q14 weight; the upper row gets 16384 minus it.
void LinearColumn_8u(uint8_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower) {
    Column(dst, count, weight, upper, lower);
}
void LinearColumn_16u(uint16_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower) {
    Column(dst, count, weight, upper, lower);
}
void LinearColumn_8u_AC4(uint8_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower) {
    ColumnAC4(dst, count, weight, upper, lower);
}
void LinearColumn_16u_AC4(uint16_t* dst, int32_t count, int32_t weight, const uint16_t* upper,
                          const uint16_t* lower) {
    ColumnAC4(dst, count, weight, upper, lower);
}

#include "resize/linear_float.inc"

}  // namespace tuvik::w7
