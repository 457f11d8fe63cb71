// Argument checks of the region operations, in the orders their callers rely
// on. Internal linkage: every build compiles its own copy.
#pragma once

#include <cstdint>

#include "tuvikDll.h"

namespace tuvik::checks {

// Set, copy and multiply: pointers, then size, then steps.
static inline Status SizeBeforeStep(bool nullPointer, int32_t width, int32_t height, int32_t step1, int32_t step2) {
    if (nullPointer) return StatusNullPointer;
    if (width < 1 || height < 1) return StatusBadSize;
    if (step1 < 1 || step2 < 1) return StatusBadStep;
    return StatusOk;
}

// Complement and shifts: pointers, then steps, then size.
static inline Status StepBeforeSize(bool nullPointer, int32_t width, int32_t height, int32_t step1, int32_t step2) {
    if (nullPointer) return StatusNullPointer;
    if (step1 < 1 || step2 < 1) return StatusBadStep;
    if (width < 1 || height < 1) return StatusBadSize;
    return StatusOk;
}

static inline Status ReplicateBorder(const void* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                                     const void* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                     int32_t top, int32_t left) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (srcStep < 1 || dstStep < 1) return StatusBadStep;
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return StatusBadSize;
    if (top < 0 || left < 0) return StatusBadSize;
    // Summed in 64 bits: a border that pushes the source past 2^31 - 1 is too big, not a wrap.
    if (int64_t(dstWidth) < int64_t(srcWidth) + left) return StatusBadSize;
    if (int64_t(dstHeight) < int64_t(srcHeight) + top) return StatusBadSize;
    return StatusOk;
}

}  // namespace tuvik::checks
