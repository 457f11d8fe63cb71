// Reversible 5/3 wavelet passes of one decomposition level, by rows and by
// columns. The caller lays out the border samples; the passes only lift.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiWTFwdRow_B53_JPEG2K_32s_C1R(const int32_t* src, int32_t srcStep, int32_t* dstLow, int32_t lowStep,
                                           int32_t* dstHigh, int32_t highStep, int32_t width, int32_t height,
                                           WaveletPhase phase);
    Status zubiWTFwdCol_B53_JPEG2K_32s_C1R(const int32_t* src, int32_t srcStep, int32_t* dstLow, int32_t lowStep,
                                           int32_t* dstHigh, int32_t highStep, int32_t width, int32_t height,
                                           WaveletPhase phase);
    Status zubiWTInvRow_B53_JPEG2K_32s_C1R(const int32_t* srcLow, int32_t lowStep, const int32_t* srcHigh,
                                           int32_t highStep, int32_t width, int32_t height, int32_t* dst,
                                           int32_t dstStep, WaveletPhase phase);
    Status zubiWTInvCol_B53_JPEG2K_32s_C1R(const int32_t* srcLow, int32_t lowStep, const int32_t* srcHigh,
                                           int32_t highStep, int32_t width, int32_t height, int32_t* dst,
                                           int32_t dstStep, WaveletPhase phase);
)
}  // namespace tuvik
