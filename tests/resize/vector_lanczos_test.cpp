// The Lanczos passes of a6, w7 and t7 against the generic forms and the
// single-precision chain they are built on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "resize/vector_support.h"
#include "support/fenced.h"

namespace tuvik::test {
namespace {

// FloatBits and FloatOf copy bytes both ways, so FloatOf(FloatBits(f)) has the same bits as f.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// The three-value forms take the pixel stride from the layout. The one- and four-value forms take
// none.
template <typename T>
void Row(const resize::TypePasses<T>& p, Layout layout, const T* src, const int32_t* colIndex,
         const LanczosTaps* taps, float* out, int32_t count, int32_t xOrigin, int32_t availWidth) {
    switch (layout) {
        case kC1: return p.lanczosRowC1(src, colIndex, taps, out, count, xOrigin, availWidth);
        case kC4: return p.lanczosRowC4(src, colIndex, taps, out, count, xOrigin, availWidth);
        default: return p.lanczosRowC3(src, StrideOf(layout), colIndex, taps, out, count, xOrigin, availWidth);
    }
}

// Column indices of `count` positions over an image row of availWidth pixels
// right of the row start: every edge position of both sides, then the rest.
std::vector<int32_t> EdgeIndices(int32_t count, int32_t availWidth) {
    // Example with count 8 and availWidth 10: positions 0 and 1 become 0 and 1, positions 7, 6 and
    // 5 become 9, 8 and 7, then all are sorted. A count of 3 sets 0, 1 and availWidth - 1. A count
    // of 1 sets only 0.
    std::vector<int32_t> k = RandomIndices(count, 0, availWidth - 1);
    for (int32_t i = 0; i < count && i < 2; ++i) k[size_t(i)] = i;
    for (int32_t i = 0; i < count - 2 && i < 3; ++i) k[size_t(count - 1 - i)] = availWidth - 1 - i;
    std::sort(k.begin(), k.end());
    return k;
}

// Each weight is drawn from [-0.2, 1.0), so some taps are negative. A count of zero or less gives
// no taps.
std::vector<LanczosTaps> RandomTaps(int32_t count) {
    std::vector<LanczosTaps> taps(size_t(std::max(count, 0)));
    std::uniform_real_distribution<float> f(-0.2f, 1.0f);
    for (LanczosTaps& t : taps) {
        for (float& w : t.w) w = f(Random());
    }
    return taps;
}

class LanczosVectorTest : public testing::TestWithParam<int32_t> {
protected:
    // A horizontal pass over an image row with xOrigin pixels left of the
    // row start: within the single-precision difference of the generic pass,
    // and bit for bit w7's.
    template <typename T>
    void CompareRow(Layout layout, int32_t count, int32_t xOrigin) {
        const int32_t stride = StrideOf(layout), values = ValuesOf(layout);
        // The row has at least 6 - xOrigin pixels and at least count, plus 0 to 2 more. For
        // xOrigin 0 and count 1 it has 6 to 8 pixels.
        const int32_t availWidth = std::max(count, 6 - xOrigin) + int32_t(Random()() % 3);
        std::vector<T> image(size_t((xOrigin + availWidth) * stride));
        FillRandom(image.data(), image.size());
        // src starts xOrigin pixels into the image, so the pixels left of the row start lie inside
        // the allocation.
        const T* src = image.data() + xOrigin * stride;
        const std::vector<int32_t> colIndex = EdgeIndices(count, availWidth);
        const std::vector<LanczosTaps> taps = RandomTaps(count);
        const size_t n = size_t(std::max(count, 0) * values);
        Aligned<float> ref(n), got(n, 8), w7(n);
        // got carries eight -5 sentinels past the row, checked after the comparison.
        for (size_t i = 0; i < n + 8; ++i) got[i] = -5.0f;
        Row(px::kResizePasses.of<T>(), layout, src, colIndex.data(), taps.data(), ref.data(), count, xOrigin,
            availWidth);
        Checked([&] {
            Row(PassesOf(GetParam()).template of<T>(), layout, src, colIndex.data(), taps.data(), got.data(), count,
                xOrigin, availWidth);
        });
        // w7's pass runs on the same input so the tested build can be compared with it bit for
        // bit.
        Row(w7::kResizePasses.of<T>(), layout, src, colIndex.data(), taps.data(), w7.data(), count, xOrigin,
            availWidth);
        for (size_t i = 0; i < n; ++i) {
            // For uint16_t the tolerance is 65535 * 2^-20, about 0.0625.
            ASSERT_NEAR(got[i], ref[i], Largest<T>() * 0x1p-20) << "value " << i;
            ASSERT_EQ(std::memcmp(&got[i], &w7[i], 4), 0) << "value " << i << " differs from w7's";
        }
        for (size_t i = n; i < n + 8; ++i) ASSERT_EQ(got[i], -5.0f) << "beyond the row";
    }

