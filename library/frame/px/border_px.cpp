/*
 * Copies a region of 32-bit elements into a larger one at offset (top, left) and fills the margin
 * by replicating edge elements. Each source row is first written with its first element repeated
 * leftwards and its last repeated rightwards. Only then are the finished bottom and top rows
 * copied down and up, so the corners take the corner elements.
 */
#include <cstring>

#include "frame/border.h"
#include "frame/checks.h"

namespace tuvik::px {

Status zubiCopyReplicateBorder_32s_C1R(const int32_t* src, int32_t srcStep, int32_t srcWidth, int32_t srcHeight,
                                       int32_t* dst, int32_t dstStep, int32_t dstWidth, int32_t dstHeight,
                                       int32_t top, int32_t left) {
    if (Status s = checks::ReplicateBorder(src, srcStep, srcWidth, srcHeight, dst, dstStep, dstWidth, dstHeight, top, left))
        return s;
    const uint8_t* s0 = reinterpret_cast<const uint8_t*>(src);
    uint8_t* d0 = reinterpret_cast<uint8_t*>(dst);
    auto dstRow = [&](int32_t r) { return d0 + int64_t(r) * dstStep; };
    for (int32_t i = 0; i < srcHeight; ++i) {
        const uint8_t* s = s0 + int64_t(i) * srcStep;
        uint8_t* d = dstRow(top + i);
        // Columns in 64 bits: a row may pass 2 GiB.
        const uint8_t* last = s + 4 * (int64_t(srcWidth) - 1);
        // Example: srcWidth 3, left 2 and dstWidth 7 give columns 0-1 from s[0], 2-4 from the
        // source and 5-6 from s[2].
        for (int64_t c = 0; c < left; ++c) std::memcpy(d + 4 * c, s, 4);
        for (int64_t c = 0; c < srcWidth; ++c) std::memcpy(d + 4 * (left + c), s + 4 * c, 4);
        for (int64_t c = int64_t(left) + srcWidth; c < dstWidth; ++c) std::memcpy(d + 4 * c, last, 4);
    }
    auto copyRow = [&](int32_t from, int32_t to) {
        for (int64_t c = 0; c < dstWidth; ++c) std::memcpy(dstRow(to) + 4 * c, dstRow(from) + 4 * c, 4);
    };
    for (int32_t r = top + srcHeight; r < dstHeight; ++r) copyRow(top + srcHeight - 1, r);
    for (int32_t r = 0; r < top; ++r) copyRow(top, r);
    return StatusOk;
}

}  // namespace tuvik::px
