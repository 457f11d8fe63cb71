// The cubic passes and bulk kernels of a6, w7 and t7 against the generic forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "resize/vector_support.h"

namespace tuvik::test {
namespace {

// Positions inside, at the first column (-1 .. 0), the last-but-one (1 .. 2)
// and exactly on the last (2).
float RandomFraction(int32_t j) {
    // j % 6 picks the case. For j = 0 the result is in [-1, 0), for j = 1 in [1, 2), j = 2 gives
    // exactly 2, j = 3 gives 0.5, and j = 4 or 5 a plain fraction.
    const float f = std::uniform_real_distribution<float>(0.0f, 1.0f)(Random());
    switch (j % 6) {
        case 0: return f - 1.0f;
        case 1: return f + 1.0f;
        case 2: return 2.0f;
        case 3: return 0.5f;
        default: return f;
    }
}

// The parameter is the build number handed to PassesOf. Each comparison runs px's passes as the
// reference on the same input.
class CubicVectorTest : public testing::TestWithParam<int32_t> {
protected:
    template <typename T>
    void CompareRow(Layout layout, int32_t count) {
        const auto& got = PassesOf(GetParam()).template of<T>();
        const auto& ref = px::kResizePasses.of<T>();
        const int32_t stride = StrideOf(layout), values = ValuesOf(layout);
        // One pixel more than count, plus four, so even count 0 has a source. Indices run from 1
        // to pixels - 3: for count 5 that is 9 pixels with indices 1 to 6.
        const int32_t pixels = std::max(count, 1) + 4;
        std::vector<T> src(size_t(pixels * stride));
        FillRandom(src.data(), src.size());
        const std::vector<int32_t> colIndex = RandomIndices(count, 1, pixels - 3);
        Aligned<float> fractions(size_t(std::max(count, 1)));
        for (int32_t j = 0; j < count; ++j) fractions[j] = RandomFraction(j);
        // max(count, 0) makes a zero or negative count expect no output values.
        const size_t n = size_t(std::max(count, 0) * values);
        Aligned<float> refOut(n), gotOut(n, 16);
        // Every value through n + 16 starts as -3. This sentinel is checked after the comparison,
        // so a form that stores past count values fails.
        for (size_t i = 0; i < n + 16; ++i) gotOut[i] = -3.0f;
        const float* s = nullptr;
        switch (layout) {
            case kC1:
                ref.cubicRowC1(src.data(), count, colIndex.data(), fractions.data(), refOut.data());
                Checked([&] { got.cubicRowC1(src.data(), count, colIndex.data(), fractions.data(), gotOut.data()); });
                break;
            case kC4:
                ref.cubicRowC4(src.data(), count, colIndex.data(), fractions.data(), refOut.data());
                Checked([&] { got.cubicRowC4(src.data(), count, colIndex.data(), fractions.data(), gotOut.data()); });
                break;
            default:
                ref.cubicRowC3(src.data(), count, stride, colIndex.data(), fractions.data(), refOut.data());
                Checked([&] {
                    got.cubicRowC3(src.data(), count, stride, colIndex.data(), fractions.data(), gotOut.data());
                });
        }
        (void)s;
        for (size_t i = 0; i < n; ++i) {
            // The tolerance scales with the type's largest value. For uint8_t it is 255 * 2^-19,
            // about 0.00049.
            ASSERT_NEAR(gotOut[i], refOut[i], Largest<T>() * 0x1p-19) << "value " << i;
        }
        for (size_t i = n; i < n + 16; ++i) ASSERT_EQ(gotOut[i], -3.0f) << "beyond the row";
    }

