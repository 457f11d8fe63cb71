// a6 cubic passes: SSE single-precision lanes, with 8u and 16u samples
// widened and converted two at a time in MMX registers and results converted
// back there; a bulk kernel for every role but the 32f AC4 column. Every
// function that touches the MMX registers clears their state before it returns.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "resize/vector_passes.h"

namespace tuvik::a6 {
namespace {

#include "frame/mmx_moves.inc"

// Reads four bytes through memcpy, so byte rows need no alignment for this load.
inline uint32_t Load32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The four bytes go into the low half of an MMX register and _mm_cvtpu8_ps widens them as unsigned
// values to four floats. This leaves MMX state in use, so callers end with Finish.
inline __m128 Taps4(const uint8_t* p) { return _mm_cvtpu8_ps(_mm_cvtsi32_si64(int32_t(Load32(p)))); }
// Four unsigned 16-bit samples become four floats through _mm_cvtpu16_ps, so values above 32767
// stay positive.
inline __m128 Taps4(const uint16_t* p) { return _mm_cvtpu16_ps(Load8(reinterpret_cast<const uint8_t*>(p))); }
// Two 8-byte half loads into a zeroed register, so the four floats need no 16-byte alignment.
inline __m128 Taps4(const float* p) {
    return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p)),
                        reinterpret_cast<const __m64*>(p + 2));
}

// Four results to 32-bit integers in the current rounding mode, two per MMX
// register, then to 16 bits with signed saturation.
inline __m64 Words4(__m128 v, int32_t bias) {
    // _mm_cvtps_pi32 converts the low two lanes and, after _mm_movehl_ps, the high two. Under
    // round-to-nearest-even 2.5 becomes 2. The bias is subtracted before the signed pack saturates
    // each value to -32768..32767.
    const __m64 b = _mm_set1_pi32(bias);
    return _mm_packs_pi32(_mm_sub_pi32(_mm_cvtps_pi32(v), b), _mm_sub_pi32(_mm_cvtps_pi32(_mm_movehl_ps(v, v)), b));
}
inline void Rounded4(__m128 v, uint8_t* out) {
    // _mm_packs_pu16 saturates each word to 0..255, so -3 stores 0 and 300 stores 255. Both halves
    // of the pack are w, and only the low four bytes are written.
    const __m64 w = Words4(v, 0);
    const int32_t bytes = _mm_cvtsi64_si32(_mm_packs_pu16(w, w));
    std::memcpy(out, &bytes, 4);
}
// Unsigned 16 bits: moved down by 32768 before the signed pack, back up after.
inline void Rounded4(__m128 v, uint16_t* out) {
    // Examples: 40000 less 32768 is 7232, and the XOR adds 32768 back to give 40000. 70000 gives
    // 37232, which saturates to 32767 and becomes 65535. -5 gives -32773, which saturates to
    // -32768 and becomes 0, so results are clamped to 0..65535.
    Store8(reinterpret_cast<uint8_t*>(out), _mm_xor_si64(Words4(v, 32768), _mm_set1_pi16(int16_t(-32768))));
}
// _mm_empty clears the MMX state so that later x87 floating-point code sees empty registers.
inline void Finish() { _mm_empty(); }

}  // namespace

#include "resize/cubic_vector.inc"

namespace {

// The int16_t casts only fill the lanes. _mm_cvtpu16_ps reads them as unsigned, so 65535 stored as
// -1 still converts to 65535.0. The first argument lands in lane 0.
inline __m128 Gather4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return _mm_cvtpu16_ps(_mm_set_pi16(int16_t(d), int16_t(c), int16_t(b), int16_t(a)));
}
inline __m128 Gather4(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return _mm_cvtpu16_ps(_mm_set_pi16(int16_t(d), int16_t(c), int16_t(b), int16_t(a)));
}
// _mm_set_ps takes its arguments from the high lane down, so they are passed in reverse to put a
// in lane 0.
inline __m128 Gather4(float a, float b, float c, float d) { return _mm_set_ps(d, c, b, a); }

// One sweep per channel over the bulk pixels, four pixels per step; each
// result goes to its pixel's channel in the row buffer.
template <typename T, int V>
void RowBulkSweeps(const T* src, int32_t bulk, int32_t stride, const int32_t* colIndex, const float* fractions,
                   float* out) {
    // The channel loop is outside the pixel loop, so colIndex is walked once per channel. bulk
    // must be a multiple of four; the wrappers below pass count - count % 4.
    for (int32_t c = 0; c < V; ++c) {
        for (int32_t j = 0; j < bulk; j += 4) {
            // p[i] points at channel c of the pixel that colIndex names for output j + i.
            const T* p[4] = {resize::Pixel(src, colIndex[j], stride) + c,
                             resize::Pixel(src, colIndex[j + 1], stride) + c,
                             resize::Pixel(src, colIndex[j + 2], stride) + c,
                             resize::Pixel(src, colIndex[j + 3], stride) + c};
            __m128 v[4];
            for (int32_t q = 0; q < 4; ++q) {
                // The four taps sit at -1, 0, 1 and 2 pixels from the named pixel. With stride 3,
                // q = 0 reads 3 elements back and q = 3 reads 6 elements on.
                const int32_t at = (q - 1) * stride;
                v[q] = Gather4(p[0][at], p[1][at], p[2][at], p[3][at]);
            }
            alignas(16) float r[4];
            // _mm_load_ps needs 16-byte alignment, and j steps by four, so fractions must start on
            // a 16-byte boundary. r is declared aligned for the matching store.
            _mm_store_ps(r, RowCubic(RowBulkCoefficients(_mm_load_ps(fractions + j)), v[0], v[1], v[2], v[3]));
            // Results are written interleaved: with V = 3, output pixel 5 channel 2 goes to
            // element 17.
            for (int32_t i = 0; i < 4; ++i) out[V * (j + i) + c] = r[i];
        }
    }
    // Called once after all sweeps, because the 8u and 16u Gather4 forms leave MMX state in use.
    Finish();
}

}  // namespace

