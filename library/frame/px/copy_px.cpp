#include <cstring>

#include "frame/copy.h"

namespace tuvik::px {
namespace {

// Single bytes up to a 4-byte boundary of the destination, then 32-byte blocks
// of eight 32-bit moves, then the last 0 to 31 bytes singly.
template <typename Block, typename Byte>
void Run(uint8_t* dst, int32_t length, Block block, Byte byte) {
    int32_t i = 0;
    while (i < length && (reinterpret_cast<uintptr_t>(dst + i) & 3) != 0) byte(i++);
    for (; length - i >= 32; i += 32) block(i);
    while (i < length) byte(i++);
}

}  // namespace

Status zubsCopy_8u(const uint8_t* src, uint8_t* dst, int32_t length) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (length <= 0) return StatusBadSize;
    Run(
        dst, length,
        [=](int32_t i) { std::memcpy(dst + i, src + i, 32); },
        [=](int32_t i) { dst[i] = src[i]; });
    return StatusOk;
}

Status zubsZero_8u(uint8_t* dst, int32_t length) {
    if (dst == nullptr) return StatusNullPointer;
    if (length <= 0) return StatusBadSize;
    Run(
        dst, length,
        [=](int32_t i) {
            const uint32_t w[8] = {};
            std::memcpy(dst + i, w, sizeof w);
        },
        [=](int32_t i) { dst[i] = 0; });
    return StatusOk;
}

}  // namespace tuvik::px
