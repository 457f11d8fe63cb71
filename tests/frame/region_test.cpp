// Region set and copy: argument checks and the worked values.
#include <gtest/gtest.h>

#include "basic_ops.h"

namespace tuvik::test {
namespace {

// The parameter is a build index; each member binds that build's entry for one export, so every
// test in the fixture runs against the one build.
class RegionTest : public testing::TestWithParam<int32_t> {
protected:
    decltype(BuildEntry<Export::zubiSet_8u_C1R>(0)) set8u = BuildEntry<Export::zubiSet_8u_C1R>(GetParam());
    Set32s set32s = kSet32s[GetParam()];
    decltype(BuildEntry<Export::zubiCopy_32f_C1R>(0)) copy = BuildEntry<Export::zubiCopy_32f_C1R>(GetParam());
};

// Pointers first, then the size, then the steps; nothing written on failure.
TEST_P(RegionTest, ChecksSizeBeforeStep) {
    // The cases fix the order of checks: a null pointer wins even with a size of -1, and a bad
    // size wins over a bad step, as in {0, 0, 0, 4}, which gives StatusBadSize.
    struct Case { bool nullSrc, nullDst; int32_t srcStep, dstStep, width, height; Status expected; };
    const Case cases[] = {
        {false, true, 64, 64, 4, 4, StatusNullPointer},  {false, true, 64, 64, 0, 4, StatusNullPointer},
        {true, false, 64, 64, 4, 4, StatusNullPointer},  {true, true, 0, 0, -1, -1, StatusNullPointer},
        {false, false, 64, 64, 0, 4, StatusBadSize},     {false, false, 64, 64, 4, 0, StatusBadSize},
        {false, false, 64, 64, -3, 4, StatusBadSize},    {false, false, 0, 0, 0, 4, StatusBadSize},
        {false, false, 64, 0, 4, 4, StatusBadStep},      {false, false, 64, -64, 4, 4, StatusBadStep},
        {false, false, 0, 64, 4, 4, StatusBadStep},      {false, false, -1, 64, 4, 4, StatusBadStep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "steps " << c.srcStep << "/" << c.dstStep << " size " << c.width << "x" << c.height);
        GuardedRegion src(16, 4, 64), dst(16, 4, 64);
        uint8_t* d = c.nullDst ? nullptr : dst.data();
        const float* s = c.nullSrc ? nullptr : src.as<float>();
        EXPECT_EQ(Observed([&] { return copy(s, c.srcStep, reinterpret_cast<float*>(d), c.dstStep, c.width, c.height); }), c.expected);
        // Untouched checks that the 16 x 4 bytes of the destination still hold what GuardedRegion
        // put there, so a failing call must not have written.
        EXPECT_TRUE(Untouched(dst, 16, 4));
        // The sets take only a destination, so a case whose only fault is a null source or a bad
        // source step would succeed for them; such cases are skipped.
        if (c.nullSrc || (c.srcStep < 1 && c.dstStep >= 1)) continue;  // the sets have no source
        EXPECT_EQ(Observed([&] { return set8u(7, d, c.dstStep, c.width, c.height); }), c.expected);
        EXPECT_EQ(Observed([&] { return set32s(7, reinterpret_cast<int32_t*>(d), c.dstStep, c.width, c.height); }), c.expected);
        EXPECT_TRUE(Untouched(dst, 16, 4));
    }
}

TEST_P(RegionTest, SetBytesUsesTheLowEightBitsAndSkipsTheGaps) {
    // A step of 13 leaves three guarded bytes after each 10-byte row; a step of 10 makes the rows
    // adjacent.
    for (int32_t step : {13, 10}) {  // three bytes after each row, then contiguous rows
        GuardedRegion dst(10, 5, step, 3);
        // With 0x1FF only the low byte 0xFF may land in each byte.
        ASSERT_EQ(Observed([&] { return set8u(0x1FF, dst.data(), step, 10, 5); }), StatusOk);
        for (uint8_t b : RegionBytes(dst, 10, 5)) ASSERT_EQ(b, 0xFF);
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST_P(RegionTest, SetWordsPutsTheValueBytesInOrderAtAnyStart) {
    for (int32_t offset : {0, 1, 2, 3}) {
        // Offsets 0 to 3 move the start off word alignment, and a step of 89 bytes, which is not a
        // multiple of 4, gives each row a different alignment.
        GuardedRegion dst(4 * 21, 3, 4 * 21 + 5, offset);
        ASSERT_EQ(Observed([&] { return set32s(int32_t(0x89ABCDEF), dst.as<int32_t>(), dst.step(), 21, 3); }), StatusOk);
        for (int32_t r = 0; r < 3; ++r)
            for (int32_t c = 0; c < 21; ++c) ASSERT_EQ(Word(dst, r, c), 0x89ABCDEFu) << "offset " << offset << " element " << r << "," << c;
        EXPECT_TRUE(dst.GuardsIntact());
    }
}

TEST_P(RegionTest, CopyKeepsEveryBitPattern) {
    // The patterns include quiet and signalling NaNs, -0, a denormal, infinity and 1.0; a copy
    // through float arithmetic could change NaNs or denormals, so the check is bit for bit.
    const uint32_t words[] = {0x7F800001 /*signalling NaN*/, 0x7FC12345, 0xFFC00001, 0xFF800001, 0x80000000 /*-0*/,
                              0x00000001 /*denormal*/, 0x807FFFFF, 0x7F800000, 0x3F800000};
    const int32_t n = int32_t(std::size(words));
    // Steps 4n + 7 and 4n + 3 with offsets 1 and 2 put source and destination at different
    // alignments.
    GuardedRegion src(4 * n, 2, 4 * n + 7, 1), dst(4 * n, 2, 4 * n + 3, 2);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < n; ++c) SetWord(src, r, c, words[c]);
    ASSERT_EQ(Observed([&] { return copy(src.as<float>(), src.step(), dst.as<float>(), dst.step(), n, 2); }), StatusOk);
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t c = 0; c < n; ++c) EXPECT_EQ(Word(dst, r, c), words[c]);
    EXPECT_TRUE(dst.GuardsIntact());

    // A copy onto itself changes nothing.
    ASSERT_EQ(Observed([&] { return copy(src.as<float>(), src.step(), src.as<float>(), src.step(), n, 2); }), StatusOk);
    for (int32_t c = 0; c < n; ++c) EXPECT_EQ(Word(src, 1, c), words[c]);
    EXPECT_TRUE(src.GuardsIntact());
}

// A streaming copy whose source lies a few cache lines below the destination
// modulo 64 KiB takes the cached path; the bytes must not differ.
TEST_P(RegionTest, CopyWithTheSourceCloseBehindTheDestination) {
    TUVIK_SEED_TRACE();
    // kWidth is 9 MiB of floats (2359296); the distance of 196672 bytes is 64 modulo 65536.
    constexpr int32_t kWidth = (9 << 20) / 4, kDistance = 3 * 65536 + 64;  // a streaming size
    GuardedRegion buffer(kDistance + 4 * kWidth, 1, kDistance + 4 * kWidth);
    uint8_t* src = buffer.data();
    uint8_t* dst = src + kDistance;
    for (int32_t i = 0; i < 4 * kWidth; ++i) src[i] = uint8_t(Random()());
    ASSERT_EQ(Observed([&] { return copy(reinterpret_cast<float*>(src), 4 * kWidth, reinterpret_cast<float*>(dst), 4 * kWidth, kWidth, 1); }),
              StatusOk);
    // Every byte of the destination must equal the source after the copy.
    EXPECT_EQ(std::memcmp(src, dst, 4 * kWidth), 0);
    EXPECT_TRUE(buffer.GuardsIntact());
}

// Runs the fixture once for each build index.
TUVIK_INSTANTIATE_FOR_EVERY_BUILD(RegionTest);

}  // namespace
}  // namespace tuvik::test
