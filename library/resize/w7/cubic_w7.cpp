// w7 cubic passes: SSE2 widening and conversion around single-precision
// lanes; bulk kernels for the one-channel rows and the columns, one pixel per
// step with its channels in the lanes for the multi-channel rows.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resize/vector_passes.h"

namespace tuvik::w7 {
namespace {

#include "resize/integer_lanes_sse2.inc"

// Loads four bytes as one 32-bit value and zero-extends them through 16-bit to 32-bit lanes before
// converting, so bytes 10, 20, 30, 40 become lanes 10.0, 20.0, 30.0, 40.0.
inline __m128 Taps4(const uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(int32_t(Load32(p)));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
}
// Loads eight bytes, four samples, and zero-extends them to 32-bit lanes; unpacking against zero
// keeps samples above 32767 positive after the signed conversion.
inline __m128 Taps4(const uint16_t* p) {
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, _mm_setzero_si128()));
}
// Two 8-byte loads fill the low and high halves, so p needs no 16-byte alignment.
inline __m128 Taps4(const float* p) {
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)),
                        reinterpret_cast<const __m64*>(p + 2));
}
// Three elements and a zero, nothing read after the third.
inline __m128 Taps3(const uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i b = _mm_cvtsi32_si128(int32_t(Load16(p) | uint32_t(p[2]) << 16));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(b, zero), zero));
}
// A 32-bit load gives the first two samples and the third is shifted to bit 32, filling the low 64
// bits; the fourth word stays zero.
inline __m128 Taps3(const uint16_t* p) {
    const __m128i w = _mm_cvtsi64_si128(int64_t(Load32(p) | uint64_t(p[2]) << 32));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(w, _mm_setzero_si128()));
}
// _mm_load_ss puts p[2] in lane 0 with zeros above it, and _mm_movelh_ps moves that pair into
// lanes 2 and 3.
inline __m128 Taps3(const float* p) {
    return _mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)), _mm_load_ss(p + 2));
}

// _mm_cvtps_epi32 rounds under the current rounding mode, to nearest even by default, then the two
// packs saturate, first to int16 and then to 0..255: -3.2 gives 0, 300.6 gives 255, 99.5 gives
// 100.
inline void Rounded4(__m128 v, uint8_t* out) {
    const __m128i w = _mm_packs_epi32(_mm_cvtps_epi32(v), _mm_setzero_si128());
    Store32(out, uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(w, w))));
}
// Rounds the four lanes the same way and stores them as four 16-bit values, 8 bytes in all.
inline void Rounded4(__m128 v, uint16_t* out) {
    const __m128i x = _mm_cvtps_epi32(v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), NarrowU16(x, x));
}
inline void Finish() {}

}  // namespace

#include "resize/cubic_vector.inc"

namespace {

// One destination pixel per step, channel c in lane c.
template <typename T, int V>
void RowLanes(const T* src, int32_t count, int32_t stride, const int32_t* colIndex, const float* fractions,
              float* out) {
    // Each step reads four source pixels one pixel stride apart: the one before colIndex[j], the
    // one at it and the two after. The fraction is broadcast to every lane, so all channels of a
    // pixel get identical weights.
    for (int32_t j = 0; j < count; ++j) {
        const T* p = resize::Pixel(src, colIndex[j], stride);
        const Coefficients c = LaneCoefficients(_mm_set1_ps(fractions[j]));
        // At pixel stride 3 a four-element load of the last tap would read the first element of
        // the pixel after it, which could lie past the row's end; Taps3 stops at the third value.
        // The fourth element of each earlier tap belongs to a pixel still among the taps, and the
        // three-value store drops that lane.
        const __m128 last = V == 4 || stride == 4 ? Taps4(p + 2 * stride) : Taps3(p + 2 * stride);
        const __m128 r = RowCubic(c, Taps4(p - stride), Taps4(p), Taps4(p + stride), last);
        if constexpr (V == 4) {
            // An aligned store: out must be 16-byte aligned, and steps of 4 floats keep every
            // later pixel on a 16-byte boundary.
            _mm_store_ps(out + 4 * j, r);
        } else {
            // Three values per pixel: lanes 0 and 1 go out as one 8-byte store and lane 2 is moved
            // down and stored alone, so lane 3 never reaches out and pixel j + 1's slot is written
            // only by its own step.
            _mm_storel_pi(reinterpret_cast<__m64*>(out + 3 * j), r);
            _mm_store_ss(out + 3 * j + 2, _mm_movehl_ps(r, r));
        }
    }
}

}  // namespace

