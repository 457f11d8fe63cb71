// Copy of a region into a larger one with its edges replicated outwards.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiCopyReplicateBorder_32s_C1R(const int32_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                                           int32_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                           int32_t top, int32_t left);
)
}  // namespace tuvik
