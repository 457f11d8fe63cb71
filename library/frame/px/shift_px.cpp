/*
 * Scalar shifts of the px build. Left and Right name the one-element operations that ShiftRows
 * applies to every element of each row, with s and d advancing by their own steps.
 */
#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"
#include "frame/shift.h"

namespace tuvik::px {
namespace {

#include "frame/scalar_shift.inc"

using Left = LeftOne;
using Right = RightOne;

// Columns count in 64 bits: a row may pass 2 GiB.
template <typename Op>
void ShiftRows(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width, int32_t height,
               uint32_t n) {
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* s = src + int64_t(r) * srcStep;
        uint8_t* d = dst + int64_t(r) * dstStep;
        for (int64_t c = 0; c < width; ++c) ShiftOne<Op>(s + 4 * c, d + 4 * c, n);
    }
}

}  // namespace

#include "frame/shift_ops.inc"

}  // namespace tuvik::px
