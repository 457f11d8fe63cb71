/*
 * Tests the shared aligned allocator behind zubsMalloc_8u, AllocAligned16, AllocAligned32 and
 * zubiMalloc_8u_C1. Each returned block is passed to ExpectAlignedBlock and then freed. The tests
 * check that blocks are 32-byte aligned, that the raw allocator pointer is stored just below each
 * block, and that non-positive or overflowing sizes give null. They also check that every build's
 * dispatch row for the four allocator exports holds the same function.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "frame/memory.h"
#include "support/builds.h"

namespace tuvik::test {
namespace {

using namespace tuvik::shared;

// The allocator's own pointer sits whole in the 8 bytes below the block.
void ExpectAlignedBlock(void* block, size_t usable) {
    ASSERT_NE(block, nullptr);
    const uintptr_t a = reinterpret_cast<uintptr_t>(block);
    EXPECT_EQ(a % 32, 0u);
    uintptr_t raw;
    // memcpy reads the stored pointer without an unaligned load.
    std::memcpy(&raw, static_cast<uint8_t*>(block) - 8, 8);
    // At least 8 bytes are needed to hold the pointer, and at most 31 more to reach a 32-byte
    // boundary; for example raw 0x1010 needs space up to 0x1018, and the next aligned address is
    // 0x1020, 16 bytes above raw.
    EXPECT_GE(a - raw, 8u);
    EXPECT_LE(a - raw, 39u);
    std::memset(block, 0x5A, usable);  // the sanitizer checks that it is all ours
}

// Each build from index 1 on is compared with the kPx entry, so any build with its own allocator
// or free fails.
TEST(Memory, EveryBuildSharesOneAllocator) {
    for (Export e : {Export::zubsMalloc_8u, Export::zubsFree, Export::zubiMalloc_8u_C1, Export::zubiFree}) {
        const DispatchEntry& row = kDispatchTable[DispatchIndex(e)];
        for (int b = 1; b < kBuildCount; ++b) EXPECT_EQ(row.build[b], row.build[kPx]);
    }
}

TEST(Memory, ByteBlocks) {
    // Zero, a negative value and INT32_MIN must all give null rather than a block.
    EXPECT_EQ(zubsMalloc_8u(0), nullptr);
    EXPECT_EQ(zubsMalloc_8u(-5), nullptr);
    EXPECT_EQ(zubsMalloc_8u(INT32_MIN), nullptr);
    // Lengths just below, at and above 32 cover sizes that are not a multiple of the alignment.
    for (int32_t length : {1, 31, 32, 33, 4096}) {
        uint8_t* p = zubsMalloc_8u(length);
        ExpectAlignedBlock(p, size_t(length));
        zubsFree(p);
    }
    // Freeing null must return without effect.
    zubsFree(nullptr);
}

TEST(Memory, ElementBlocksNeverSmallerThanAsked) {
    // The test treats AllocAligned32's count as 4-byte elements (3 give 12 usable bytes) and
    // AllocAligned16's as 2-byte elements (5 give 10); both blocks are released with zubsFree.
    EXPECT_EQ(AllocAligned16(0), nullptr);
    EXPECT_EQ(AllocAligned32(-1), nullptr);
    void* a = AllocAligned32(3);
    ExpectAlignedBlock(a, 12);
    zubsFree(a);
    void* b = AllocAligned16(5);
    ExpectAlignedBlock(b, 10);
    zubsFree(b);
}

TEST(Memory, ImagesWriteTheirStepFirst) {
    struct Case {
        int32_t width, height, step;
        bool allocated;
    };
    // The step is the width rounded up to a multiple of 32: 33 gives 64 and 100 gives 128;
    // INT32_MAX - 100 = 2147483547 rounds to 2147483552, which times 2 exceeds 32 bits, and 65536
    // x 65536 = 2^32.
    const Case cases[] = {
        {1, 1, 32, true},   {32, 2, 32, true},        {33, 2, 64, true},   {100, 3, 128, true},
        {0, 10, 0, false},  {10, 0, 0, false},        {-4, 5, 0, false},
        // The step fits but step x height does not fit in 32 bits: step written, no block.
        {INT32_MAX - 100, 2, 2147483552, false},
        {65536, 65536, 65536, false},
        // The step itself overflows: 0.
        {INT32_MAX, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Starting at -1 shows whether the call wrote the step, which every case expects,
        // including those that write 0.
        int32_t step = -1;
        uint8_t* p = zubiMalloc_8u_C1(c.width, c.height, &step);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(p != nullptr, c.allocated);
        if (p) ExpectAlignedBlock(p, size_t(step) * size_t(c.height));
        zubiFree(p);
    }
    // Without a place to write the step there is no block.
    EXPECT_EQ(zubiMalloc_8u_C1(10, 10, nullptr), nullptr);
}

}  // namespace
}  // namespace tuvik::test