    // A combine into a destination `offset` bytes off alignment, the sixth
    // row off alignment too when row5Offset is set.
    template <typename T>
    void CompareColumn(bool ac4, int32_t count, int32_t offset, bool row5Offset) {
        const int32_t values = std::max(ac4 ? 3 * count : count, 0);
        const float range = float(Largest<T>());
        std::vector<std::unique_ptr<Aligned<float>>> rows;
        for (int32_t r = 0; r < 6; ++r) {
            // Each row holds one value more than it is used, so the sixth row, shifted one float,
            // still has values readable floats.
            rows.push_back(std::make_unique<Aligned<float>>(size_t(values) + 1));
            for (int32_t i = 0; i < values + 1; ++i) {
                (*rows[r])[i] = std::uniform_real_distribution<float>(-0.1f * range, 1.1f * range)(Random());
            }
        }
        const float* r[6];
        for (int32_t i = 0; i < 6; ++i) r[i] = rows[size_t(i)]->data() + (i == 5 && row5Offset ? 1 : 0);
        // One set of six taps is used for every destination value.
        const LanczosTaps taps = RandomTaps(1)[0];
        Destinations<T> dst(ac4 ? 4 * count : count, offset);
        const auto& ref = px::kResizePasses.of<T>();
        const auto& got = PassesOf(GetParam()).template of<T>();
        // The generic forms take float destinations on float boundaries only.
        const bool generic = !resize::kIsFloat<T> || offset % 4 == 0;
        if (generic) {
            (ac4 ? ref.lanczosColumnAC4 : ref.lanczosColumn)(dst.ref(), count, &taps, r[0], r[1], r[2], r[3], r[4],
                                                             r[5]);
        }
        Checked([&] {
            (ac4 ? got.lanczosColumnAC4 : got.lanczosColumn)(dst.got(), count, &taps, r[0], r[1], r[2], r[3], r[4],
                                                              r[5]);
        });
        // For float the generic check runs only where the generic form could take the destination.
        // The guards and the exact chain are checked at every offset.
        if constexpr (resize::kIsFloat<T>) {
            if (generic) dst.Expect(Largest<T>() * 0x1p-20);
            EXPECT_TRUE(dst.GuardsIntact());
            // Every value is the single-precision chain in row order.
            for (int32_t v = 0; v < values; ++v) {
                const float* t = taps.w;
                const float chain =
                    ((((r[0][v] * t[0] + r[1][v] * t[1]) + r[2][v] * t[2]) + r[3][v] * t[3]) + r[4][v] * t[4]) +
                    r[5][v] * t[5];
                float value;
                // A destination may sit off a float boundary, so values are read with memcpy. In
                // AC4, value v is element v / 3 * 4 + v % 3: for v = 4 that is element 5, byte 20.
                std::memcpy(&value, reinterpret_cast<uint8_t*>(dst.got()) + 4 * (ac4 ? v / 3 * 4 + v % 3 : v), 4);
                ASSERT_EQ(value, chain) << "value " << v;
            }
        } else {
            // w7 keeps the generic arithmetic; a6 sums in single precision.
            dst.Expect(GetParam() == kA6 ? 1.0 : 0.0);
        }
    }
};

TEST_P(LanczosVectorTest, RowPassesMatchGeneric) {
    TUVIK_SEED_TRACE();
    for (const Layout layout : kLayouts) {
        for (const int32_t count : kCounts) {
            // xOrigin 0 leaves no pixels left of the row start. The others leave 1, 2 or 7.
            for (const int32_t xOrigin : {0, 1, 2, 7}) {
                SCOPED_TRACE(testing::Message() << "layout " << layout << ", count " << count << ", xOrigin "
                                                << xOrigin);
                CompareRow<uint8_t>(layout, count, xOrigin);
                CompareRow<uint16_t>(layout, count, xOrigin);
                CompareRow<float>(layout, count, xOrigin);
            }
        }
    }
}

TEST_P(LanczosVectorTest, CombinesMatchGenericOnEveryPath) {
    TUVIK_SEED_TRACE();
    for (const bool ac4 : {false, true}) {
        for (const int32_t count : kCounts) {
            for (const int32_t offset : {0, 4, 8, 12, 2, 1}) {
                for (const bool row5Offset : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "AC4 " << ac4 << ", count " << count << ", offset " << offset
                                                    << ", row5 off alignment " << row5Offset);
                    CompareColumn<uint8_t>(ac4, count, offset, row5Offset);
                    if (offset % 2 == 0) CompareColumn<uint16_t>(ac4, count, offset, row5Offset);
                    // Only the contiguous 32f combine takes a destination off a float boundary.
                    if (!ac4 || offset % 4 == 0) CompareColumn<float>(ac4, count, offset, row5Offset);
                }
            }
        }
    }
}

// Column indices that leave the runs' order (an index back inside the row
// after the last pixel's run, one past the image): those positions get the
// clamping rule, as in the generic form, and none is left unwritten.
TEST_P(LanczosVectorTest, PositionsOutsideEveryRunGetTheClampingRule) {
    // The indices climb to availWidth - 1, drop back to 0 and 3, and end at availWidth + 1, past
    // the image.
    for (const Layout layout : kLayouts) {
        for (const int32_t xOrigin : {0, 1, 4}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", xOrigin " << xOrigin);
            const int32_t stride = StrideOf(layout), values = ValuesOf(layout), availWidth = 12;
            std::vector<float> image(size_t((xOrigin + availWidth) * stride));
            FillRandom(image.data(), image.size());
            const float* src = image.data() + xOrigin * stride;
            const std::vector<int32_t> colIndex = {0, 1, 5, availWidth - 2, availWidth - 1, 0, 3, availWidth - 3,
                                                   availWidth + 1};
            const int32_t count = int32_t(colIndex.size());
            const std::vector<LanczosTaps> taps = RandomTaps(count);
            // got starts as NaN, so any value the pass leaves unwritten fails ASSERT_NEAR.
            std::vector<float> ref(size_t(count * values)), got(size_t(count * values), std::nanf(""));
            Row(px::kResizePasses.f32, layout, src, colIndex.data(), taps.data(), ref.data(), count, xOrigin,
                availWidth);
            Checked([&] {
                Row(PassesOf(GetParam()).f32, layout, src, colIndex.data(), taps.data(), got.data(), count, xOrigin,
                    availWidth);
            });
            for (size_t i = 0; i < ref.size(); ++i) ASSERT_NEAR(got[i], ref[i], 1000.0 * 0x1p-20) << "value " << i;
        }
    }
}

