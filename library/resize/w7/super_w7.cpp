// w7 supersampling column sums: each column group summed down every row in
// vector accumulators from zero and stored over the sum row (which the
// workers clear before every call) with aligned stores, then the next group;
// the last pixels one at a time.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "resize/vector_passes.h"

namespace tuvik::w7 {
namespace {

#include "resize/integer_lanes_sse2.inc"

// srcStep counts bytes; widening r before the multiply keeps r * srcStep from overflowing int32:
// 40000 rows at 65536 bytes come to over 2.6 billion.
template <typename T>
inline const T* RowAt(const T* src, int32_t srcStep, int32_t r) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) + intptr_t(r) * srcStep);
}

// Widened lanes of 8u and 16u samples.
inline __m128i Low4(__m128i bytesOrWords, const uint8_t*) {
    // Values 0 to 3 of the load as 32-bit lanes; High4 takes values 4 to 7. The pointer argument
    // only selects the 8u or 16u form.
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytesOrWords, zero), zero);
}
inline __m128i Low4(__m128i words, const uint16_t*) { return _mm_unpacklo_epi16(words, _mm_setzero_si128()); }
inline __m128i High4(__m128i bytes, const uint8_t*) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpackhi_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
}
inline __m128i High4(__m128i words, const uint16_t*) { return _mm_unpackhi_epi16(words, _mm_setzero_si128()); }

// Loads 4, 8 or 16 bytes, none aligned; the lanes past a short load are zero.
inline __m128i LoadN(const void* p, int32_t bytes) {
    switch (bytes) {
        case 4: return _mm_cvtsi32_si128(int32_t(Load32(p)));
        case 8: return _mm_loadl_epi64(static_cast<const __m128i*>(p));
        default: return _mm_loadu_si128(static_cast<const __m128i*>(p));
    }
}

// Sums of `lanes` consecutive values (4 to 16, a multiple of 4) from `at`
// down all rows, into acc[0 .. lanes / 4 - 1].
template <typename T, int kLanes>
inline void SumDown(const T* src, int32_t srcStep, int32_t rows, int32_t at, __m128i* acc) {
    // kLanes / 4 accumulators of four 32-bit lanes, zeroed first, so the result does not depend on
    // what the sum row held.
    for (int32_t q = 0; q < kLanes / 4; ++q) acc[q] = _mm_setzero_si128();
    for (int32_t r = 0; r < rows; ++r) {
        const T* p = RowAt(src, srcStep, r) + at;
        // Each load serves two accumulators: for kLanes 12, q = 0 loads eight values into acc[0]
        // and acc[1] and q = 2 loads four into acc[2]. The byte count is n times the element size,
        // so eight values are 8 bytes for 8u and 16 for 16u.
        for (int32_t q = 0; q < kLanes / 4; q += 2) {
            // Eight values, or four at the end of an odd group.
            const int32_t n = kLanes / 4 - q >= 2 ? 8 : 4;
            const __m128i v = LoadN(p + 4 * q, n * int32_t(sizeof(T)));
            acc[q] = _mm_add_epi32(acc[q], Low4(v, p));
            if (n == 8) acc[q + 1] = _mm_add_epi32(acc[q + 1], High4(v, p));
        }
    }
}
template <int kLanes>
inline void SumDown(const float* src, int32_t srcStep, int32_t rows, int32_t at, __m128* acc) {
    // Float sums add row by row in single precision, four values per unaligned load.
    for (int32_t q = 0; q < kLanes / 4; ++q) acc[q] = _mm_setzero_ps();
    for (int32_t r = 0; r < rows; ++r) {
        const float* p = RowAt(src, srcStep, r) + at;
        for (int32_t q = 0; q < kLanes / 4; ++q) acc[q] = _mm_add_ps(acc[q], _mm_loadu_ps(p + 4 * q));
    }
}