// The one-channel row and column bulk kernels forward to templates shared by all element types,
// the overload chosen by the pointer type; the count here is the bulk count.
void CubicRowBulk_8u_C1(const uint8_t* src, int32_t bulk, const int32_t* colIndex, const float* fractions,
                        float* out) {
    RowBulkC1(src, bulk, colIndex, fractions, out);
}
void CubicRowBulk_16u_C1(const uint16_t* src, int32_t bulk, const int32_t* colIndex, const float* fractions,
                         float* out) {
    RowBulkC1(src, bulk, colIndex, fractions, out);
}
void CubicRowBulk_32f_C1(const float* src, int32_t bulk, const int32_t* colIndex, const float* fractions,
                         float* out) {
    RowBulkC1(src, bulk, colIndex, fractions, out);
}
void CubicColumnBulk_8u(uint8_t* dst, int32_t bulk, float t, const float* rm1, const float* r0, const float* r1,
                        const float* r2) {
    ColumnBulk(dst, bulk, t, rm1, r0, r1, r2);
}
void CubicColumnBulk_16u(uint16_t* dst, int32_t bulk, float t, const float* rm1, const float* r0, const float* r1,
                         const float* r2) {
    ColumnBulk(dst, bulk, t, rm1, r0, r1, r2);
}
void CubicColumnBulk_32f(float* dst, int32_t bulk, float t, const float* rm1, const float* r0, const float* r1,
                         const float* r2) {
    ColumnBulk(dst, bulk, t, rm1, r0, r1, r2);
}
void CubicColumnBulk_8u_AC4(uint8_t* dst, int32_t bulk, float t, const float* rm1, const float* r0,
                            const float* r1, const float* r2) {
    ColumnBulkAC4(dst, bulk, t, rm1, r0, r1, r2);
}
void CubicColumnBulk_16u_AC4(uint16_t* dst, int32_t bulk, float t, const float* rm1, const float* r0,
                             const float* r1, const float* r2) {
    ColumnBulkAC4(dst, bulk, t, rm1, r0, r1, r2);
}

// The full-count forms of the one-channel rows and of the columns come from these macros, one
// expansion per element type; the 32f AC4 column has a macro of its own with no type argument.
TUVIK_CUBIC_ROW_C1(8u, uint8_t)
TUVIK_CUBIC_ROW_C1(16u, uint16_t)
TUVIK_CUBIC_ROW_C1(32f, float)
TUVIK_CUBIC_COLUMN(8u, uint8_t)
TUVIK_CUBIC_COLUMN(16u, uint16_t)
TUVIK_CUBIC_COLUMN(32f, float)
TUVIK_CUBIC_COLUMN_AC4(8u, uint8_t)
TUVIK_CUBIC_COLUMN_AC4(16u, uint16_t)
TUVIK_CUBIC_COLUMN_32F_AC4

void CubicRow_8u_C4(const uint8_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out) {
    // The four-channel rows set the stride to 4, so every tap, the last included, takes a full
    // four-lane load.
    RowLanes<uint8_t, 4>(src, count, 4, colIndex, fractions, out);
}
void CubicRow_16u_C4(const uint16_t* src, int32_t count, const int32_t* colIndex, const float* fractions,
                     float* out) {
    RowLanes<uint16_t, 4>(src, count, 4, colIndex, fractions, out);
}
void CubicRow_32f_C4(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out) {
    RowLanes<float, 4>(src, count, 4, colIndex, fractions, out);
}
// The three-channel rows pass the caller's pixel stride on; at stride 4 the last tap still takes
// four values, as each pixel owns its fourth element.
void CubicRow_8u_C3(const uint8_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                    const float* fractions, float* out) {
    RowLanes<uint8_t, 3>(src, count, pixelStride, colIndex, fractions, out);
}
void CubicRow_16u_C3(const uint16_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                     const float* fractions, float* out) {
    RowLanes<uint16_t, 3>(src, count, pixelStride, colIndex, fractions, out);
}
void CubicRow_32f_C3(const float* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                     const float* fractions, float* out) {
    RowLanes<float, 3>(src, count, pixelStride, colIndex, fractions, out);
}

}  // namespace tuvik::w7
