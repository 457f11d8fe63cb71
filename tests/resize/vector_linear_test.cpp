// The linear passes of a6, w7 and t7 against the generic forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "resize/vector_support.h"

namespace tuvik::test {
namespace {

// Each test runs once per vector build: GetParam() is the build id, PassesOf maps it to that
// build's pass table, and every result is compared with the generic table px::kResizePasses.
class LinearVectorTest : public testing::TestWithParam<int32_t> {
protected:
    // One row pass of `layout` over `count` destination pixels of a random
    // source row (all samples at the largest value when allMax), compared
    // with the generic pass.
    template <typename T>
    void CompareRow(Layout layout, int32_t count, bool allMax) {
        const auto& got = PassesOf(GetParam()).template of<T>();
        const auto& ref = px::kResizePasses.of<T>();
        const int32_t stride = StrideOf(layout), values = ValuesOf(layout);
        // Two pixels beyond the columns: the indices are drawn from [0, pixels - 2], so each
        // column's right neighbour at index + 1 stays inside the row. For example, count 5 gives 7
        // pixels, indices 0..5 and right neighbours up to 6. A count of -1 or 0 still allocates 3
        // pixels.
        const int32_t pixels = std::max(count, 1) + 2;
        std::vector<T> src(size_t(pixels * stride));
        FillRandom(src.data(), src.size(), allMax);
        // With two or more columns, RandomIndices pins the first index to 0 and the last to pixels
        // - 2, so the row's first and last pixel pairs are both read.
        const std::vector<int32_t> colIndex = RandomIndices(count, 0, pixels - 2);
        Aligned<resize::LinearXWeight<T>> weights(size_t(std::max(count, 1)));
        for (int32_t j = 0; j < count; ++j) {
            // Columns cycle through weight 0, weight 16384 and a random weight in [0, 16384], so
            // both extreme weights occur once count reaches 2.
            const int32_t w = j % 5 == 0 ? 0 : j % 5 == 1 ? 16384 : int32_t(Random()() % 16385);
            if constexpr (resize::kIsFloat<T>) {
                // The float weight is the right pixel's share, e.g. 8192 becomes 0.5.
                weights[j] = float(w) / 16384.0f;
            } else {
                // The fixed-point pair sums to 16384: the left pixel gets 16384 - w and the right
                // pixel gets w.
                weights[j] = {uint16_t(16384 - w), uint16_t(w)};
            }
        }
        using B = resize::LinearBuffer<T>;
        // max(count, 0) makes a negative count an empty output. gotOut carries 16 extra elements
        // so that stores past the row can be detected.
        Aligned<B> refOut(size_t(std::max(count, 0) * values)), gotOut(size_t(std::max(count, 0) * values), 16);
        // The row and its 16 slack elements start at 7, and the check after the call expects the
        // slack to be unchanged.
        for (size_t i = 0; i < refOut.size() + 16; ++i) gotOut[i] = B(7);
        // Both three-value layouts, packed and stride 4, go through linearRowC3, which is the only
        // row form given the stride.
        switch (layout) {
            case kC1:
                ref.linearRowC1(src.data(), count, colIndex.data(), weights.data(), refOut.data());
                // Checked wraps only the tested call, expecting the floating-point and MMX state
                // to be the same after it as before.
                Checked([&] { got.linearRowC1(src.data(), count, colIndex.data(), weights.data(), gotOut.data()); });
                break;
            case kC4:
                ref.linearRowC4(src.data(), count, colIndex.data(), weights.data(), refOut.data());
                Checked([&] { got.linearRowC4(src.data(), count, colIndex.data(), weights.data(), gotOut.data()); });
                break;
            default:
                ref.linearRowC3(src.data(), count, stride, colIndex.data(), weights.data(), refOut.data());
                Checked([&] {
                    got.linearRowC3(src.data(), count, stride, colIndex.data(), weights.data(), gotOut.data());
                });
        }
        // Integer buffers must match the generic pass exactly. Float values may differ by 2000 *
        // 2^-22.
        const double tolerance = resize::kIsFloat<T> ? 2000.0 * 0x1p-22 : 0.0;
        for (size_t i = 0; i < refOut.size(); ++i) {
            ASSERT_NEAR(double(gotOut[i]), double(refOut[i]), tolerance) << "value " << i;
        }
        for (size_t i = refOut.size(); i < refOut.size() + 16; ++i) ASSERT_EQ(gotOut[i], B(7)) << "beyond the row";
        if constexpr (resize::kIsFloat<T>) {
            // Every build: left + (right - left) * f, each step in single precision.
            const int32_t right = layout == kC1 ? 1 : layout == kC4 ? 4 : stride;
            for (int32_t j = 0; j < count; ++j) {
                for (int32_t c = 0; c < values; ++c) {
                    // Element index of value c at column j. For example, index 2, stride 3 and c =
                    // 1 give element 7, whose right neighbour is element 10.
                    const size_t first = size_t(colIndex[size_t(j)]) * size_t(stride) + size_t(c);
                    const float l = src[first], r = src[first + size_t(right)];
                    // Exact equality with the single-precision formula, which is stricter than the
                    // tolerance check against the generic pass.
                    ASSERT_EQ(gotOut[size_t(values * j + c)], l + (r - l) * weights[size_t(j)]) << j << ", " << c;
                }
            }
        }
    }