// Integer sums use __m128i accumulators and float sums __m128, so SumGroup and StoreAligned pick
// the matching overload.
template <typename T>
struct Accumulator {
    using Type = __m128i;
};
template <>
struct Accumulator<float> {
    using Type = __m128;
};
template <typename T>
using Acc = typename Accumulator<T>::Type;
// The integer paths store __m128i lanes through Sum<T> pointers that the entry points pass as
// int32_t sum rows, so for 8u and 16u it is int32_t.
template <typename T>
using Sum = resize::SuperSum<T>;

template <typename T, int kLanes>
inline void SumGroup(const T* src, int32_t srcStep, int32_t rows, int32_t at, Acc<T>* acc) {
    // The float SumDown takes only the lane count, so the element type picks which one is called.
    if constexpr (std::is_same_v<T, float>) {
        SumDown<kLanes>(src, srcStep, rows, at, acc);
    } else {
        SumDown<T, kLanes>(src, srcStep, rows, at, acc);
    }
}

// Aligned 16-byte stores: sums must be 16-byte aligned, and each caller advances in whole 16-byte
// blocks, SumThree's groups of four pixels being 12 values, 48 bytes.
inline void StoreAligned(int32_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
inline void StoreAligned(float* p, __m128 v) { _mm_store_ps(p, v); }
// Values 0 to 2 of a four-lane pixel: an 8-byte and a 4-byte store.
inline void StoreThreeOfFour(int32_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    p[2] = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
}
inline void StoreThreeOfFour(float* p, __m128 v) {
    _mm_storel_pi(reinterpret_cast<__m64*>(p), v);
    _mm_store_ss(p + 2, _mm_movehl_ps(v, v));
}

// One value of the sum row, summed down all rows from zero.
template <typename T>
inline Sum<T> SumOne(const T* src, int32_t srcStep, int32_t rows, int32_t at) {
    // Scalar path: float values add in row order; integer values add in a uint32_t and are then
    // converted to Sum<T>.
    if constexpr (std::is_same_v<T, float>) {
        Sum<T> s = 0.0f;
        for (int32_t r = 0; r < rows; ++r) s += RowAt(src, srcStep, r)[at];
        return s;
    } else {
        uint32_t s = 0;
        for (int32_t r = 0; r < rows; ++r) s += RowAt(src, srcStep, r)[at];
        return Sum<T>(s);
    }
}

// Contiguous values: groups of kGroup, then one value at a time.
template <typename T, int kGroup>
void SumValues(const T* src, int32_t srcStep, int32_t width, int32_t rows, Sum<T>* sums) {
    // For width 21 and kGroup 8, groups start at 0 and 8, and values 16 to 20 go one at a time.
    int32_t j = 0;
    for (; j + kGroup <= width; j += kGroup) {
        Acc<T> acc[kGroup / 4];
        SumGroup<T, kGroup>(src, srcStep, rows, j, acc);
        for (int32_t q = 0; q < kGroup / 4; ++q) StoreAligned(sums + j + 4 * q, acc[q]);
    }
    for (; j < width; ++j) sums[j] = SumOne(src, srcStep, rows, j);
}

// Three values per pixel at pixel stride 3 or 4.
template <typename T>
void SumThree(const T* src, int32_t srcStep, int32_t width, int32_t rows, Sum<T>* sums, int32_t stride) {
    int32_t j = 0;
    // Stride 3: four pixels, twelve packed values, per group in three accumulators.
    if (stride == 3) {
        for (; j + 4 <= width; j += 4) {
            Acc<T> acc[3];
            SumGroup<T, 12>(src, srcStep, rows, 3 * j, acc);
            for (int32_t q = 0; q < 3; ++q) StoreAligned(sums + 3 * j + 4 * q, acc[q]);
        }
    } else if (stride == 4) {
        // Stride 4: four float pixels or two integer pixels per group, each pixel's four values
        // summed and three stored; single pixels then take one four-lane load each, so this branch
        // leaves no pixel for the final loop.
        constexpr int32_t kPixels = std::is_same_v<T, float> ? 4 : 2;
        for (; j + kPixels <= width; j += kPixels) {
            Acc<T> acc[kPixels];
            SumGroup<T, 4 * kPixels>(src, srcStep, rows, 4 * j, acc);
            for (int32_t q = 0; q < kPixels; ++q) StoreThreeOfFour(sums + 4 * (j + q), acc[q]);
        }
        for (; j < width; ++j) {
            Acc<T> acc[1];
            SumGroup<T, 4>(src, srcStep, rows, 4 * j, acc);
            StoreThreeOfFour(sums + 4 * j, acc[0]);
        }
    }
    // Reached by the last width % 4 pixels at stride 3, or by every pixel at any other stride, one
    // value at a time.
    for (; j < width; ++j) {
        for (int32_t c = 0; c < 3; ++c) sums[stride * j + c] = SumOne(src, srcStep, rows, stride * j + c);
    }
}

// Four values per pixel: groups of kPixels, then one pixel at a time.
template <typename T, int kPixels>
void SumFour(const T* src, int32_t srcStep, int32_t width, int32_t rows, Sum<T>* sums) {
    int32_t j = 0;
    // Four values per pixel stored whole: two integer or four float pixels per group, then single
    // pixels.
    for (; j + kPixels <= width; j += kPixels) {
        Acc<T> acc[kPixels];
        SumGroup<T, 4 * kPixels>(src, srcStep, rows, 4 * j, acc);
        for (int32_t q = 0; q < kPixels; ++q) StoreAligned(sums + 4 * (j + q), acc[q]);
    }
    for (; j < width; ++j) {
        Acc<T> acc[1];
        SumGroup<T, 4>(src, srcStep, rows, 4 * j, acc);
        StoreAligned(sums + 4 * j, acc[0]);
    }
}

}  // namespace

