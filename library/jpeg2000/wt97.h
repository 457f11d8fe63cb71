// Irreversible 9/7 wavelet passes of one decomposition level, by rows and by
// columns, on single-precision floats. The caller lays out the border
// samples; the passes only lift.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiWTFwdRow_D97_JPEG2K_32f_C1R(const float* src, int32_t srcStep, float* dstLow, int32_t lowStep,
                                           float* dstHigh, int32_t highStep, int32_t width, int32_t height,
                                           WaveletPhase phase);
    Status zubiWTFwdCol_D97_JPEG2K_32f_C1R(const float* src, int32_t srcStep, float* dstLow, int32_t lowStep,
                                           float* dstHigh, int32_t highStep, int32_t width, int32_t height,
                                           WaveletPhase phase);
    Status zubiWTInvRow_D97_JPEG2K_32f_C1R(const float* srcLow, int32_t lowStep, const float* srcHigh,
                                           int32_t highStep, int32_t width, int32_t height, float* dst,
                                           int32_t dstStep, WaveletPhase phase);
    Status zubiWTInvCol_D97_JPEG2K_32f_C1R(const float* srcLow, int32_t lowStep, const float* srcHigh,
                                           int32_t highStep, int32_t width, int32_t height, float* dst,
                                           int32_t dstStep, WaveletPhase phase);
)
}  // namespace tuvik
