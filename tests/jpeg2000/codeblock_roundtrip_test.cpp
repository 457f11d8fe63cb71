// Encoder to decoder: every combination of the five coding options under the
// three terminations, every subband kind, odd sizes; every build decodes the
// block back to its magnitudes shifted right by the lowest coded plane.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "jpeg2000/codeblock_encoder_support.h"
#include "jpeg2000/decoder_harness.h"
#include "support/builds.h"

namespace tuvik::test {
namespace {

struct Size {
    int32_t width, height;
};

TEST(CodeBlockRoundTrip, EveryOptionTerminationSubbandAndSize) {
    TUVIK_SEED_TRACE();
    std::mt19937 rng(Seed());
    const Size sizes[] = {{13, 7}, {64, 64}, {1, 1}, {3, 5}, {37, 29}, {64, 3}, {2, 61}, {17, 18}};
    const int32_t terminations[] = {TerminationFlush, TerminationNearOptimal, TerminationPredictable};
    int32_t trial = 0, bypassed = 0;
    for (int32_t options = 0; options < 32; ++options) {
        for (int32_t termination : terminations) {
            for (int32_t subband = 0; subband < 4; ++subband, ++trial) {
                const Size size = sizes[size_t(trial) % std::size(sizes)];
                // Lowest coded plane 0, 3 or 9; up to 13 planes above it, so bypass has raw passes.
                const int32_t lowest = trial % 3 == 0 ? 0 : trial % 3 == 1 ? 3 : 9;
                const double density = trial % 5 == 0 ? 0.05 : 0.6;
                const CodeBlock block = RandomBlock(size.width, size.height, density, lowest + 12, rng);
                const Coding coding{subband, 31 - lowest, termination, options};
                SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << options << std::dec << " termination "
                                                << termination << " subband " << subband << " block " << size.width
                                                << "x" << size.height << " lowest plane " << lowest);
                // One call: its rates are where its segments end.
                const Coded exact = EncodeBlock(kPx, block, coding);
                ASSERT_GE(exact.passes, 0);
                DecodeCall call;
                call.bytes = exact.bytes;
                call.width = size.width;
                call.height = size.height;
                call.subband = subband;
                call.bitPlanes = exact.significantBits - lowest;
                call.passes = exact.passes;
                call.options = options | (termination == TerminationPredictable ? OptionCheckTermination : 0);
                if (exact.passes > 0) {
                    for (const Segment& s : SegmentsOf(exact, options, exact.passes - 1)) call.lengths.push_back(s.bytes);
                }
                ASSERT_EQ(int32_t(call.lengths.size()), exact.passes > 0 ? exact.segments : 0);
                bypassed += (options & OptionSelectiveBypass) && call.lengths.size() > 2;
                const std::vector<int64_t> expected = Expected(block, coding.magnitudeBits);
                for (int32_t build : kAllBuilds) {
                    SCOPED_TRACE(kBuildNames[build]);
                    const DecodeResult r = Decode(build, call);
                    ASSERT_EQ(r.status, StatusOk);
                    ASSERT_EQ(r.Values(), expected);
                }
            }
        }
    }
    EXPECT_GT(bypassed, 0);
}

// A raw segment ending in a complete 0xFF with another segment after it: the
// rate of its last pass keeps the 0xFF however the bytes were delivered, so
// segments cut at the rates of one call decode in every build.
TEST(CodeBlockRoundTrip, SegmentsCutAtTheRatesOfOneCall) {
    std::mt19937 rng(Seed() + 1);
    const Coding coding{0, 31, TerminationPredictable, OptionSelectiveBypass | OptionTerminateEveryPass};
    int32_t found = 0;
    for (int32_t trial = 0; trial < 3000 && found < 3; ++trial) {
        const CodeBlock block = RandomBlock(16, 16, 0.9, 12, rng);
        const Coded whole = EncodeBlock(kPx, block, coding);
        const Coded pieces = EncodeBlock(kPx, block, coding, 1);
        ASSERT_EQ(whole.bytes, pieces.bytes);
        const auto shapes = Shapes(whole.passes, coding.options);
        bool innerFF = false;
        for (int32_t k = 0; k + 1 < whole.passes; ++k) {
            if (!shapes[size_t(k)].endsSegment) continue;
            SCOPED_TRACE(testing::Message() << "trial " << trial << " pass " << k);
            ASSERT_EQ(whole.rates[size_t(k)], pieces.rates[size_t(k)]);
            innerFF |= pieces.rates[size_t(k)] > 0 && pieces.bytes[size_t(pieces.rates[size_t(k)] - 1)] == 0xFF;
        }
        if (!innerFF) continue;
        ++found;
        DecodeCall call;
        call.bytes = whole.bytes;
        call.width = call.height = 16;
        call.bitPlanes = whole.significantBits;
        call.passes = whole.passes;
        call.options = coding.options | OptionCheckTermination;
        for (const Segment& s : SegmentsOf(whole, coding.options, whole.passes - 1)) call.lengths.push_back(s.bytes);
        const std::vector<int64_t> expected = Expected(block, coding.magnitudeBits);
        for (int32_t build : kAllBuilds) {
            SCOPED_TRACE(testing::Message() << "trial " << trial << " " << kBuildNames[build]);
            const DecodeResult r = Decode(build, call);
            ASSERT_EQ(r.status, StatusOk);
            ASSERT_EQ(r.Values(), expected);
        }
    }
    EXPECT_EQ(found, 3) << "too few blocks with a raw segment ending in 0xFF before another";
}

}  // namespace
}  // namespace tuvik::test
