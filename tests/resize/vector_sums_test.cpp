// The supersampling column sums of a6, w7 and t7 against the generic forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "resize/vector_support.h"
#include "support/fenced.h"

namespace tuvik::test {
namespace {

template <typename T>
void Accumulate(const resize::TypePasses<T>& p, Layout layout, const T* src, int32_t step, int32_t width,
                int32_t rows, resize::SuperSum<T>* sums) {
    switch (layout) {
        case kC1: return p.superAccumulateC1(src, step, width, rows, sums);
        case kC4: return p.superAccumulateC4(src, step, width, rows, sums);
        default: return p.superAccumulateC3(src, step, width, rows, sums, StrideOf(layout));
    }
}

constexpr int32_t kUnused = 0x5A5A5A5A;

class SumsVectorTest : public testing::TestWithParam<int32_t> {
protected:
    // `rows` random rows (every sample at the largest value when allMax) of
    // `width` pixels summed into a cleared sum row `offset` bytes past a
    // 64-byte boundary, against the generic sums.
    template <typename T>
    void Compare(Layout layout, int32_t width, int32_t rows, int32_t offset, bool allMax) {
        using S = resize::SuperSum<T>;
        const int32_t stride = StrideOf(layout), n = std::max(width, 0) * stride;
        const int32_t step = n * int32_t(sizeof(T)) + int32_t(Random()() % 3) * int32_t(sizeof(T));
        std::vector<T> src(size_t(std::max(rows, 1)) * size_t(step / int32_t(sizeof(T)) + 1) + 1);
        FillRandom(src.data(), src.size(), allMax);
        const T* first = src.data() + 1;  // off alignment
        Aligned<S> ref{size_t(n) + 8}, got{size_t(n) + 8};
        S* r = ref.data() + offset / 4;
        S* g = got.data() + offset / 4;
        for (int32_t i = 0; i < n + 4; ++i) {
            const bool unused = (stride == 4 && layout != kC4 && i % 4 == 3) || i >= n;
            std::memcpy(&r[i], &kUnused, 4);
            std::memcpy(&g[i], &kUnused, 4);
            if (!unused) r[i] = g[i] = S(0);
        }
        Accumulate(px::kResizePasses.of<T>(), layout, first, step, width, rows, r);
        Checked([&] { Accumulate(PassesOf(GetParam()).template of<T>(), layout, first, step, width, rows, g); });
        // Only the last width % 16 one-value 32f sums of w7 are rounded once
        // instead of after every row.
        const int32_t exactUpTo = resize::kIsFloat<T> && layout == kC1 && GetParam() != kA6 ? n - n % 16 : n + 4;
        for (int32_t i = 0; i < n + 4; ++i) {
            if (i < exactUpTo) {
                ASSERT_EQ(std::memcmp(&g[i], &r[i], 4), 0) << "sum " << i << ": " << g[i] << ", generic " << r[i];
            } else {
                ASSERT_NEAR(double(g[i]), double(r[i]), std::max(rows, 1) * 1000.0 * 0x1p-23) << "sum " << i;
            }
        }
    }
};

TEST_P(SumsVectorTest, SumsMatchGeneric) {
    TUVIK_SEED_TRACE();
    // w7's forms store with aligned stores; a6's accept any sum row.
    const std::vector<int32_t> offsets =
        GetParam() == kA6 ? std::vector<int32_t>{0, 4, 8, 12} : std::vector<int32_t>{0};
    for (const Layout layout : kLayouts) {
        for (const int32_t width : kCounts) {
            for (const int32_t rows : {-1, 0, 1, 2, 5}) {
                for (const int32_t offset : offsets) {
                    SCOPED_TRACE(testing::Message() << "layout " << layout << ", width " << width << ", rows " << rows
                                                    << ", offset " << offset);
                    Compare<uint8_t>(layout, width, rows, offset, false);
                    Compare<uint16_t>(layout, width, rows, offset, rows == 5);
                    Compare<float>(layout, width, rows, offset, false);
                }
            }
        }
    }
}

// The largest 16u box height: 32768 rows of 65535 sum to 2147450880.
TEST_P(SumsVectorTest, TallestSixteenBitBox) {
    for (const Layout layout : kLayouts) {
        SCOPED_TRACE(testing::Message() << "layout " << layout);
        Compare<uint16_t>(layout, 9, 32768, 0, true);
    }
    const std::vector<uint16_t> row(9, 65535);
    Aligned<int32_t> sums(9);
    Checked([&] { PassesOf(GetParam()).u16.superAccumulateC1(row.data(), 0, 9, 32768, sums.data()); });
    for (int32_t j = 0; j < 9; ++j) EXPECT_EQ(sums[j], 2147450880) << j;
}

// Rows of 1, 1e-8 and -1 over 17 columns: exactly 0 where every addition is
// rounded to single precision; w7's last column, accumulated in the x87 unit
// and rounded once, keeps about 1e-8.
TEST_P(SumsVectorTest, SinglePrecisionOrderOfAdditions) {
    std::vector<float> rows;
    for (const float v : {1.0f, 1e-8f, -1.0f}) rows.insert(rows.end(), 17, v);
    Aligned<float> sums(17);
    Checked([&] { PassesOf(GetParam()).f32.superAccumulateC1(rows.data(), 17 * 4, 17, 3, sums.data()); });
    for (int32_t j = 0; j < 16; ++j) EXPECT_EQ(sums[j], 0.0f) << j;
    if (GetParam() == kA6) {
        EXPECT_EQ(sums[16], 0.0f);
    } else {
        EXPECT_NEAR(sums[16], 1e-8f, 1e-9f);
    }
}

// Rows whose first and last elements touch pages that may not be read.
TEST_P(SumsVectorTest, ReadOnlyTheSourcePixels) {
    for (const Layout layout : kLayouts) {
        for (const int32_t width : {1, 5, 9, 17, 33}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", width " << width);
            const int32_t stride = StrideOf(layout);
            // Whole pixels: with three values at stride 4 the w7 forms read
            // the fourth value of a pixel too, which lies inside it.
            const int32_t n = width * stride;
            for (const int32_t elementSize : {1, 2, 4}) {
                const int32_t rowBytes = n * elementSize;
                FencedPages pages(size_t(rowBytes) * 2);
                ASSERT_TRUE(pages.ok());
                const int32_t step = int32_t(pages.end() - pages.begin()) - rowBytes;
                Aligned<int32_t> sums(size_t(width) * 4);
                const auto run = [&](uint8_t* first) {
                    Checked([&] {
                        const auto& p = PassesOf(GetParam());
                        if (elementSize == 1) {
                            Accumulate(p.u8, layout, first, step, width, 2, sums.data());
                        } else if (elementSize == 2) {
                            Accumulate(p.u16, layout, reinterpret_cast<const uint16_t*>(first), step, width, 2,
                                       sums.data());
                        } else {
                            Accumulate(p.f32, layout, reinterpret_cast<const float*>(first), step, width, 2,
                                       reinterpret_cast<float*>(sums.data()));
                        }
                    });
                };
                run(pages.begin());  // the first row starts on the fence, the second ends on it
            }
        }
    }
}

TUVIK_INSTANTIATE_FOR_VECTOR_BUILDS(SumsVectorTest);

}  // namespace
}  // namespace tuvik::test