    template <typename T>
    void CompareColumn(bool ac4, int32_t count, int32_t offset) {
        const auto& got = PassesOf(GetParam()).template of<T>();
        const auto& ref = px::kResizePasses.of<T>();
        // AC4 combines three values per pixel, but the destination spans four per pixel. The
        // fourth value of each pixel is not part of the combined row.
        const int32_t values = std::max(ac4 ? 3 * count : count, 0);
        // Filtered rows overshoot the sample range a little, as the cubic does.
        const float range = float(Largest<T>());
        std::vector<std::unique_ptr<Aligned<float>>> rows;
        for (int32_t r = 0; r < 4; ++r) {
            rows.push_back(std::make_unique<Aligned<float>>(size_t(values)));
            for (int32_t i = 0; i < values; ++i) {
                (*rows[r])[i] = std::uniform_real_distribution<float>(-0.1f * range, 1.1f * range)(Random());
            }
        }
        const float* r[4] = {rows[0]->data(), rows[1]->data(), rows[2]->data(), rows[3]->data()};
        Destinations<T> dst(ac4 ? 4 * count : count, offset);
        // The weights are checked at both ends of the window (0 and 2), at the middle, below 0,
        // past 1 and at one random point.
        for (const float t : {0.0f, 0.5f, -0.25f, 1.75f, 2.0f, std::uniform_real_distribution<float>(0, 1)(Random())}) {
            const auto pass = ac4 ? ref.cubicColumnAC4 : ref.cubicColumn;
            const auto form = ac4 ? got.cubicColumnAC4 : got.cubicColumn;
            // The reference and the tested form write to separate buffers held by dst. Expect then
            // compares them.
            pass(dst.ref(), count, t, r[0], r[1], r[2], r[3]);
            Checked([&] { form(dst.got(), count, t, r[0], r[1], r[2], r[3]); });
            // Integer values of a bulk kernel are rounded where the generic
            // form truncates: within one.
            dst.Expect(resize::kIsFloat<T> ? Largest<T>() * 0x1p-19 : 1.0);
        }
    }
};

TEST_P(CubicVectorTest, RowPassesMatchGeneric) {
    TUVIK_SEED_TRACE();
    for (const Layout layout : kLayouts) {
        for (const int32_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", count " << count);
            CompareRow<uint8_t>(layout, count);
            CompareRow<uint16_t>(layout, count);
            CompareRow<float>(layout, count);
        }
    }
}

TEST_P(CubicVectorTest, ColumnCombinesMatchGenericAndLeaveTheFourthValue) {
    TUVIK_SEED_TRACE();
    for (const bool ac4 : {false, true}) {
        for (const int32_t count : kCounts) {
            for (const int32_t offset : {0, 4, 8, 12, 2, 1}) {
                SCOPED_TRACE(testing::Message() << "AC4 " << ac4 << ", count " << count << ", offset " << offset);
                CompareColumn<uint8_t>(ac4, count, offset);
                // uint16_t runs only at even offsets and float only at multiples of four, so each
                // destination keeps its element alignment.
                if (offset % 2 == 0) CompareColumn<uint16_t>(ac4, count, offset);
                if (offset % 4 == 0) CompareColumn<float>(ac4, count, offset);
            }
        }
    }
}

// Rows of equal value v give v itself; the first `bulk` values of a row are
// rounded, the rest truncated.
// An 8u window 0, 255, 255, 0 at t = 0.5 overshoots to 286.875 and stores
// 255; 255, 0, 0, 255 undershoots to -31.875 and stores 0; at t = 2 the last
// sample comes out (within the single-precision third).
TEST_P(CubicVectorTest, OvershootIsClamped) {
    struct Case {
        uint8_t window[4];
        float t, filtered;
        uint8_t stored;
    };
    const Case cases[] = {{{0, 255, 255, 0}, 0.5f, 286.875f, 255},
                          {{255, 0, 0, 255}, 0.5f, -31.875f, 0},
                          {{10, 20, 40, 80}, 2.0f, 80.0f, 80}};
    const auto& p = PassesOf(GetParam()).u8;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << ", filtered " << c.filtered);
        // Five destination columns on the same window: a bulk group and a remainder.
        const std::vector<int32_t> colIndex(5, 1);
        Aligned<float> fractions(5), row(5);
        for (int32_t j = 0; j < 5; ++j) fractions[j] = c.t;
        Checked([&] { p.cubicRowC1(c.window, 5, colIndex.data(), fractions.data(), row.data()); });
        for (int32_t j = 0; j < 5; ++j) EXPECT_NEAR(row[j], c.filtered, 1e-3) << j;
        uint8_t out[5];
        // The same filtered row is given as all four rows. The combine then returns that row's
        // value (rows of equal value give that value), so only the clamp and the store are tested.
        Checked([&] { p.cubicColumn(out, 5, 0.0f, row.data(), row.data(), row.data(), row.data()); });
        for (const uint8_t v : out) EXPECT_EQ(v, c.stored);
    }
}