    // One column pass, contiguous over `count` values or AC4 over `count`
    // pixels, into a destination `offset` bytes off alignment.
    template <typename T>
    void CompareColumn(bool ac4, int32_t count, int32_t offset, bool allMax) {
        const auto& got = PassesOf(GetParam()).template of<T>();
        const auto& ref = px::kResizePasses.of<T>();
        using B = resize::LinearBuffer<T>;
        // In AC4 mode count is a pixel count and three values per pixel are blended. The slack
        // elements past the values get random data too, so any read beyond the last value sees
        // initialised samples.
        const int32_t values = ac4 ? 3 * count : count, slack = ac4 ? 12 : 4;
        Aligned<B> upper(size_t(std::max(values, 0)), size_t(slack)), lower(size_t(std::max(values, 0)), size_t(slack));
        for (int32_t i = 0; i < values + slack; ++i) {
            if constexpr (resize::kIsFloat<T>) {
                upper[i] = RandomSample<float>();
                lower[i] = RandomSample<float>();
            } else {
                // An 8u buffer value can reach 255 * 64, which is what the 8u row pass produces
                // for 255; 16u buffer values reach 65535.
                const uint32_t top = sizeof(T) == 1 ? 255 * 64 : 65535;
                upper[i] = B(allMax ? top : Random()() % (top + 1));
                lower[i] = B(allMax ? top : Random()() % (top + 1));
            }
        }
        // An AC4 destination holds four values per pixel. The fourth value keeps the same random
        // prior content in both destinations, so Expect also checks that it was left alone.
        Destinations<T> dst(ac4 ? 4 * count : count, offset);
        // Each column pass runs at weight 0, weight 16384 and one random weight.
        for (const int32_t w : {0, 16384, int32_t(Random()() % 16385)}) {
            resize::LinearYWeight<T> weight;
            if constexpr (resize::kIsFloat<T>) {
                weight = float(w) / 16384.0f;
            } else {
                weight = w;
            }
            // Both function pointers are chosen by the same flag, so the generic and tested forms
            // always fill the same role.
            const auto pass = ac4 ? ref.linearColumnAC4 : ref.linearColumn;
            const auto form = ac4 ? got.linearColumnAC4 : got.linearColumn;
            pass(dst.ref(), count, weight, upper.data(), lower.data());
            Checked([&] { form(dst.got(), count, weight, upper.data(), lower.data()); });
            // Expect checks the guards around the tested row and compares every destination value,
            // blended or not.
            dst.Expect(resize::kIsFloat<T> ? 1000.0 * 0x1p-22 : 0.0);
            if constexpr (resize::kIsFloat<T>) {
                // Every build: upper * (1 - f) + lower * f, each step in single precision.
                for (int32_t v = 0; v < values; ++v) {
                    float value;
                    // Byte offset of value v: in AC4 mode it sits in slot v % 3 of pixel v / 3.
                    // For example, v = 5 lands in value 6, at byte 24.
                    std::memcpy(&value, reinterpret_cast<uint8_t*>(dst.got()) + 4 * (ac4 ? v / 3 * 4 + v % 3 : v), 4);
                    ASSERT_EQ(value, upper[size_t(v)] * (1.0f - weight) + lower[size_t(v)] * weight) << "value " << v;
                }
            }
        }
    }
};

TEST_P(LinearVectorTest, RowPassesMatchGeneric) {
    TUVIK_SEED_TRACE();
    for (const Layout layout : kLayouts) {
        for (const int32_t count : kCounts) {
            for (const bool allMax : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "layout " << layout << ", count " << count << ", all max " << allMax);
                CompareRow<uint8_t>(layout, count, allMax);
                CompareRow<uint16_t>(layout, count, allMax);
                // Float rows are tested with random samples only.
                if (!allMax) CompareRow<float>(layout, count, false);
            }
        }
    }
}

TEST_P(LinearVectorTest, ColumnPassesMatchGenericAndLeaveTheFourthValue) {
    TUVIK_SEED_TRACE();
    for (const bool ac4 : {false, true}) {
        for (const int32_t count : kCounts) {
            // The offsets include aligned, 4-byte-misaligned and odd destinations.
            for (const int32_t offset : {0, 4, 8, 12, 2, 1}) {
                for (const bool allMax : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "AC4 " << ac4 << ", count " << count << ", offset " << offset
                                                    << ", all max " << allMax);
                    CompareColumn<uint8_t>(ac4, count, offset, allMax);
                    // 16u runs only at even offsets and 32f only at multiples of 4, so each
                    // destination stays aligned to its element size.
                    if (offset % 2 == 0) CompareColumn<uint16_t>(ac4, count, offset, allMax);
                    if (offset % 4 == 0 && !allMax) CompareColumn<float>(ac4, count, offset, false);
                }
            }
        }
    }
}

