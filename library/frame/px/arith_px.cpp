#include <cstring>

#include "frame/arith.h"
#include "frame/checks.h"

namespace tuvik::px {

// Columns count in 64 bits: a row may pass 2 GiB.

Status zubiMulC_32f_C1IR(float value, float* srcDst, int32_t step, int32_t width, int32_t height) {
    if (Status s = checks::SizeBeforeStep(srcDst == nullptr, width, height, step, 1)) return s;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* p = reinterpret_cast<uint8_t*>(srcDst) + int64_t(r) * step;
        for (int64_t c = 0; c < width; ++c) {
            // One single-precision multiply, rounded once. An element that is NaN
            // keeps its own NaN, quieted, whichever operand order the compiler
            // picks: the vector builds' bits, and a loop it can still vectorise.
            uint32_t xb;
            std::memcpy(&xb, p + 4 * c, 4);
            float x;
            std::memcpy(&x, &xb, 4);
            const float product = x * value;
            uint32_t pb;
            std::memcpy(&pb, &product, 4);
            const uint32_t elementIsNaN = 0u - uint32_t((xb & 0x7FFFFFFFu) > 0x7F800000u);
            pb = (pb & ~elementIsNaN) | ((xb | 0x00400000u) & elementIsNaN);
            std::memcpy(p + 4 * c, &pb, 4);
        }
    }
    return StatusOk;
}

Status zubiComplement_32s_C1IR(int32_t* srcDst, int32_t step, int32_t width, int32_t height) {
    if (Status s = checks::StepBeforeSize(srcDst == nullptr, width, height, step, 1)) return s;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* p = reinterpret_cast<uint8_t*>(srcDst) + int64_t(r) * step;
        for (int64_t c = 0; c < width; ++c) {
            uint32_t x;
            std::memcpy(&x, p + 4 * c, 4);
            const uint32_t magnitude = (x & 0x80000000u) ? 0u - x : x;  // |-2^31| stays 0x80000000
            x = (x & 0x80000000u) | magnitude;
            std::memcpy(p + 4 * c, &x, 4);
        }
    }
    return StatusOk;
}

}  // namespace tuvik::px
