/*
 * Scalar region fill and copy for the px build. Each runs the pointer, size and step checks, then
 * walks height rows by the byte step and writes width elements per row through byte pointers.
 */
#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"

namespace tuvik::px {

// Rows are walked as bytes: element starts need not be aligned. Columns count
// in 64 bits, as a row may pass 2 GiB.

Status zubiSet_8u_C1R(int32_t value, uint8_t* dst, int32_t dstStep, int32_t width, int32_t height) {
    // Only dstStep is a real step here; the fixed 1 fills the check's second step slot.
    if (Status s = checks::SizeBeforeStep(dst == nullptr, width, height, dstStep, 1)) return s;
    // Only the low byte of value is used: 0x1FF and -1 both fill with 0xFF.
    const uint8_t v = uint8_t(value);
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* d = dst + int64_t(r) * dstStep;
        for (int32_t c = 0; c < width; ++c) d[c] = v;
    }
    return StatusOk;
}

Status zubiSet_32s_C1R(int32_t value, int32_t* dst, int32_t dstStep, int32_t width, int32_t height) {
    if (Status s = checks::SizeBeforeStep(dst == nullptr, width, height, dstStep, 1)) return s;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* d = reinterpret_cast<uint8_t*>(dst) + int64_t(r) * dstStep;
        // memcpy writes the 4 bytes of value whatever the alignment of the row start.
        for (int64_t c = 0; c < width; ++c) std::memcpy(d + 4 * c, &value, 4);
    }
    return StatusOk;
}

Status zubiCopy_32f_C1R(const float* src, int32_t srcStep, float* dst, int32_t dstStep, int32_t width, int32_t height) {
    if (Status s = checks::SizeBeforeStep(src == nullptr || dst == nullptr, width, height, srcStep, dstStep)) return s;
    // Words, never floats: every bit pattern arrives unchanged.
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* s = reinterpret_cast<const uint8_t*>(src) + int64_t(r) * srcStep;
        uint8_t* d = reinterpret_cast<uint8_t*>(dst) + int64_t(r) * dstStep;
        for (int64_t c = 0; c < width; ++c) {
            uint32_t w;
            std::memcpy(&w, s + 4 * c, 4);
            std::memcpy(d + 4 * c, &w, 4);
        }
    }
    return StatusOk;
}

}  // namespace tuvik::px