// Rows of whole pixels against unreadable pages, the first and the last
// pixel pair among the columns: the forms read inside the pixels they blend.
template <typename T>
void ReadRowAgainstFences(int32_t build, Layout layout, int32_t count) {
    // Aligned zero-fills its memory, so every weight is zero; the test is about which addresses
    // are read, not about the results.
    Aligned<resize::LinearXWeight<T>> weights{size_t(count)};
    // Four values per pixel cover the widest layout's output.
    Aligned<resize::LinearBuffer<T>> out{size_t(count * 4)};
    const auto& p = PassesOf(build).template of<T>();
    // before 0 and after 1: each column reads its own pixel and the one to its right.
    RowAgainstFences(layout, count, 0, 1, p.linearRowC1, p.linearRowC4, p.linearRowC3, weights.data(), out.data());
}

// The counts span single columns, the edges of a group of eight and a tail after two groups.
TEST_P(LinearVectorTest, ReadOnlyTheSourcePixels) {
    for (const Layout layout : kLayouts) {
        for (const int32_t count : {1, 2, 3, 5, 8, 9, 17}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", count " << count);
            ReadRowAgainstFences<uint8_t>(GetParam(), layout, count);
            ReadRowAgainstFences<uint16_t>(GetParam(), layout, count);
            ReadRowAgainstFences<float>(GetParam(), layout, count);
        }
    }
}

// Halves round upward in both passes, and the largest samples come through
// unchanged, in group and tail positions alike (nine columns: a group of eight
// and a single one).
TEST_P(LinearVectorTest, RoundingOfTheFixedPointPasses) {
    struct Case {
        uint16_t left, right, w1;
        int32_t row8u, row16u;  // filtered values of the row passes
    };
    // Worked cases: 0 and 1 at weight 8192 give 0.5, which is 32 in the 8u buffer (64 per unit)
    // and rounds up to 1 for 16u. 255 and 255 give 255 * 64 and 255 at any weight. At weight 0 the
    // left value 1 comes through as 64 and 1.
    const Case cases[] = {{0, 1, 8192, 32, 1}, {255, 255, 5000, 255 * 64, 255}, {1, 2, 0, 64, 1}};
    const auto& p = PassesOf(GetParam());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << ", " << c.right << " at " << c.w1);
        const uint8_t s8[2] = {uint8_t(c.left), uint8_t(c.right)};
        const uint16_t s16[2] = {c.left, c.right};
        // Every column has index 0, so each one blends s[0] with s[1].
        const std::vector<int32_t> colIndex(9, 0);
        Aligned<LinearWeightPair> weights(9);
        for (int32_t j = 0; j < 9; ++j) weights[j] = {uint16_t(16384 - c.w1), c.w1};
        Aligned<uint16_t> r8(9), r16(9);
        Checked([&] {
            p.u8.linearRowC1(s8, 9, colIndex.data(), weights.data(), r8.data());
            p.u16.linearRowC1(s16, 9, colIndex.data(), weights.data(), r16.data());
        });
        for (int32_t j = 0; j < 9; ++j) {
            EXPECT_EQ(r8[j], c.row8u) << j;
            EXPECT_EQ(r16[j], c.row16u) << j;
        }
    }
    // 8u: the filtered value 32 (0.5) with the vertical weight 0 gives 1.
    Aligned<uint16_t> half(9);
    for (int32_t j = 0; j < 9; ++j) half[j] = 32;
    uint8_t d8[9];
    // Both rows are the same buffer, so the result is the rounded 32 / 64 whatever the weight.
    Checked([&] { p.u8.linearColumn(d8, 9, 0, half.data(), half.data()); });
    for (const uint8_t v : d8) EXPECT_EQ(v, 1);
    // 16u: 65535 everywhere stays 65535 at any weight.
    Aligned<uint16_t> top(9);
    for (int32_t j = 0; j < 9; ++j) top[j] = 65535;
    uint16_t d16[9];
    // 12345 is an arbitrary weight strictly between the extremes.
    Checked([&] { p.u16.linearColumn(d16, 9, 12345, top.data(), top.data()); });
    for (const uint16_t v : d16) EXPECT_EQ(v, 65535);
}

// Instantiates each test once for a6, w7 and t7, named by BuildName.
TUVIK_INSTANTIATE_FOR_VECTOR_BUILDS(LinearVectorTest);

}  // namespace
}  // namespace tuvik::test