TEST_P(CubicVectorTest, BulkValuesRoundAndRemainderValuesTruncate) {
    struct Case {
        bool ac4;
        int32_t count;
        float value;
        std::vector<int32_t> expected;  // per destination value, -1 where untouched
    };
    // A count of 5 gives a bulk group of four rounded values and one truncated value, while a
    // count of 3 is all remainder. In AC4 with count 2, the first four combined values (pixel 0
    // and value 0 of pixel 1) round, the last two truncate, and each fourth slot keeps 9.
    const Case cases[] = {
        {false, 5, 127.5f, {128, 128, 128, 128, 127}},
        {false, 3, 127.5f, {127, 127, 127}},
        {false, 4, 127.5f, {128, 128, 128, 128}},
        {false, 4, 254.6f, {255, 255, 255, 255}},
        {true, 2, 127.5f, {128, 128, 128, -1, 128, 127, 127, -1}},
        {true, 1, 127.5f, {127, 127, 127, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "AC4 " << c.ac4 << ", count " << c.count << ", value " << c.value);
        Aligned<float> row(16);
        for (int32_t i = 0; i < 16; ++i) row[i] = c.value;
        const float* r = row.data();
        const auto& got = PassesOf(GetParam());
        // Destinations start at 9 so an untouched slot can be told from a written one.
        std::vector<uint8_t> d8(c.expected.size(), 9);
        std::vector<uint16_t> d16(c.expected.size(), 9);
        Checked([&] {
            (c.ac4 ? got.u8.cubicColumnAC4 : got.u8.cubicColumn)(d8.data(), c.count, 0.5f, r, r, r, r);
            (c.ac4 ? got.u16.cubicColumnAC4 : got.u16.cubicColumn)(d16.data(), c.count, 0.5f, r, r, r, r);
        });
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(d8[i], c.expected[i] < 0 ? 9 : c.expected[i]) << "8u value " << i;
            EXPECT_EQ(d16[i], c.expected[i] < 0 ? 9 : c.expected[i]) << "16u value " << i;
        }
    }
}

// Rows of whole pixels against unreadable pages, windows at both ends of the
// row among the columns: the forms read inside the four pixels of a window.
template <typename T>
void ReadRowAgainstFences(int32_t build, Layout layout, int32_t count) {
    // out holds four values per position, enough for the widest layout.
    Aligned<float> fractions{size_t(count)}, out{size_t(count * 4)};
    const auto& p = PassesOf(build).template of<T>();
    RowAgainstFences(layout, count, 1, 2, p.cubicRowC1, p.cubicRowC4, p.cubicRowC3, fractions.data(), out.data());
}

TEST_P(CubicVectorTest, ReadOnlyTheSourcePixels) {
    for (const Layout layout : kLayouts) {
        // Counts just below, at and above 4 and 8, plus 17.
        for (const int32_t count : {1, 2, 3, 4, 5, 8, 9, 17}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", count " << count);
            ReadRowAgainstFences<uint8_t>(GetParam(), layout, count);
            ReadRowAgainstFences<uint16_t>(GetParam(), layout, count);
            ReadRowAgainstFences<float>(GetParam(), layout, count);
        }
    }
}

// Runs every test of the fixture once per vector build, with the build number as its parameter.
TUVIK_INSTANTIATE_FOR_VECTOR_BUILDS(CubicVectorTest);

}  // namespace
}  // namespace tuvik::test
