// Copy with replicated border: argument checks, the worked example, and every
// build against px and the clamp rule on random geometries.
#include <gtest/gtest.h>

#include <algorithm>

#include "basic_ops.h"

namespace tuvik::test {
namespace {

// One test layout: srcPad and dstPad are bytes added to a row's bytes to form the step and may be
// negative; srcOffset and dstOffset are passed to GuardedRegion as the row start offset.
struct Geometry {
    int32_t srcWidth, srcHeight, top, left, right, bottom;
    int32_t srcPad, dstPad, srcOffset, dstOffset;
    int32_t dstWidth() const { return left + srcWidth + right; }
    int32_t dstHeight() const { return top + srcHeight + bottom; }
};

class BorderTest : public testing::TestWithParam<int32_t> {
protected:
    // Entry of the build the test is instantiated for, used by the fixed-layout tests.
    decltype(BuildEntry<Export::zubiCopyReplicateBorder_32s_C1R>(0)) border =
        BuildEntry<Export::zubiCopyReplicateBorder_32s_C1R>(GetParam());

    // Runs build b on a random source; returns the destination words, row by row.
    static std::vector<uint32_t> Run(int32_t b, const Geometry& g, uint32_t seed, std::vector<uint32_t>* source = nullptr) {
        // One seed always fills the same source, so runs of two builds with one seed can be
        // compared word for word.
        std::mt19937 rng(seed);
        const int32_t dw = g.dstWidth(), dh = g.dstHeight();
        GuardedRegion src(4 * g.srcWidth, g.srcHeight, 4 * g.srcWidth + g.srcPad, g.srcOffset);
        GuardedRegion dst(4 * dw, dh, 4 * dw + g.dstPad, g.dstOffset);
        FillRandom(src, 4 * g.srcWidth, g.srcHeight, rng);
        const std::vector<uint8_t> before = RegionBytes(src, 4 * g.srcWidth, g.srcHeight);
        const auto fn = BuildEntry<Export::zubiCopyReplicateBorder_32s_C1R>(b);
        EXPECT_EQ(Observed([&] {
                      return fn(src.as<int32_t>(), src.step(), g.srcWidth, g.srcHeight, dst.as<int32_t>(), dst.step(), dw, dh,
                                g.top, g.left);
                  }),
                  StatusOk);
        // The guards catch writes past either region, and the byte compare that follows catches
        // any write into the source.
        EXPECT_TRUE(dst.GuardsIntact()) << "wrote outside the destination";
        EXPECT_TRUE(src.GuardsIntact());
        EXPECT_EQ(RegionBytes(src, 4 * g.srcWidth, g.srcHeight), before) << "wrote the source";
        // The source is returned as words in row order, so the clamp rule can be checked against
        // it.
        if (source) {
            source->clear();
            for (int32_t r = 0; r < g.srcHeight; ++r)
                for (int32_t c = 0; c < g.srcWidth; ++c) source->push_back(Word(src, r, c));
        }
        std::vector<uint32_t> out;
        for (int32_t r = 0; r < dh; ++r)
            for (int32_t c = 0; c < dw; ++c) out.push_back(Word(dst, r, c));
        return out;
    }
};

TEST_P(BorderTest, ChecksArgumentsInOrder) {
    // src, srcStep, srcWidth, srcHeight, dst, dstStep, dstWidth, dstHeight, top, left
    struct Case { bool nullSrc, nullDst; int32_t srcStep, sw, sh, dstStep, dw, dh, top, left; Status expected; };
    // Pointers are checked first, so the null source wins over the bad step -4. Steps come next:
    // srcStep 0 is rejected, and dstStep 0 or -8 gives BadStep even alongside a zero width or a
    // negative top. Sizes come last: top + srcHeight must fit dstHeight and left + srcWidth must
    // fit dstWidth. Top 3 with 2 rows gives 5 > 4 and fails, while top 2 and left 2 exactly fill
    // 4.
    const Case cases[] = {
        {true, false, -4, 2, 2, 64, 4, 4, 0, 0, StatusNullPointer},  {false, true, 64, 2, 2, 64, 4, 4, 0, 0, StatusNullPointer},
        {false, false, 0, 2, 2, 64, 4, 4, 0, 0, StatusBadStep},      {false, false, 64, 0, 2, 0, 1, 4, 0, 0, StatusBadStep},
        {false, false, 64, 2, 2, -8, 1, 4, -1, 0, StatusBadStep},
        {false, false, 64, 0, 2, 64, 4, 4, 0, 0, StatusBadSize},     {false, false, 64, 2, 0, 64, 4, 4, 0, 0, StatusBadSize},
        {false, false, 64, 2, 2, 64, 0, 4, 0, 0, StatusBadSize},     {false, false, 64, 2, 2, 64, 4, -4, 0, 0, StatusBadSize},
        {false, false, 64, 2, 2, 64, 4, 4, -1, 0, StatusBadSize},    {false, false, 64, 2, 2, 64, 4, 4, 0, -1, StatusBadSize},
        {false, false, 64, 2, 2, 64, 4, 4, 0, 3, StatusBadSize},     {false, false, 64, 2, 2, 64, 4, 4, 3, 0, StatusBadSize},
        {false, false, 64, 2, 2, 64, 4, 4, 0x7FFFFFFF, 0x7FFFFFFF, StatusBadSize},  // sums beyond 2^31 - 1
        {false, false, 64, 2, 2, 64, 4, 4, 2, 2, StatusOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case expecting " << c.expected << ": top " << c.top << " left " << c.left);
        // The source holds 2 rows of 8 bytes and the destination 4 rows of 16 bytes, both with a
        // 64-byte step.
        GuardedRegion src(8, 2, 64), dst(16, 4, 64);
        const Status status = Observed([&] {
            return border(c.nullSrc ? nullptr : src.as<int32_t>(), c.srcStep, c.sw, c.sh, c.nullDst ? nullptr : dst.as<int32_t>(),
                          c.dstStep, c.dw, c.dh, c.top, c.left);
        });
        EXPECT_EQ(status, c.expected);
        if (c.expected != StatusOk) {
            // A rejected call must leave every destination byte as it was.
            EXPECT_TRUE(Untouched(dst, 16, 4));
        }
    }
}

TEST_P(BorderTest, ReplicatesTheEdges) {
    // Steps 11 and 25 and offsets 1 and 3 put every row start at an odd address.
    GuardedRegion src(8, 2, 8 + 3, 1), dst(20, 4, 20 + 5, 3);
    const uint32_t a = 0xA, b = 0xB, c = 0xC, d = 0xD;
    SetWord(src, 0, 0, a); SetWord(src, 0, 1, b); SetWord(src, 1, 0, c); SetWord(src, 1, 1, d);
    ASSERT_EQ(Observed([&] { return border(src.as<int32_t>(), src.step(), 2, 2, dst.as<int32_t>(), dst.step(), 5, 4, 1, 2); }), StatusOk);
    // With top 1 and left 2, row 0 and columns 0 and 1 repeat the first source row and column,
    // while row 3 and column 4 repeat the last ones.
    const uint32_t expected[4][5] = {{a, a, a, b, b}, {a, a, a, b, b}, {c, c, c, d, d}, {c, c, c, d, d}};
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t col = 0; col < 5; ++col) EXPECT_EQ(Word(dst, r, col), expected[r][col]) << r << "," << col;
    EXPECT_TRUE(dst.GuardsIntact());
}

// Every build against px, and px against the rule dst(r, c) =
// src(clamp(r - top), clamp(c - left)), over border widths around the run
// lengths of the builds, row starts at every alignment and padded steps.
TEST_P(BorderTest, MatchesPxAndTheClampRule) {
    TUVIK_SEED_TRACE();
    const int32_t sizes[] = {1, 2, 3, 7, 8, 9, 17};
    const int32_t borders[] = {0, 1, 2, 3, 6, 7, 9, 20};
    int32_t k = 0;
    for (int32_t sw : sizes) {
        for (int32_t sh : {1, 2, 3}) {
            for (int32_t left : borders) {
                for (int32_t right : borders) {
                    ++k;
                    // k changes the rest of the layout with each case; for k = 1, top is 1, bottom
                    // 0, the pads are 3 and 5 bytes, and the offsets 5 and 3.
                    const Geometry g{sw, sh, k % 3, left, right, (k / 3) % 3, (k % 5) * 3, (k % 7) * 5, (k * 5) % 16, (k * 3) % 16};
                    SCOPED_TRACE(testing::Message() << "source " << sw << "x" << sh << " top " << g.top << " left " << left
                                                    << " right " << right << " bottom " << g.bottom << " offsets "
                                                    << g.srcOffset << "/" << g.dstOffset);
                    const uint32_t seed = Random()();
                    std::vector<uint32_t> source;
                    const std::vector<uint32_t> reference = Run(kPx, g, seed, &source);
                    for (int32_t r = 0; r < g.dstHeight(); ++r) {
                        for (int32_t c = 0; c < g.dstWidth(); ++c) {
                            // Each destination index minus its border is clamped into the source:
                            // with top 1, rows 0 and 1 both read source row 0, and any row past
                            // the source reads its last row.
                            const int32_t sr = std::clamp(r - g.top, 0, sh - 1), sc = std::clamp(c - left, 0, sw - 1);
                            ASSERT_EQ(reference[size_t(r * g.dstWidth() + c)], source[size_t(sr * sw + sc)]) << "px at " << r << "," << c;
                        }
                    }
                    // The px run already served as the reference, so px itself gets only the clamp
                    // check.
                    if (GetParam() != kPx) {
                        ASSERT_EQ(Run(GetParam(), g, seed), reference);
                    }
                    // Stops at the first failing layout, so one fault gives one report instead of
                    // hundreds.
                    if (HasFailure()) return;
                }
            }
        }
    }
}

// A destination large enough for the builds to stream the rows built from
// the source.
TEST_P(BorderTest, LargeDestinationMatchesPx) {
    if (GetParam() == kPx) return;
    TUVIK_SEED_TRACE();
    // Top 9, left 5, right 11 and bottom 10 around the source; pads of 4 and 12 bytes, offsets 4
    // and 8.
    const Geometry g{1030, 2040, 9, 5, 11, 10, 4, 12, 4, 8};  // 1046 x 2059 elements, above 8 MiB
    const uint32_t seed = Random()();
    // Both runs draw the same source from one seed.
    ASSERT_TRUE(Run(GetParam(), g, seed) == Run(kPx, g, seed)) << "differs from px";
}

// A destination step below the row's bytes makes the rows overlap, so a row
// copied down or up partly overwrites itself; px copies element by element.
TEST_P(BorderTest, OverlappingDestinationRowsMatchPx) {
    if (GetParam() == kPx) return;
    TUVIK_SEED_TRACE();
    // The step is 76 plus the pad: 75, 63, 36 and 4 bytes, so with 4 each row starts one element
    // after the previous one.
    for (int32_t dstPad : {-1, -13, -40, -72}) {  // rows of 19 elements, 76 bytes
        for (int32_t dstOffset : {0, 3, 4, 8}) {
            SCOPED_TRACE(testing::Message() << "destination step " << 76 + dstPad << " offset " << dstOffset);
            // A 9 by 2 source with top 2, left 3, right 7 and bottom 3 gives 3 + 9 + 7 = 19
            // elements per row.
            const Geometry g{9, 2, 2, 3, 7, 3, 4, dstPad, 4, dstOffset};
            const uint32_t seed = Random()();
            ASSERT_EQ(Run(GetParam(), g, seed), Run(kPx, g, seed));
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(BorderTest);

}  // namespace
}  // namespace tuvik::test
