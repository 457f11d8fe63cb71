// Multiply by a constant and complement: argument checks and worked values.
#include <gtest/gtest.h>

#include <bit>

#include "basic_ops.h"

namespace tuvik::test {
namespace {

class ArithTest : public testing::TestWithParam<int32_t> {
protected:
    decltype(BuildEntry<Export::zubiMulC_32f_C1IR>(0)) mul = BuildEntry<Export::zubiMulC_32f_C1IR>(GetParam());
    decltype(BuildEntry<Export::zubiComplement_32s_C1IR>(0)) complement = BuildEntry<Export::zubiComplement_32s_C1IR>(GetParam());

    // Runs op on one row of words at `offset` and returns the words after it.
    template <typename Op>
    std::vector<uint32_t> OnRow(const std::vector<uint32_t>& words, int32_t offset, Op op) {
        const int32_t n = int32_t(words.size());
        GuardedRegion g(4 * n, 1, 4 * n, offset);
        for (int32_t c = 0; c < n; ++c) SetWord(g, 0, c, words[c]);
        EXPECT_EQ(Observed([&] { return op(g.as<int32_t>(), 4 * n, n); }), StatusOk);
        EXPECT_TRUE(g.GuardsIntact());
        std::vector<uint32_t> out(size_t(n), 0);
        for (int32_t c = 0; c < n; ++c) out[c] = Word(g, 0, c);
        return out;
    }
};

// The multiply tests the size before the step, the complement the step first.
TEST_P(ArithTest, ChecksArgumentsInTheirOwnOrder) {
    struct Case { bool null; int32_t step, width, height; Status mul, complement; };
    const Case cases[] = {
        {true, 0, 0, 0, StatusNullPointer, StatusNullPointer},  {true, 64, 4, 4, StatusNullPointer, StatusNullPointer},
        {false, 0, 0, 4, StatusBadSize, StatusBadStep},         {false, -4, 4, -1, StatusBadSize, StatusBadStep},
        {false, 64, 0, 4, StatusBadSize, StatusBadSize},        {false, 64, 4, 0, StatusBadSize, StatusBadSize},
        {false, 0, 4, 4, StatusBadStep, StatusBadStep},         {false, -64, 4, 4, StatusBadStep, StatusBadStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " size " << c.width << "x" << c.height);
        GuardedRegion g(16, 4, 64);
        std::memset(g.data(), kCanary, 16);
        float* p = c.null ? nullptr : g.as<float>();
        EXPECT_EQ(Observed([&] { return mul(2.0f, p, c.step, c.width, c.height); }), c.mul);
        EXPECT_EQ(Observed([&] { return complement(reinterpret_cast<int32_t*>(p), c.step, c.width, c.height); }), c.complement);
        EXPECT_TRUE(Untouched(g, 16, 4));
    }
}

TEST_P(ArithTest, ComplementConvertsBothWays) {
    struct Case { uint32_t before, after; };
    const Case cases[] = {
        {5, 5}, {0xFFFFFFFB, 0x80000005}, {0x80000005, 0xFFFFFFFB}, {0, 0}, {0x80000000, 0x80000000},
        {0x80000001, 0xFFFFFFFF}, {0xFFFFFFFF, 0x80000001}, {0x7FFFFFFF, 0x7FFFFFFF}, {0xFFFFFFFE, 0x80000002},
        {0x80000002, 0xFFFFFFFE}, {0x00012345, 0x00012345}, {0x80012345, 0xFFFEDCBB},
    };
    // Rows of one and of many words at every start alignment, so each path meets every case.
    for (int32_t offset = 0; offset < 16; ++offset) {
        for (int32_t repeat : {1, 3}) {
            std::vector<uint32_t> words, expected;
            for (int k = 0; k < repeat; ++k)
                for (const Case& c : cases) { words.push_back(c.before); expected.push_back(c.after); }
            auto call = [&](int32_t* p, int32_t step, int32_t n) { return complement(p, step, n, 1); };
            const std::vector<uint32_t> once = OnRow(words, offset, call);
            EXPECT_EQ(once, expected) << "offset " << offset;
            EXPECT_EQ(OnRow(once, offset, call), words) << "applied twice, offset " << offset;
        }
    }
}

TEST_P(ArithTest, MultiplyRoundsOnceToSinglePrecision) {
    struct Case { uint32_t x; float value; uint32_t product; };
    const Case cases[] = {
        {0x00000001, 0.5f, 0x00000000},   // smallest denormal halved: a tie, rounded to even +0
        {0x00000003, 0.5f, 0x00000002},   // 1.5 ulp: tie to even
        {0x00000000, -2.0f, 0x80000000},  // +0 by -2 is -0
        {0x3F800000, 1.0f, 0x3F800000},  {0x807FFFFF, 1.0f, 0x807FFFFF}, {0xFF7FFFFF, 1.0f, 0xFF7FFFFF},
        {0x3FC00000, 3.0f, 0x40900000},  // 1.5 * 3 = 4.5
        {0x3F800001, 0x1.000002p0f, 0x3F800002},  // (1 + 2^-23)^2 = 1 + 2^-22 + 2^-46: the 2^-46 is rounded away
        {0x7F000000, 4.0f, 0x7F800000},  // overflow to infinity
        {0x7F800000, 0.0f, 0xFFC00000},  // inf * 0: the default NaN
        {0x7FC12345, 2.0f, 0x7FC12345},  {0x3F800000, std::bit_cast<float>(0xFFC00005u), 0xFFC00005},
        {0x7F800001, std::bit_cast<float>(0x7FC00002u), 0x7FC00001},  // two NaNs: the element's, quieted
    };
    std::vector<uint32_t> words, expected;
    for (const Case& c : cases) {
        for (int32_t n : {1, 14}) {  // the element path and the vector path
            words.assign(size_t(n), c.x);
            expected.assign(size_t(n), c.product);
            for (int32_t offset : {0, 2, 4, 8}) {
                auto call = [&](int32_t* p, int32_t step, int32_t w) { return mul(c.value, reinterpret_cast<float*>(p), step, w, 1); };
                EXPECT_EQ(OnRow(words, offset, call), expected) << std::hex << "x 0x" << c.x << " by " << c.value << " offset " << offset;
            }
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(ArithTest);

}  // namespace
}  // namespace tuvik::test
