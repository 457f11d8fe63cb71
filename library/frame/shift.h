// Shifts of 32-bit elements by a constant count; the in-place exports forward
// to the out-of-place forms of their own build.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiLShiftC_32s_C1IR(int32_t value, int32_t* srcDst, int32_t step, int32_t width, int32_t height);
    Status zubiRShiftC_32s_C1IR(int32_t value, int32_t* srcDst, int32_t step, int32_t width, int32_t height);
    // Internal. value is a count compared as unsigned: negative counts are above 31.
    Status zubiLShiftC_32s_C1R(const int32_t* src, int32_t srcStep, int32_t value, int32_t* dst, int32_t dstStep,
                               int32_t width, int32_t height);
    Status zubiRShiftC_32s_C1R(const int32_t* src, int32_t srcStep, int32_t value, int32_t* dst, int32_t dstStep,
                               int32_t width, int32_t height);
)
}  // namespace tuvik
