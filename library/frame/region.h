// Region set and copy, and the block routines the vector builds share
// between their region operations.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiSet_8u_C1R(int32_t value, uint8_t* dst, int32_t dstStep, int32_t width, int32_t height);
    Status zubiCopy_32f_C1R(const float* src, int32_t srcStep, float* dst, int32_t dstStep, int32_t width, int32_t height);
    // Internal: the left shift clears its destination with it.
    Status zubiSet_32s_C1R(int32_t value, int32_t* dst, int32_t dstStep, int32_t width, int32_t height);
)

// Block routines (no checks; a count of 0 does nothing). Non-temporal runs end
// with a store fence.
namespace a6 {
void CopyRun(const uint8_t* src, uint8_t* dst, int64_t bytes, bool stream);
// Fills bytes with the 4-byte pattern of value, the pattern's first byte at dst.
void FillRun(uint32_t value, uint8_t* dst, int64_t bytes, bool stream);
}  // namespace a6
namespace w7 {
void CopyBlock(const uint8_t* src, uint8_t* dst, int64_t bytes, bool stream);
void FillRun(uint32_t value, uint8_t* dst, int64_t bytes, bool stream);
}  // namespace w7
namespace t7 {
void CopyBlock(const uint8_t* src, uint8_t* dst, int64_t bytes, bool stream);
void FillRun(uint32_t value, uint8_t* dst, int64_t bytes, bool stream);
}  // namespace t7
}  // namespace tuvik
