// The resize row passes, bulk kernels, Lanczos weight builders and
// supersampling column sums of the vector builds: w7 holds the SSE2 forms,
// which t7 runs too, a6 the MMX and SSE forms. Every form takes its role's
// argument list (resize_passes.h). A bulk kernel takes its role's list with
// the count replaced by the bulk count, a multiple of 4 and at least 4: the
// row roles' pixels, the contiguous columns' values, the AC4 columns' values
// (three per pixel). Which forms a build has is its table's business: a6 binds
// the generic form for the roles it has none of.
#pragma once

#include <cstdint>

#include "frame/builds.h"
#include "resize/resize_passes.h"

// The bulk kernels of the cubic roles of one element type.
#define TUVIK_RESIZE_DECLARE_CUBIC_BULK(tag, T)                                                               \
    void CubicRowBulk_##tag##_C1(const T*, int32_t, const int32_t*, const float*, float*);                  \
    void CubicRowBulk_##tag##_C4(const T*, int32_t, const int32_t*, const float*, float*);                  \
    void CubicRowBulk_##tag##_C3(const T*, int32_t, int32_t, const int32_t*, const float*, float*);         \
    void CubicColumnBulk_##tag(T*, int32_t, float, const float*, const float*, const float*, const float*); \
    void CubicColumnBulk_##tag##_AC4(T*, int32_t, float, const float*, const float*, const float*, const float*);

namespace tuvik {

namespace w7 {
TUVIK_RESIZE_DECLARE_TYPE_PASSES(8u, uint8_t)
TUVIK_RESIZE_DECLARE_TYPE_PASSES(16u, uint16_t)
TUVIK_RESIZE_DECLARE_TYPE_PASSES(32f, float)
TUVIK_RESIZE_DECLARE_CUBIC_BULK(8u, uint8_t)
TUVIK_RESIZE_DECLARE_CUBIC_BULK(16u, uint16_t)
TUVIK_RESIZE_DECLARE_CUBIC_BULK(32f, float)
void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps, const float* table);

// w7's table, every role its own form; t7 runs it too.
inline constexpr resize::Passes kVectorPasses = {TUVIK_RESIZE_TYPE_PASSES(w7, 8u), TUVIK_RESIZE_TYPE_PASSES(w7, 16u),
                                                 TUVIK_RESIZE_TYPE_PASSES(w7, 32f), nullptr, LanczosWeights};
}  // namespace w7

namespace a6 {
TUVIK_RESIZE_DECLARE_TYPE_PASSES(8u, uint8_t)
TUVIK_RESIZE_DECLARE_TYPE_PASSES(16u, uint16_t)
TUVIK_RESIZE_DECLARE_TYPE_PASSES(32f, float)
TUVIK_RESIZE_DECLARE_CUBIC_BULK(8u, uint8_t)
TUVIK_RESIZE_DECLARE_CUBIC_BULK(16u, uint16_t)
TUVIK_RESIZE_DECLARE_CUBIC_BULK(32f, float)
void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps);
}  // namespace a6

}  // namespace tuvik