// A destination overlapping a row: each value reads what the values before it
// stored, as a loop storing one value after the other.
TEST_P(LanczosVectorTest, OverlappingDestinationIsComputedInOrder) {
    // Rows are 64 floats apart and start 8 floats in. Row 2 covers floats 136 to 175, so every
    // shift from -1 to 5 overlaps only row 2 itself.
    for (const int32_t shift : {-1, 0, 1, 5}) {
        SCOPED_TRACE(testing::Message() << "destination " << shift << " floats from row 2");
        constexpr int32_t kCount = 40;
        Aligned<float> rows(6 * 64), expected(6 * 64);
        // i % 17 - 3.5 gives varied values that repeat every 17 floats, and no zeros.
        for (int32_t i = 0; i < 6 * 64; ++i) rows[i] = expected[i] = float(i % 17) - 3.5f;
        const LanczosTaps taps{{0.1f, -0.2f, 0.7f, 0.5f, -0.15f, 0.05f}};
        auto row = [](float* base, int32_t r) { return base + 64 * r + 8; };
        float* e = row(expected.data(), 2) + shift;
        // The expected values are built in place, one after the other. With shift 1, value 0
        // overwrites row 2's element 1, and value 1 then reads that new element.
        for (int32_t v = 0; v < kCount; ++v) {
            const float* t = taps.w;
            float* x = expected.data();
            e[v] = ((((row(x, 0)[v] * t[0] + row(x, 1)[v] * t[1]) + row(x, 2)[v] * t[2]) + row(x, 3)[v] * t[3]) +
                    row(x, 4)[v] * t[4]) +
                   row(x, 5)[v] * t[5];
        }
        float* g = rows.data();
        Checked([&] {
            PassesOf(GetParam()).f32.lanczosColumn(row(g, 2) + shift, kCount, &taps, row(g, 0), row(g, 1), row(g, 2),
                                                   row(g, 3), row(g, 4), row(g, 5));
        });
        // All 384 floats are compared, so any write outside the destination also fails.
        for (int32_t i = 0; i < 6 * 64; ++i) ASSERT_EQ(rows[i], expected[i]) << "float " << i;
    }
}

