// AND with a constant: argument checks and every build against the element
// rule, in place and out of place, at every row alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "frame/operations.h"
#include "support/builds.h"
#include "support/guarded.h"
#include "support/machine_state.h"

namespace tuvik::test {
namespace {

using AndOutOfPlace = decltype(&px::zubiAndC_32s_C1R);
using AndInPlace = decltype(&px::zubiAndC_32s_C1IR);
// GetParam() indexes both tables, so entry b must be build b's function.
const AndOutOfPlace kAnd[] = {&px::zubiAndC_32s_C1R, &a6::zubiAndC_32s_C1R, &w7::zubiAndC_32s_C1R,
                              &t7::zubiAndC_32s_C1R};
const AndInPlace kAndInPlace[] = {&px::zubiAndC_32s_C1IR, &a6::zubiAndC_32s_C1IR, &w7::zubiAndC_32s_C1IR,
                                  &t7::zubiAndC_32s_C1IR};

class AndCTest : public testing::TestWithParam<int32_t> {};

// Uses memcpy because row starts and steps need not be multiples of 4, and a direct 32-bit load
// from them could be misaligned.
uint32_t WordAt(GuardedRegion& g, int32_t r, int32_t c) {
    uint32_t w;
    std::memcpy(&w, g.row(r) + 4 * c, 4);
    return w;
}

// Pointers, then steps, then the size; nothing written on failure.
TEST_P(AndCTest, Checks) {
    // The third case has a zero step and a zero width and expects StatusBadStep, which shows that
    // steps are checked before the size.
    struct Case { bool nullSrc, nullDst; int32_t srcStep, dstStep, width, height; Status expected; };
    const Case cases[] = {
        {true, false, 64, 64, 4, 4, StatusNullPointer}, {false, true, 64, 64, 4, 4, StatusNullPointer},
        {false, false, 0, 64, 0, 4, StatusBadStep},     {false, false, 64, -4, 4, 4, StatusBadStep},
        {false, false, 64, 64, 0, 4, StatusBadSize},    {false, false, 64, 64, 4, 0, StatusBadSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "steps " << c.srcStep << "/" << c.dstStep << " size " << c.width << "x" << c.height);
        GuardedRegion src(16, 4, 64), dst(16, 4, 64);
        int32_t* d = c.nullDst ? nullptr : dst.as<int32_t>();
        EXPECT_EQ(kAnd[GetParam()](c.nullSrc ? nullptr : src.as<int32_t>(), c.srcStep, 0, d, c.dstStep, c.width, c.height),
                  c.expected);
        // The in-place form takes one pointer and one step, so only cases that set both alike are
        // repeated here. These are the zero-width and zero-height cases.
        if (c.nullSrc == c.nullDst && c.srcStep == c.dstStep) {
            EXPECT_EQ(kAndInPlace[GetParam()](0, d, c.dstStep, c.width, c.height), c.expected);
        }
        // A failed call must not write any byte of dst. Each byte must still hold kCanary, and the
        // guards around it must be unchanged.
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(dst.row(r)[x], kCanary);
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST_P(AndCTest, EveryElementEveryAlignment) {
    TUVIK_SEED_TRACE();
    std::mt19937& rng = Random();
    const uint32_t values[] = {0xFFFFFFF8u, 0xFFFFFFFFu, 0u, 0x80000000u, 0x5A5A5A5Au};
    for (uint32_t value : values) {
        // Tests widths 1 to 20, then 27 and 34, since the step grows to 7 once width reaches 20.
        for (int32_t width = 1; width <= 40; width += width < 20 ? 1 : 7) {
            for (int32_t offset = 0; offset < 16; ++offset) {
                for (bool inPlace : {true, false}) {
                    SCOPED_TRACE(testing::Message() << "value 0x" << std::hex << value << std::dec << " width " << width
                                                    << " offset " << offset << (inPlace ? " in place" : ""));
                    const int32_t height = 3;
                    // The steps add 0 to 16 bytes, then 1 for src and 3 for dst, so later rows
                    // start at other byte alignments. src's last argument differs from dst's
                    // unless offset is a multiple of 4.
                    GuardedRegion src(4 * width, height, 4 * width + 4 * int32_t(rng() % 5) + 1, (offset * 5) % 16);
                    GuardedRegion dst(4 * width, height, 4 * width + 4 * int32_t(rng() % 5) + 3, offset);
                    GuardedRegion& in = inPlace ? dst : src;
                    std::vector<uint32_t> before;
                    for (int32_t r = 0; r < height; ++r) {
                        for (int32_t c = 0; c < width; ++c) {
                            // Fixed words test the sign bit and the low bits. With value
                            // 0xFFFFFFF8, 0x8000000F gives 0x80000008 and 7 gives 0.
                            uint32_t w = r == 0 && c == 0 ? 0x8000000Fu : c == 1 ? 7u : uint32_t(rng());
                            std::memcpy(in.row(r) + 4 * c, &w, 4);
                            before.push_back(w);
                        }
                    }
                    const MachineState state = MachineState::Read();
                    // Each value is passed as int32_t, so 0x80000000 arrives as INT32_MIN and the
                    // result must still equal the unsigned bitwise AND.
                    const Status s = inPlace ? kAndInPlace[GetParam()](int32_t(value), dst.as<int32_t>(), dst.step(), width, height)
                                             : kAnd[GetParam()](src.as<int32_t>(), src.step(), int32_t(value),
                                                                dst.as<int32_t>(), dst.step(), width, height);
                    // The machine state read before the call must be the same after it.
                    ExpectStateKept(state, MachineState::Read());
                    ASSERT_EQ(s, StatusOk);
                    for (int32_t r = 0; r < height; ++r)
                        for (int32_t c = 0; c < width; ++c)
                            ASSERT_EQ(WordAt(dst, r, c), before[size_t(r * width + c)] & value) << "row " << r << " column " << c;
                    ASSERT_TRUE(dst.GuardsIntact());
                    // Out of place, the source words must be left as they were written.
                    if (!inPlace) {
                        for (int32_t r = 0; r < height; ++r)
                            for (int32_t c = 0; c < width; ++c) ASSERT_EQ(WordAt(src, r, c), before[size_t(r * width + c)]);
                    }
                }
            }
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(AndCTest);

}  // namespace
}  // namespace tuvik::test
