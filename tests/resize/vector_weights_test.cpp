// The Lanczos weight builders of a6, w7 and t7 against the generic form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "resize/vector_support.h"

namespace tuvik::test {
namespace {

// The engine's way into a build's builder.
void BuildWeights(const resize::Passes& passes, const float* fractions, int32_t count, LanczosTaps* taps) {
    if (passes.lanczosWeightsTable) {
        passes.lanczosWeightsTable(fractions, count, taps, shared::LanczosTable.data());
    } else {
        passes.lanczosWeights(fractions, count, taps);
    }
}

uint32_t BitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class WeightsVectorTest : public testing::TestWithParam<int32_t> {};

// Random fractions in the engine's range and beyond, every count: taps within
// 2.5e-7 of the generic ones, nothing written past the last record, a6's and
// w7's taps equal bit for bit.
TEST_P(WeightsVectorTest, TapsMatchGeneric) {
    TUVIK_SEED_TRACE();
    const resize::Passes& passes = PassesOf(GetParam());
    for (const int32_t count : kCounts) {
        SCOPED_TRACE(testing::Message() << "count " << count);
        const int32_t n = std::max(count, 0);
        std::vector<float> fractions(size_t(n) + 1);
        for (int32_t i = 0; i < n; ++i) {
            fractions[size_t(i)] = i % 7 == 0 ? -1e-7f : std::uniform_real_distribution<float>(-1.0f, 1.0f)(Random());
        }
        Aligned<LanczosTaps> ref{size_t(n)}, got{size_t(n), 2}, w7{size_t(n)};
        for (int32_t i = 0; i < n + 2; ++i) {
            for (float& w : got[size_t(i)].w) w = 42.0f;
        }
        px::LanczosWeights(fractions.data(), count, ref.data());
        Checked([&] { BuildWeights(passes, fractions.data(), count, got.data()); });
        BuildWeights(w7::kResizePasses, fractions.data(), count, w7.data());
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < 6; ++j) {
                ASSERT_NEAR(got[size_t(i)].w[j], ref[size_t(i)].w[j], 2.5e-7) << "position " << i << ", tap " << j;
                ASSERT_EQ(BitsOf(got[size_t(i)].w[j]), BitsOf(w7[size_t(i)].w[j])) << "position " << i << ", tap " << j;
            }
        }
        for (int32_t i = n; i < n + 2; ++i) {
            for (const float w : got[size_t(i)].w) ASSERT_EQ(w, 42.0f) << "record " << i << " written";
        }
    }
}

// The telling fractions: 0 and 0.5 give the generic taps exactly, -1e-7 a
// fourth tap of exactly 0, a distance of 3 and not-a-number give zeros.
TEST_P(WeightsVectorTest, TellingFractions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float fractions[] = {0.0f, 0.5f, -1e-7f, nan, 0.5f};
    Aligned<LanczosTaps> ref(5), got(5);
    px::LanczosWeights(fractions, 5, ref.data());
    Checked([&] { BuildWeights(PassesOf(GetParam()), fractions, 5, got.data()); });
    for (const int32_t i : {0, 1, 4}) {
        for (int32_t j = 0; j < 6; ++j) EXPECT_EQ(BitsOf(got[i].w[j]), BitsOf(ref[i].w[j])) << i << ", " << j;
    }
    EXPECT_EQ(got[0].w[2], 1.0f);
    EXPECT_EQ(got[0].w[5], 0.0f);
    EXPECT_EQ(got[1].w[0], shared::LanczosTable[250]);
    EXPECT_EQ(got[1].w[2], shared::LanczosTable[50]);
    EXPECT_EQ(got[2].w[2], 1.0f);
    EXPECT_EQ(got[2].w[4], 0.0f);
    EXPECT_EQ(got[2].w[5], 0.0f);
    for (const float w : got[3].w) EXPECT_EQ(w, 0.0f);
}

TUVIK_INSTANTIATE_FOR_VECTOR_BUILDS(WeightsVectorTest);

}  // namespace
}  // namespace tuvik::test