// The telling numbers: products and partial sums rounded to single precision.
TEST_P(LanczosVectorTest, SinglePrecisionRowSums) {
    struct Case {
        uint32_t tap;
        uint8_t sample;
        uint32_t expected;
    };
    // Expected results are given as bit patterns and compared bit for bit.
    const Case cases[] = {{0x3DCCCCCD, 3, 0x3FE66666}, {0x3DCCCCCD, 7, FloatBits(4.199999809265137f)},
                          {0x3DE38E39, 21, FloatBits(13.999999046325684f)}};
    for (const Case& c : cases) {
        // With twelve equal samples and equal taps, the sum depends only on how each product and
        // partial sum is rounded.
        const uint8_t src[12] = {c.sample, c.sample, c.sample, c.sample, c.sample, c.sample,
                                 c.sample, c.sample, c.sample, c.sample, c.sample, c.sample};
        LanczosTaps taps;
        for (float& w : taps.w) w = FloatOf(c.tap);
        const int32_t colIndex = 5;
        float out = 0;
        // One position at index 5 in a 12-pixel row with xOrigin 0, so every tap reads a pixel
        // inside the row.
        Checked([&] { PassesOf(GetParam()).u8.lanczosRowC1(src, &colIndex, &taps, &out, 1, 0, 12); });
        EXPECT_EQ(FloatBits(out), c.expected) << "tap " << std::hex << c.tap << ", sample " << std::dec << +c.sample;
    }
}