// Each row wrapper splits count into a bulk part that is a multiple of four, handled by the
// noinline kernel, and a scalar remainder. For count 10 the kernel does pixels 0 to 7 and
// RowRemainder does 8 and 9. For count 3 the kernel is skipped and the remainder starts at 0.
#define TUVIK_A6_CUBIC_BULK_KERNELS(tag, T)                                                                         \
    __attribute__((noinline)) void CubicRowBulk_##tag##_C1(const T* src, int32_t bulk, const int32_t* colIndex,     \
                                                           const float* fractions, float* out) {                    \
        RowBulkC1(src, bulk, colIndex, fractions, out);                                                             \
    }                                                                                                               \
    __attribute__((noinline)) void CubicRowBulk_##tag##_C4(const T* src, int32_t bulk, const int32_t* colIndex,     \
                                                           const float* fractions, float* out) {                    \
        RowBulkSweeps<T, 4>(src, bulk, 4, colIndex, fractions, out);                                                \
    }                                                                                                               \
    __attribute__((noinline)) void CubicRowBulk_##tag##_C3(const T* src, int32_t bulk, int32_t pixelStride,         \
                                                           const int32_t* colIndex, const float* fractions,         \
                                                           float* out) {                                            \
        RowBulkSweeps<T, 3>(src, bulk, pixelStride, colIndex, fractions, out);                                      \
    }                                                                                                               \
    __attribute__((noinline)) void CubicColumnBulk_##tag(T* dst, int32_t bulk, float t, const float* rm1,           \
                                                         const float* r0, const float* r1, const float* r2) {       \
        ColumnBulk(dst, bulk, t, rm1, r0, r1, r2);                                                                  \
    }                                                                                                               \
    void CubicRow_##tag##_C4(const T* src, int32_t count, const int32_t* colIndex, const float* fractions,          \
                             float* out) {                                                                          \
        const int32_t bulk = count - count % 4;                                                                     \
        if (bulk >= 4) CubicRowBulk_##tag##_C4(src, bulk, colIndex, fractions, out);                                \
        RowRemainder<T, 4>(src, bulk > 0 ? bulk : 0, count, 4, colIndex, fractions, out);                          \
    }                                                                                                               \
    void CubicRow_##tag##_C3(const T* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,             \
                             const float* fractions, float* out) {                                                  \
        const int32_t bulk = count - count % 4;                                                                     \
        if (bulk >= 4) CubicRowBulk_##tag##_C3(src, bulk, pixelStride, colIndex, fractions, out);                   \
        RowRemainder<T, 3>(src, bulk > 0 ? bulk : 0, count, pixelStride, colIndex, fractions, out);                \
    }                                                                                                               \
    TUVIK_CUBIC_ROW_C1(tag, T)                                                                                      \
    TUVIK_CUBIC_COLUMN(tag, T)

// Instantiates the bulk kernels and wrappers for 8u, 16u and 32f samples.
TUVIK_A6_CUBIC_BULK_KERNELS(8u, uint8_t)
TUVIK_A6_CUBIC_BULK_KERNELS(16u, uint16_t)
TUVIK_A6_CUBIC_BULK_KERNELS(32f, float)
#undef TUVIK_A6_CUBIC_BULK_KERNELS

__attribute__((noinline)) void CubicColumnBulk_8u_AC4(uint8_t* dst, int32_t bulk, float t, const float* rm1,
                                                      const float* r0, const float* r1, const float* r2) {
    // Only the 8u and 16u three-of-four-channel columns get bulk kernels here. The 32f form comes
    // from TUVIK_CUBIC_COLUMN_32F_AC4 with no kernel of its own.
    ColumnBulkAC4(dst, bulk, t, rm1, r0, r1, r2);
}
__attribute__((noinline)) void CubicColumnBulk_16u_AC4(uint16_t* dst, int32_t bulk, float t, const float* rm1,
                                                       const float* r0, const float* r1, const float* r2) {
    ColumnBulkAC4(dst, bulk, t, rm1, r0, r1, r2);
}
TUVIK_CUBIC_COLUMN_AC4(8u, uint8_t)
TUVIK_CUBIC_COLUMN_AC4(16u, uint16_t)
TUVIK_CUBIC_COLUMN_32F_AC4

}  // namespace tuvik::a6
