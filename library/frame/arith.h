// In-place multiply by a constant and two's-complement / sign-magnitude
// conversion.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiMulC_32f_C1IR(float value, float* srcDst, int32_t step, int32_t width, int32_t height);
    Status zubiComplement_32s_C1IR(int32_t* srcDst, int32_t step, int32_t width, int32_t height);
)
}  // namespace tuvik
