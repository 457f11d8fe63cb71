// AND of every 32-bit element with a constant: internal, the decoder's final
// clearing of the bits below its last plane. The in-place form forwards to the
// out-of-place form of its own build.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiAndC_32s_C1IR(int32_t value, int32_t* srcDst, int32_t step, int32_t width, int32_t height);
    Status zubiAndC_32s_C1R(const int32_t* src, int32_t srcStep, int32_t value, int32_t* dst, int32_t dstStep,
                            int32_t width, int32_t height);
)
}  // namespace tuvik
