// a6 linear passes: scalar integer forms for the one-channel rows and the
// contiguous columns, SSE single precision for 32f. The multi-channel 8u and
// 16u roles are the generic forms.
#include <xmmintrin.h>

#include <cstdint>

#include "resize/vector_passes.h"

namespace tuvik::a6 {
namespace {

template <typename T>
inline uint16_t RowValue(const T* s, const LinearWeightPair& w) {
    // Uses the same rounding add (half of 1 << kShift) and shifts as the generic LinearRounding,
    // so results match the generic rows. With 8u samples 10 and 20 and weights 192 and 64: (1920 +
    // 1280 + 128) >> 8 = 13.
    constexpr int32_t kShift = sizeof(T) == 1 ? 8 : 14;
    return uint16_t((int32_t(s[0]) * w.w0 + int32_t(s[1]) * w.w1 + (1 << (kShift - 1))) >> kShift);
}

template <typename T>
void RowC1(const T* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights, uint16_t* out) {
    int32_t j = 0;
    // Two outputs per step. An odd count leaves the last output to the single step after the loop.
    for (; j + 2 <= count; j += 2) {
        const uint16_t a = RowValue(src + colIndex[j], weights[j]);
        const uint16_t b = RowValue(src + colIndex[j + 1], weights[j + 1]);
        out[j] = a;
        out[j + 1] = b;
    }
    if (j < count) out[j] = RowValue(src + colIndex[j], weights[j]);
}

template <typename T>
void Column(T* dst, int32_t count, int32_t w, const uint16_t* upper, const uint16_t* lower) {
    // For 8u the shift of 20 removes the 14 bits of w plus the 6 fraction bits of the Q6 row
    // values. For 16u only the 14 bits of w are removed.
    constexpr int32_t kShift = sizeof(T) == 1 ? 20 : 14;
    const int32_t rest = 16384 - w, half = 1 << (kShift - 1);
    int32_t j = 0;
    for (; j + 2 <= count; j += 2) {
        // 16u example with lower 1000, upper 2000, w 4096: 4096000 + 24576000 + 8192 = 28680192,
        // and >> 14 gives 1750.
        const int32_t a = (lower[j] * w + upper[j] * rest + half) >> kShift;
        const int32_t b = (lower[j + 1] * w + upper[j + 1] * rest + half) >> kShift;
        dst[j] = T(a);
        dst[j + 1] = T(b);
    }
    if (j < count) dst[j] = T((lower[j] * w + upper[j] * rest + half) >> kShift);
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
void LinearColumn_8u(uint8_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower) {
    Column(dst, count, weight, upper, lower);
}
void LinearColumn_16u(uint16_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower) {
    Column(dst, count, weight, upper, lower);
}

#include "resize/linear_float.inc"

}  // namespace tuvik::a6