// The 8u and 16u conversion: 1e-7 added, truncated, clamped; a6 adds it to
// the single-precision sum, w7 to the double one.
TEST_P(LanczosVectorTest, IntegerConversion) {
    struct Case {
        uint32_t tap0, tap1;
        float row0, row1;
        int32_t a6, w7;
    };
    // 1 - 2^-24 is the largest float below 1. Times 255 it gives about 254.99998, which truncates
    // to 254 even after 1e-7 is added.
    const float oneMinus = 1.0f - 0x1p-24f;
    const Case cases[] = {
        {FloatBits(oneMinus), 0, 1.0f, 0.0f, 1, 1},
        {FloatBits(oneMinus), 0, 2.0f, 0.0f, 1, 1},
        {FloatBits(oneMinus), 0, 255.0f, 0.0f, 254, 254},
        {FloatBits(1.0f), 0, 13.999999046325684f, 0.0f, 13, 13},
        {FloatBits(1.0f), 0x35210FB0, FloatOf(0x415FFFFF), 1.0f, 14, 13},
        {FloatBits(1.0f), 0, FloatOf(0x3F7FFFFF), 0.0f, 1, 1},
        {FloatBits(1.0f), 0, 255.0f, 0.0f, 255, 255},
        {FloatBits(1.0f), 0, 300.0f, 0.0f, 255, 255},
        {FloatBits(1.0f), 0, -0.5f, 0.0f, 0, 0},
        {FloatBits(1.0f), 0, -7.5f, 0.0f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rows " << c.row0 << ", " << c.row1);
        // Only the first two taps are nonzero and rows 2 to 5 are zero, so each value is row0 *
        // tap0 + row1 * tap1.
        const LanczosTaps taps{{FloatOf(c.tap0), FloatOf(c.tap1), 0, 0, 0, 0}};
        const float r0[4] = {c.row0, c.row0, c.row0, c.row0}, r1[4] = {c.row1, c.row1, c.row1, c.row1};
        const float zero[4] = {};
        const int32_t expected = GetParam() == kA6 ? c.a6 : c.w7;
        uint8_t d8[4] = {7, 7, 7, 7};
        uint16_t d16[4] = {7, 7, 7, 7};
        Checked([&] {
            // AC4 with count 1 writes d8[0] to d8[2] and must keep d8[3]. The contiguous 16u
            // combine with count 3 writes d16[0] to d16[2] and must keep d16[3].
            PassesOf(GetParam()).u8.lanczosColumnAC4(d8, 1, &taps, r0, r1, zero, zero, zero, zero);
            PassesOf(GetParam()).u16.lanczosColumn(d16, 3, &taps, r0, r1, zero, zero, zero, zero);
        });
        EXPECT_EQ(d8[0], expected);
        EXPECT_EQ(d8[2], expected);
        EXPECT_EQ(d8[3], 7) << "fourth value written";
        // 300 fits in 16 bits, so the 16u value keeps it where the 8u value clamps to 255.
        EXPECT_EQ(d16[1], c.row0 == 300.0f ? 300 : expected);
        EXPECT_EQ(d16[3], 7);
    }
    const LanczosTaps one{{1, 0, 0, 0, 0, 0}};
    // 70000.5 is past 65535, so the 16u combine clamps it.
    const float big[1] = {70000.5f}, zero[1] = {};
    uint16_t d = 0;
    PassesOf(GetParam()).u16.lanczosColumn(&d, 1, &one, big, zero, zero, zero, zero, zero);
    EXPECT_EQ(d, 65535);
}

// Image rows whose first and last values touch pages that may not be read:
// the taps beyond the image read its edge pixels only.
TEST_P(LanczosVectorTest, ReadOnlyTheImageRow) {
    for (const Layout layout : kLayouts) {
        for (const int32_t xOrigin : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", xOrigin " << xOrigin);
            const int32_t stride = StrideOf(layout), availWidth = 9, count = 20;
            // The last pixel of a three-value row at stride 4 ends after its third value.
            const int32_t elements = (xOrigin + availWidth) * stride - (layout == kC3Stride4 ? 1 : 0);
            const std::vector<int32_t> colIndex = EdgeIndices(count, availWidth);
            const std::vector<LanczosTaps> taps = RandomTaps(count);
            std::vector<float> out(size_t(count * ValuesOf(layout)));
            const auto& p = PassesOf(GetParam());
            for (const bool atEnd : {false, true}) {
                // The pages are sized for four-byte elements. The 8u and 16u rows at the start use
                // only a prefix, while at the end each row is placed so its last element ends at
                // pages.end().
                FencedPages pages(size_t(elements) * 4);
                ASSERT_TRUE(pages.ok());
                auto place = [&](size_t size) { return atEnd ? pages.end() - elements * size : pages.begin(); };
                Checked([&] {
                    Row(p.u8, layout, place(1) + xOrigin * stride, colIndex.data(), taps.data(), out.data(), count,
                        xOrigin, availWidth);
                    Row(p.u16, layout, reinterpret_cast<const uint16_t*>(place(2)) + xOrigin * stride, colIndex.data(),
                        taps.data(), out.data(), count, xOrigin, availWidth);
                    // The same out buffer serves all three types, since only the reads are under
                    // test here.
                    Row(p.f32, layout, reinterpret_cast<const float*>(place(4)) + xOrigin * stride, colIndex.data(),
                        taps.data(), out.data(), count, xOrigin, availWidth);
                });
            }
        }
    }
}

// Runs every test of the fixture once per vector build, with the build number as its parameter.
TUVIK_INSTANTIATE_FOR_VECTOR_BUILDS(LanczosVectorTest);

}  // namespace
}  // namespace tuvik::test
