// Reversible (integer) and irreversible (float) colour transforms of three
// component planes, in place.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiRCTFwd_JPEG2K_32s_P3IR(int32_t* const planes[3], int32_t step, int32_t width, int32_t height);
    Status zubiRCTInv_JPEG2K_32s_P3IR(int32_t* const planes[3], int32_t step, int32_t width, int32_t height);
    Status zubiICTFwd_JPEG2K_32f_P3IR(float* const planes[3], int32_t step, int32_t width, int32_t height);
    Status zubiICTInv_JPEG2K_32f_P3IR(float* const planes[3], int32_t step, int32_t width, int32_t height);
)
}  // namespace tuvik
