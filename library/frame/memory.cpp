/*
 * Hands out 32-byte-aligned blocks from malloc for every build. AllocBytes over-allocates by
 * kExtra, rounds up, and stores malloc's own pointer just below the block; zubsFree reads that
 * pointer back to release it. The typed wrappers reject counts of zero or less and widen to 64
 * bits before multiplying, so a count near INT32_MAX cannot overflow.
 */
#include "frame/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tuvik::shared {
namespace {

// The allocator's own pointer is kept whole in the 8 bytes below the block,
// so the block starts 8 to 39 bytes above it.
constexpr uint64_t kAlign = 32;
constexpr uint64_t kExtra = kAlign + sizeof(void*);

void* AllocBytes(uint64_t bytes) {
    // The upper bound keeps bytes + kExtra from wrapping.
    if (bytes == 0 || bytes > UINT64_MAX - kExtra) return nullptr;
    void* raw = std::malloc(bytes + kExtra);
    if (raw == nullptr) return nullptr;
    // Example: raw at 0x1008 plus 39 is 0x102F, which rounds down to 0x1020. That is 24 bytes
    // above raw, with the pointer stored at 0x1018.
    uintptr_t block = (reinterpret_cast<uintptr_t>(raw) + kExtra - 1) & ~uintptr_t(kAlign - 1);
    std::memcpy(reinterpret_cast<void*>(block - sizeof(void*)), &raw, sizeof raw);
    return reinterpret_cast<void*>(block);
}

}  // namespace

uint8_t* zubsMalloc_8u(int32_t length) {
    if (length <= 0) return nullptr;
    return static_cast<uint8_t*>(AllocBytes(uint64_t(length)));
}

void* AllocAligned32(int32_t count) {
    if (count <= 0) return nullptr;
    return AllocBytes(4 * uint64_t(count));
}

void* AllocAligned16(int32_t count) {
    if (count <= 0) return nullptr;
    return AllocBytes(2 * uint64_t(count));
}

void zubsFree(void* block) {
    if (block == nullptr) return;
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - sizeof(void*), sizeof raw);
    std::free(raw);
}

void zubiFree(void* image) { zubsFree(image); }

uint8_t* zubiMalloc_8u_C1(int32_t width, int32_t height, int32_t* step) {
    if (step == nullptr) return nullptr;
    if (width <= 0 || height <= 0) {
        *step = 0;
        return nullptr;
    }
    // Rows are padded to a multiple of 32 bytes: width 100 gives step 128.
    const int64_t rowStep = (int64_t(width) + 31) & ~int64_t(31);
    if (rowStep > INT32_MAX) {
        *step = 0;
        return nullptr;
    }
    *step = int32_t(rowStep);
    const int64_t bytes = rowStep * height;
    if (bytes > INT32_MAX) return nullptr;
    return zubsMalloc_8u(int32_t(bytes));
}

}  // namespace tuvik::shared
