// Shifts by a constant: argument checks, counts at and beyond the word size,
// and the delegation of counts 0 and above 31.
#include <gtest/gtest.h>

#include "basic_ops.h"

namespace tuvik::test {
namespace {

// The parameter is a build index; the fixture binds that build's in-place exports and its
// out-of-place entries from kLShift and kRShift.
class ShiftTest : public testing::TestWithParam<int32_t> {
protected:
    decltype(BuildEntry<Export::zubiLShiftC_32s_C1IR>(0)) leftInPlace = BuildEntry<Export::zubiLShiftC_32s_C1IR>(GetParam());
    decltype(BuildEntry<Export::zubiRShiftC_32s_C1IR>(0)) rightInPlace = BuildEntry<Export::zubiRShiftC_32s_C1IR>(GetParam());
    ShiftOutOfPlace left = kLShift[GetParam()];
    ShiftOutOfPlace right = kRShift[GetParam()];
};

// Pointers first, then the steps, then the size.
TEST_P(ShiftTest, ChecksStepBeforeSize) {
    struct Case { bool nullSrc, nullDst; int32_t srcStep, dstStep, width, height; Status expected; };
    // A null pointer wins even with steps and size of 0, and a bad step wins over a bad size, as
    // in {0, 64, 0, 4}, which gives StatusBadStep although the width is 0.
    const Case cases[] = {
        {true, false, 64, 64, 4, 4, StatusNullPointer},  {false, true, 64, 64, 4, 4, StatusNullPointer},
        {true, true, 0, 0, 0, 0, StatusNullPointer},
        {false, false, 0, 64, 0, 4, StatusBadStep},      {false, false, 64, 0, 0, 0, StatusBadStep},
        {false, false, -64, 64, 4, 4, StatusBadStep},
        {false, false, 64, 64, 0, 4, StatusBadSize},     {false, false, 64, 64, 4, -2, StatusBadSize},
    };
    // Counts of 0, 32 and above, and negative counts take other paths than 1 to 31, and each must
    // check its arguments the same way.
    for (int32_t count : {0, 1, 31, 32, -1}) {  // every path checks first
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "count " << count << " steps " << c.srcStep << "/" << c.dstStep
                                            << " size " << c.width << "x" << c.height);
            GuardedRegion src(16, 4, 64), dst(16, 4, 64);
            const int32_t* s = c.nullSrc ? nullptr : src.as<int32_t>();
            int32_t* d = c.nullDst ? nullptr : dst.as<int32_t>();
            EXPECT_EQ(Observed([&] { return left(s, c.srcStep, count, d, c.dstStep, c.width, c.height); }), c.expected);
            EXPECT_EQ(Observed([&] { return right(s, c.srcStep, count, d, c.dstStep, c.width, c.height); }), c.expected);
            EXPECT_TRUE(Untouched(dst, 16, 4));
            // The in-place form takes one pointer and one step, so only cases where both pointers
            // agree on being null and the steps are equal can be run in place.
            if (c.nullSrc != c.nullDst || c.srcStep != c.dstStep) continue;  // not expressible in place
            EXPECT_EQ(Observed([&] { return leftInPlace(count, d, c.dstStep, c.width, c.height); }), c.expected);
            EXPECT_EQ(Observed([&] { return rightInPlace(count, d, c.dstStep, c.width, c.height); }), c.expected);
            EXPECT_TRUE(Untouched(dst, 16, 4));
        }
    }
}

TEST_P(ShiftTest, WorkedValues) {
    struct Case { bool toLeft; int32_t count; uint32_t x, expected; };
    // A left count of 32 or more, or a negative one, gives 0; right shifts keep the sign, so
    // counts of 32 or more, or negative counts, give 0xFFFFFFFF for a negative word and 0 for
    // others, and 4 of 0x80000000 gives 0xF8000000.
    const Case cases[] = {
        {true, 1, 0x40000000, 0x80000000}, {true, 1, 0xFFFFFFFF, 0xFFFFFFFE}, {true, 31, 1, 0x80000000},
        {true, 31, 2, 0}, {true, 32, 0x1234, 0}, {true, 1000, 0xFFFFFFFF, 0}, {true, -1, 7, 0}, {true, 0, 0x80000001, 0x80000001},
        {false, 1, 0xFFFFFFFD, 0xFFFFFFFE}, {false, 1, 3, 1}, {false, 31, 0xFFFFFFFF, 0xFFFFFFFF}, {false, 31, 0x7FFFFFFF, 0},
        {false, 32, 0x80000000, 0xFFFFFFFF}, {false, 32, 0, 0}, {false, -5, 0xFFFFFFFE, 0xFFFFFFFF}, {false, -5, 0x7FFFFFFF, 0},
        {false, 0, 0x80000001, 0x80000001}, {false, 4, 0x80000000, 0xF8000000},
    };
    for (const Case& c : cases) {
        for (int32_t width : {1, 23}) {  // element and vector paths
            // Byte offsets and a step of 4 x width + 6, which is not a multiple of 4, misalign the
            // rows.
            for (int32_t offset : {0, 1, 4, 8, 12}) {
                SCOPED_TRACE(testing::Message() << (c.toLeft ? "left " : "right ") << c.count << " of 0x" << std::hex << c.x
                                                << std::dec << " width " << width << " offset " << offset);
                GuardedRegion g(4 * width, 2, 4 * width + 6, offset);
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t col = 0; col < width; ++col) SetWord(g, r, col, c.x);
                const auto shift = c.toLeft ? leftInPlace : rightInPlace;
                // Both rows are shifted, so row stepping and the guard bytes between rows are
                // exercised.
                ASSERT_EQ(Observed([&] { return shift(c.count, g.as<int32_t>(), g.step(), width, 2); }), StatusOk);
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t col = 0; col < width; ++col) ASSERT_EQ(Word(g, r, col), c.expected);
                ASSERT_TRUE(g.GuardsIntact());
            }
        }
    }
}

// Out of place, a count of 0 copies and a left count above 31 clears without
// reading the source.
TEST_P(ShiftTest, DelegatedCountsOutOfPlace) {
    // Only the left shift is checked here; 0 must copy, and 32, 1000 and -1 must clear the
    // destination.
    for (int32_t count : {0, 32, 1000, -1}) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        GuardedRegion src(4 * 19, 3, 4 * 19 + 3, 2), dst(4 * 19, 3, 4 * 19 + 9, 5);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 19; ++c) SetWord(src, r, c, 0x80000000u + uint32_t(r * 19 + c));
        ASSERT_EQ(Observed([&] { return left(src.as<int32_t>(), src.step(), count, dst.as<int32_t>(), dst.step(), 19, 3); }), StatusOk);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 19; ++c) ASSERT_EQ(Word(dst, r, c), count == 0 ? Word(src, r, c) : 0u);
        EXPECT_TRUE(dst.GuardsIntact());
        // Intact source guards show that no path writes to its source.
        EXPECT_TRUE(src.GuardsIntact());
    }
}

// Runs the fixture once for each build index.
TUVIK_INSTANTIATE_FOR_EVERY_BUILD(ShiftTest);

}  // namespace
}  // namespace tuvik::test
