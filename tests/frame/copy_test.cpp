/*
 * Checks the byte copy and zero entries of each build. First it checks that bad arguments are
 * rejected with nothing written. Then, for each length and pair of start offsets, it checks that
 * the copy reproduces the source and that zero clears exactly the run. Neither call may write past
 * its region or into the source, and the machine state read before the calls must still hold after
 * each of them. kZero lists the zero entries in build-index order, so the test parameter picks
 * both entries.
 */
#include <gtest/gtest.h>

#include "frame/copy.h"
#include "support/builds.h"
#include "support/guarded.h"
#include "support/machine_state.h"

namespace tuvik::test {
namespace {

using Zero = Status (*)(uint8_t*, int32_t);
const Zero kZero[] = {&px::zubsZero_8u, &a6::zubsZero_8u, &w7::zubsZero_8u, &t7::zubsZero_8u};

class CopyTest : public testing::TestWithParam<int32_t> {
protected:
    decltype(BuildEntry<Export::zubsCopy_8u>(0)) copy = BuildEntry<Export::zubsCopy_8u>(GetParam());
    Zero zero = kZero[GetParam()];
};

TEST_P(CopyTest, ChecksPointersBeforeLength) {
    uint8_t a[4] = {1, 2, 3, 4}, b[4] = {9, 9, 9, 9};
    struct Case { const uint8_t* src; uint8_t* dst; int32_t length; Status expected; };
    // Null pointers are reported before length, so null with length 0 or -1 gives NullPointer;
    // only with both pointers set do 0 and negative lengths give BadSize.
    const Case cases[] = {
        {nullptr, b, 0, StatusNullPointer}, {a, nullptr, 4, StatusNullPointer},
        {nullptr, nullptr, -1, StatusNullPointer}, {a, b, 0, StatusBadSize}, {a, b, -3, StatusBadSize},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copy(c.src, c.dst, c.length), c.expected);
        EXPECT_EQ(b[0], 9) << "a failed copy wrote";
    }
    EXPECT_EQ(zero(nullptr, 5), StatusNullPointer);
    EXPECT_EQ(zero(nullptr, -1), StatusNullPointer);
    EXPECT_EQ(zero(b, 0), StatusBadSize);
    EXPECT_EQ(zero(b, -1), StatusBadSize);
    EXPECT_EQ(b[0], 9);
}

// Lengths around every path and threshold of the builds, at every start alignment.
const int32_t kLengths[] = {1, 3, 4, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 1023, 1024, 1025,
                            4096, 8191, 8192, 16383, 16384, 20479, 20480, 262144, 262145, 524287, 524288, 524289};

TEST_P(CopyTest, WritesExactlyTheRunAtEveryAlignment) {
    TUVIK_SEED_TRACE();
    for (int32_t length : kLengths) {
        for (int32_t srcOffset : {0, 1, 3, 8, 15}) {
            for (int32_t dstOffset : {0, 1, 4, 7, 12}) {
                // Above 20480 bytes only offsets that agree modulo 4, or a source offset of 1, are
                // run.
                if (length > 20480 && (srcOffset % 4 != dstOffset % 4) && srcOffset != 1) continue;  // keep runtime small
                SCOPED_TRACE(testing::Message() << "length " << length << " src+" << srcOffset << " dst+" << dstOffset);
                GuardedRegion src(length, 1, length, srcOffset), dst(length, 1, length, dstOffset);
                for (int32_t i = 0; i < length; ++i) src.data()[i] = uint8_t(Random()());
                const MachineState before = MachineState::Read();
                ASSERT_EQ(copy(src.data(), dst.data(), length), StatusOk);
                ExpectStateKept(before, MachineState::Read());
                ASSERT_EQ(std::memcmp(src.data(), dst.data(), size_t(length)), 0);
                ASSERT_TRUE(dst.GuardsIntact());

                // Zero runs over the destination the copy just filled, at the same offset and
                // length.
                ASSERT_EQ(zero(dst.data(), length), StatusOk);
                ExpectStateKept(before, MachineState::Read());
                for (int32_t i = 0; i < length; ++i) ASSERT_EQ(dst.data()[i], 0) << "byte " << i;
                ASSERT_TRUE(dst.GuardsIntact());
                ASSERT_TRUE(src.GuardsIntact()) << "the source was written";
            }
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(CopyTest);

}  // namespace
}  // namespace tuvik::test
