// Resizing of images: the two exported operations on 32-bit float images, the
// centre geometry, the resampling engine and the supersampling driver. Each
// build has its own copy of all of them, calling its own row roles.
#pragma once

#include <cstdint>

#include "frame/builds.h"
#include "resize/resize_passes.h"

namespace tuvik {

namespace resize {
enum DataType : int32_t { kData8u = 0, kData16u = 1, kData32f = 2 };
}  // namespace resize

TUVIK_IN_EVERY_BUILD(
    Status zubiResize_32f_C3R(const float* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                              int32_t regionX, int32_t regionY, int32_t regionWidth, int32_t regionHeight, float* dst,
                              int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor,
                              InterpolationMode interpolation);
    Status zubiResizeCenter_32f_C1R(const float* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep,
                                    int32_t regionX, int32_t regionY, int32_t regionWidth, int32_t regionHeight,
                                    float* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight, double xFactor,
                                    double yFactor, double xCenter, double yCenter, InterpolationMode interpolation);

    // dstRect: left, top, right, bottom (exclusive); mappedRegion: x, y, width, height.
    Status ResizeCenterGeometry(int32_t srcWidth, int32_t srcHeight, int32_t regionX, int32_t regionY,
                                int32_t regionWidth, int32_t regionHeight, int32_t dstWidth, int32_t dstHeight,
                                double xFactor, double yFactor, double xCenter, double yCenter, int32_t* dstRect,
                                int32_t* mappedRegion, double* xShift, double* yShift);

    // src and dst are arrays of plane pointers when planar is non-zero.
    Status ResizeGeneral(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t regionX,
                         int32_t regionY, int32_t regionWidth, int32_t regionHeight, void* dst, int32_t dstStep,
                         int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor, double xShift,
                         double yShift, int32_t pixelStride, int32_t channels, int32_t dataType, int32_t planar,
                         InterpolationMode interpolation, int32_t factorsAreScales);
    Status ResizeSuper(const void* src, int32_t srcWidth, int32_t srcHeight, int32_t srcStep, int32_t regionX,
                       int32_t regionY, int32_t regionWidth, int32_t regionHeight, void* dst, int32_t dstStep,
                       int32_t dstWidth, int32_t dstHeight, double xFactor, double yFactor, int32_t pixelStride,
                       int32_t channels, int32_t dataType, int32_t planar, int32_t factorsAreScales);
)

}  // namespace tuvik