void SuperAccumulate_8u_C1(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums) {
    // With rows <= 0 the sum row is left unwritten; groups of 8 values take one 8-byte load per
    // row for 8u and one 16-byte load for 16u.
    if (rows > 0) SumValues<uint8_t, 8>(src, srcStep, width, rows, sums);
}
void SuperAccumulate_16u_C1(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums) {
    if (rows > 0) SumValues<uint16_t, 8>(src, srcStep, width, rows, sums);
}
void SuperAccumulate_32f_C1(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums) {
    if (rows <= 0 || width <= 0) return;
    // whole is width rounded down to a multiple of 16, so SumValues never reaches its own scalar
    // tail: width 37 gives whole 32, and values 32 to 36 go to the loop below.
    const int32_t whole = width - width % 16;
    SumValues<float, 16>(src, srcStep, whole, rows, sums);
    // The last values accumulate in the x87 unit and round once.
    for (int32_t j = whole; j < width; ++j) {
        long double s = 0.0L;
        for (int32_t r = 0; r < rows; ++r) s += RowAt(src, srcStep, r)[j];
        sums[j] = float(s);
    }
}
void SuperAccumulate_8u_C3(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums,
                           int32_t pixelStride) {
    if (rows > 0) SumThree(src, srcStep, width, rows, sums, pixelStride);
}
void SuperAccumulate_16u_C3(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums,
                            int32_t pixelStride) {
    if (rows > 0) SumThree(src, srcStep, width, rows, sums, pixelStride);
}
void SuperAccumulate_32f_C3(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums,
                            int32_t pixelStride) {
    if (rows > 0) SumThree(src, srcStep, width, rows, sums, pixelStride);
}
void SuperAccumulate_8u_C4(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums) {
    // Two pixels, eight values, per group for 8u and 16u; four pixels, sixteen floats, for 32f.
    if (rows > 0) SumFour<uint8_t, 2>(src, srcStep, width, rows, sums);
}
void SuperAccumulate_16u_C4(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums) {
    if (rows > 0) SumFour<uint16_t, 2>(src, srcStep, width, rows, sums);
}
void SuperAccumulate_32f_C4(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums) {
    if (rows > 0) SumFour<float, 4>(src, srcStep, width, rows, sums);
}

}  // namespace tuvik::w7
