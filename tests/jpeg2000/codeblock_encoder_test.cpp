/*
 * Tests the code-block encoder entry points of each build: OpenJPEG decoding of encoded blocks,
 * agreement with the px build, rate and distortion invariants, worked byte and distortion values,
 * argument checks and the call protocol. Every test drives the same order of calls: InitAlloc
 * sizes a state, LoadCodeBlock reads the samples and reports plane, pass and segment counts,
 * StoreBits is repeated until it clears `more`, then GetRate and GetDist read per-pass values and
 * Free releases the state, mostly through EncodeBlock. The worked-value tests use OnePass, which
 * writes a chosen decision stream into the loaded state's coder so StoreBits turns known decisions
 * into bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg2000/codeblock_encoder.h"
#include "jpeg2000/codeblock_encoder_support.h"
#include "support/builds.h"
#include "support/machine_state.h"

namespace tuvik::test {
namespace {

using codeblock::EncoderCoder;

// Parameterised by a build number; the instantiation at the end runs each TEST_P once per build,
// while the interop tests call the kPx build directly.
class EncoderTest : public testing::TestWithParam<int32_t> {
protected:
    // Passed to BuildEntry to pick that build's version of each entry point.
    int32_t build() const { return GetParam(); }
};

// ---------------------------------------------------------------------------
// Interoperability: OpenJPEG decodes exactly what went in.

struct Shape {
    const char* name;
    // band is the quadrant DecodeBand reads back: 0 LL, 1 HL, 2 LH, 3 HH, matching the entries of
    // kShapes.
    int32_t width, height, band;
    // density and topBit go straight to RandomBlock.
    double density;
    int32_t topBit;
};

// Covers 1x1, single-row and single-column blocks, odd sizes below one stripe, a full 64x64 in two
// densities and an all-zero block that codes no passes.
const Shape kShapes[] = {
    {"dense 64x64 LL", 64, 64, 0, 0.9, 12},
    {"sparse 64x64 HL", 64, 64, 1, 0.03, 9},
    {"dense 33x17 LH", 33, 17, 2, 0.8, 7},
    {"mid 31x9 HH", 31, 9, 3, 0.5, 10},
    {"tiny 1x1 LL", 1, 1, 0, 1.0, 6},
    {"row 5x1 HH", 5, 1, 3, 1.0, 8},
    {"column 1x7 HL", 1, 7, 1, 1.0, 8},
    {"2x2 LH", 2, 2, 2, 1.0, 5},
    {"all zero 8x8 LL", 8, 8, 0, 0.0, 4},
    {"3x6 LL", 3, 6, 0, 0.6, 11},
};

// Every shape is tried with all 32 values of the low five option bits and the three terminations,
// each block encoded by kPx with a one-byte store capacity so the byte-at-a-time path is what
// OpenJPEG reads.
TEST(CodeBlockInterop, OpenJpegDecodesEveryOptionTerminationAndShape) {
    TUVIK_SEED_TRACE();
    std::mt19937 rng(Seed());
    int32_t decoded = 0;
    for (const Shape& shape : kShapes) {
        for (int32_t options = 0; options < 32; ++options) {
            for (int32_t termination : {TerminationFlush, TerminationNearOptimal, TerminationPredictable}) {
                // Printed with any failure so the failing shape, options and termination can be
                // rerun.
                SCOPED_TRACE(testing::Message() << shape.name << " options " << options << " termination "
                                                << termination);
                const CodeBlock b = RandomBlock(shape.width, shape.height, shape.density, shape.topBit, rng);
                // Maps the band index to the subband argument: 1 to SubbandHL, 3 to SubbandHH, 2
                // to 1 and 0 to 0.
                const Coding c{shape.band == 1 ? SubbandHL : shape.band == 3 ? SubbandHH : shape.band == 2 ? 1 : 0,
                               31, termination, options};
                // Capacity 1 makes every StoreBits call deliver at most one byte.
                const Coded exact = EncodeBlock(kPx, b, c, 1);
                const auto image = DecodeBand(b, c, exact, shape.band);
                ASSERT_TRUE(image) << "OpenJPEG refused the codestream";
                // With magnitudeBits 31 the lowest coded plane t is 0, so decoding every pass must
                // give back each sample exactly; Expected(b, 31) is the block's own signed values.
                ASSERT_EQ(*image, Expected(b, 31));
                ++decoded;
            }
        }
    }
    // 10 shapes × 32 options × 3 terminations = 960; a smaller count means an iteration was
    // skipped.
    EXPECT_EQ(decoded, int32_t(std::size(kShapes)) * 32 * 3);
}

// The top magnitude bit 30, coded down to plane 1 (OpenJPEG decodes at most 30 planes).
TEST(CodeBlockInterop, MagnitudesUpToBit30) {
    TUVIK_SEED_TRACE();
    // Each test adds its own offset to Seed() so the tests draw different blocks from the same
    // seed.
    std::mt19937 rng(Seed() + 1);
    // Plain coding, bypass with every pass terminated, and bypass alone, which puts raw and MQ
    // segments side by side.
    for (int32_t options : {0, OptionSelectiveBypass | OptionTerminateEveryPass, int32_t(OptionSelectiveBypass)}) {
        CodeBlock b = RandomBlock(16, 12, 0.7, 30, rng);
        // 0x7FFFFFFF sets all 31 magnitude bits and 0xC0000000 is a negative sample of magnitude
        // 2^30, so bit 30 is set whatever RandomBlock drew.
        b.at(3, 5) = 0x7FFFFFFFu;
        b.at(4, 5) = 0xC0000000u;
        // magnitudeBits 30 gives t = 1: plane 0 is left uncoded.
        const Coding c{0, 30, TerminationNearOptimal, options};
        const Coded exact = EncodeBlock(kPx, b, c, 1);
        EXPECT_EQ(exact.significantBits, 31);
        // Planes 30 down to 1 are 30 planes: one clean-up for the top plane plus three passes for
        // each of the other 29, 88 in all.
        EXPECT_EQ(exact.passes, 3 * 29 + 1);
        const auto image = DecodeBand(b, c, exact, 0);
        ASSERT_TRUE(image);
        // Expected(b, 30) shifts each magnitude right by one, dropping the uncoded plane 0.
        EXPECT_EQ(*image, Expected(b, 30));
    }
}

// Cutting the data at the rate of pass k decodes as passes 0..k with all the data.
TEST(CodeBlockInterop, TruncationAtEveryRateDecodesThosePasses) {
    TUVIK_SEED_TRACE();
    std::mt19937 rng(Seed() + 2);
    // Segmentation symbols with vertically causal contexts, and context resets, change the MQ
    // stream without adding segments.
    for (int32_t options : {0, OptionSegmentationSymbols | OptionVerticallyCausal, int32_t(OptionResetContexts)}) {
        for (int32_t termination : {TerminationFlush, TerminationNearOptimal, TerminationPredictable}) {
            const CodeBlock b = RandomBlock(24, 20, 0.5, 9, rng);
            const Coding c{0, 31, termination, options};
            // whole is stored in one call and supplies the rates used as cut points; exact is
            // stored a byte per call and supplies the bytes and the segment ends DecodeBand uses.
            // The invariant test below checks that the bytes do not depend on the capacity.
            const Coded whole = EncodeBlock(kPx, b, c);
            const Coded exact = EncodeBlock(kPx, b, c, 1);
            for (int32_t k = 0; k < whole.passes; ++k) {
                SCOPED_TRACE(testing::Message() << "options " << options << " termination " << termination
                                                << " pass " << k);
                // cut keeps only the first whole.rates[k] bytes, full keeps every byte; both
                // declare passes 0..k, so equal images mean the rate of pass k holds all that pass
                // k needs.
                const auto cut = DecodeBand(b, c, exact, 0, k, whole.rates[size_t(k)]);
                const auto full = DecodeBand(b, c, exact, 0, k, int32_t(exact.bytes.size()));
                ASSERT_TRUE(cut && full);
                ASSERT_EQ(*cut, *full);
            }
            // All passes cut at the final rate must still rebuild every sample exactly.
            EXPECT_EQ(*DecodeBand(b, c, exact, 0, whole.passes - 1, whole.rates.back()), Expected(b, 31));
        }
    }
}

// ---------------------------------------------------------------------------
// Invariants, over random blocks and every build.

TEST_P(EncoderTest, BytesRatesAndDistortionsKeepTheirInvariants) {
    TUVIK_SEED_TRACE();
    std::mt19937 rng(Seed() + 3);
    // 48 rounds, each with fresh options, termination, size, density, subband and magnitudeBits.
    for (int32_t round = 0; round < 48; ++round) {
        // All 64 values of the low six option bits.
        const int32_t options = int32_t(rng() % 64);
        // termination is drawn as 0, 1 or 2.
        const int32_t termination = int32_t(rng() % 3);
        // Odd rounds keep magnitudes below 2^7, where the distortion tables see
        // every bit and the estimate is exact.
        const CodeBlock b = RandomBlock(1 + int32_t(rng() % 64), 1 + int32_t(rng() % 64), 0.02 + 0.9 * (round % 4) / 3,
                                        round % 2 ? 6 : 4 + int32_t(rng() % 16), rng);
        // Subband 0..3 and magnitudeBits 29..31, so t ranges over 0..2; density steps through
        // 0.02, 0.32, 0.62 and 0.92 as round % 4 goes 0..3.
        const Coding c{int32_t(rng() % 4), 31 - int32_t(rng() % 3), termination, options};
        SCOPED_TRACE(testing::Message() << b.width << "x" << b.height << " options " << options << " termination "
                                        << termination);
        // The tested build and kPx must give the same bytes and rates for the same block and
        // coding.
        const Coded whole = EncodeBlock(build(), b, c);
        const Coded reference = EncodeBlock(kPx, b, c);
        EXPECT_EQ(whole.bytes, reference.bytes) << "differs from px";
        EXPECT_EQ(whole.rates, reference.rates) << "differs from px";
        // Splitting the output into pieces of 1, 2, 3 or 7 bytes per call must not change the
        // bytes.
        for (int32_t capacity : {1, 2, 3, 7}) {
            const Coded pieces = EncodeBlock(build(), b, c, capacity);
            ASSERT_EQ(pieces.bytes, whole.bytes) << "capacity " << capacity;
        }
        // A block with no passes must store nothing; the other checks need at least one rate and
        // one byte.
        if (whole.passes == 0) {
            EXPECT_TRUE(whole.bytes.empty());
            continue;
        }
        // The final rate is the byte count, less one when the stream ends in 0xFF.
        EXPECT_EQ(whole.rates.back(),
                  int32_t(whole.bytes.size()) - (whole.bytes.back() == 0xFF ? 1 : 0));
        // Rates are cumulative byte counts, so they never decrease from pass to pass.
        for (size_t k = 1; k < whole.rates.size(); ++k) EXPECT_LE(whole.rates[k - 1], whole.rates[k]);
        // MQ segments: no marker-like pair, no final 0xFF. Raw segments stuff a
        // zero bit after 0xFF, so a following byte stays below 0x80.
        for (size_t i = 0; i + 1 < whole.bytes.size(); ++i)
            if (whole.bytes[i] == 0xFF) {
                // Bound shared by both segment kinds: an MQ 0xFF is followed by at most 0x8F, a
                // raw 0xFF by a byte below 0x80.
                ASSERT_LE(whole.bytes[i + 1], 0x8F) << "at byte " << i;
            }
        // exact is stored a byte per call, the capacity under which the rates and bytes are
        // checked together here.
        const auto shapes = Shapes(whole.passes, options);
        const Coded exact = EncodeBlock(kPx, b, c, 1);
        for (int32_t k = 0; k < whole.passes; ++k)
            if (shapes[size_t(k)].endsSegment && !shapes[size_t(k)].raw && exact.rates[size_t(k)] > 0) {
                EXPECT_NE(exact.bytes[size_t(exact.rates[size_t(k)] - 1)], 0xFF) << "MQ segment of pass " << k;
            }
        // The total distortion reduction: the error before coding minus the
        // error after reconstructing every sample at the mid-point of what the
        // coded planes leave open (exactly, with the lossless option).
        if (round % 2 == 0) continue;
        // Magnitudes are measured in units of 2^t, the weight of the lowest coded plane.
        const int32_t t = 31 - c.magnitudeBits;
        double expected = 0;
        for (int32_t y = 0; y < b.height; ++y)
            for (int32_t x = 0; x < b.width; ++x) {
                // Example: t = 2 and magnitude 21 give m = 5.25.
                const double m = double(b.get(x, y) & 0x7FFFFFFF) / std::ldexp(1.0, t);
                // A sample below one unit never becomes significant and adds no reduction.
                if (m < 1) continue;
                // For m = 5.25, rebuilt is 5.5 and the reduction 27.5625 - 0.0625 = 27.5; under
                // the lossless option it is the full 27.5625.
                const double rebuilt = (options & OptionLosslessDistortion) ? m : std::floor(m) + 0.5;
                expected += m * m - (m - rebuilt) * (m - rebuilt);
            }
        // The tolerance scales with the expected value, so a block that codes no significant
        // sample must report exactly 0.
        EXPECT_NEAR(whole.dists.back(), expected, 1e-12 * expected);
    }
}

// ---------------------------------------------------------------------------
// Worked values.

// Loads a one-pass block, then puts the given decisions in place of the pass's.
struct OnePass {
    // Owned by the OnePass and released by its destructor.
    EncoderState* s = nullptr;
    int32_t build;
    // One entry per decision; contexts are ignored for raw passes.
    std::vector<uint8_t> decisions, contexts;

    // Initialises an 8x8 state, loads a 1x1 block of magnitude 1, which codes one pass at plane 0
    // in one segment, then overwrites that pass's recorded decisions.
    OnePass(int32_t b, int32_t termination, bool raw, std::vector<uint8_t> d, std::vector<uint8_t> cx)
        : build(b), decisions(std::move(d)), contexts(std::move(cx)) {
        EXPECT_EQ(BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(b)(&s, 8, 8), StatusOk);
        // The single sample, with step 4 as the row distance of a one-word row.
        const int32_t one = 1;
        int32_t bits, passes, segments;
        EXPECT_EQ(BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(b)(
                      &one, 4, 1, 1, s, 0, 31, termination, 0, raw ? OptionSelectiveBypass : 0, &bits, &passes,
                      &segments),
                  StatusOk);
        // Reaches into the build's coder directly, so the layout of EncoderCoder must match every
        // build.
        EncoderCoder* c = s->coder;
        // The recorded stream: context × 2 + bit per decision, the bare bit when raw.
        for (size_t i = 0; i < decisions.size(); ++i)
            c->decisions[i] = uint8_t(raw ? decisions[i] : 2 * contexts[i] + decisions[i]);
        // The pass's symbol count and the total are both set, so StoreBits codes exactly the
        // injected decisions and nothing from the load.
        c->passSymbolCount[0] = c->passSymbols = int32_t(decisions.size());
        // Mode 1 marks the pass raw in both the per-pass table and the current mode.
        c->passModes[0] = c->passMode = raw ? 1 : 0;
    }
    // Frees the state when the OnePass goes out of scope; the status is not checked here.
    ~OnePass() { BuildEntry<Export::zubiEncodeFree_JPEG2K>(build)(s); }
    // Stores the whole pass in one call with 64 bytes of room, expecting `more` to be cleared, and
    // trims the buffer to the size written.
    std::vector<uint8_t> Store() {
        std::vector<uint8_t> out(64);
        int32_t size = 64, more = 1;
        EXPECT_EQ(BuildEntry<Export::zubiEncodeStoreBits_JPEG2K_1u>(build)(out.data(), &size, s, &more), StatusOk);
        EXPECT_EQ(more, 0);
        out.resize(size_t(size));
        return out;
    }
};

TEST_P(EncoderTest, TerminationsOfWorkedSegments) {
    struct Case {
        std::vector<uint8_t> decisions, contexts;
        std::vector<uint8_t> flush, predictable, nearOptimal;
    };
    // Each case lists the expected bytes for flush, predictable and near-optimal termination of
    // the same decisions; an empty list means that termination writes no bytes at all.
    const Case cases[] = {
        {{0}, {0}, {0x7F}, {0x00}, {0x00}},
        {{1}, {0}, {0xFF, 0x7F}, {0xAC}, {}},
        {{1, 1}, {0, 0}, {0xFF, 0x7F}, {0xD7}, {}},
        {{0, 0, 0, 0, 0}, {2, 2, 2, 2, 2}, {0xFF, 0x7F}, {0x12}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decisions.size() << " decisions " << int(c.decisions[0]) << " in context "
                                        << int(c.contexts[0]));
        EXPECT_EQ(OnePass(build(), TerminationFlush, false, c.decisions, c.contexts).Store(), c.flush);
        // The out-of-range termination values 7 and -1 are expected to code exactly as flush.
        EXPECT_EQ(OnePass(build(), 7, false, c.decisions, c.contexts).Store(), c.flush);
        EXPECT_EQ(OnePass(build(), -1, false, c.decisions, c.contexts).Store(), c.flush);
        EXPECT_EQ(OnePass(build(), TerminationPredictable, false, c.decisions, c.contexts).Store(), c.predictable);
        EXPECT_EQ(OnePass(build(), TerminationNearOptimal, false, c.decisions, c.contexts).Store(), c.nearOptimal);
    }
}

TEST_P(EncoderTest, RawSegmentsArePaddedAndStuffed) {
    struct Case {
        std::vector<uint8_t> decisions;
        std::vector<uint8_t> bytes;
    };
    // Raw bits are packed from the top bit down and a partial last byte is padded with alternating
    // bits starting at 0: 1,0,1 then 0,1,0,1,0 gives 0xAA. Nine ones give 0xFF, then a stuffed 0,
    // the ninth 1 and padding 0,1,0,1,0,1, that is 0x55.
    const Case cases[] = {
        {{1, 0, 1}, {0xAA}},
        {{1, 1, 1, 1, 1, 1, 1}, {0xFE}},
        {{1, 1, 1, 1, 1, 1, 1, 1, 1}, {0xFF, 0x55}},
        {{1, 1, 1, 1, 1, 1, 1, 1}, {0xFF}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decisions.size() << " raw decisions");
        // Contexts are all zero because the constructor records the bare bit in raw mode.
        OnePass pass(build(), TerminationFlush, true, c.decisions, std::vector<uint8_t>(c.decisions.size()));
        EXPECT_EQ(pass.Store(), c.bytes);
        int32_t rate = -1;
        ASSERT_EQ(BuildEntry<Export::zubiEncodeGetRate_JPEG2K>(build())(pass.s, 0, &rate), StatusOk);
        // A final 0xFF is left out of the rate.
        EXPECT_EQ(rate, int32_t(c.bytes.size()) - (!c.bytes.empty() && c.bytes.back() == 0xFF ? 1 : 0));
    }
}

// When the low end's carry meets an 0xFF in B, the near-optimal termination
// keeps the 0xFF and puts the carry in the top bit of the next byte.
TEST_P(EncoderTest, NearOptimalCarryIntoFF) {
    // No decisions are injected; the fields set below put the coder straight into the state whose
    // termination is tested.
    OnePass pass(build(), TerminationNearOptimal, false, {}, {});
    EncoderCoder* c = pass.s->coder;
    // Marks the coder as having coded since its last restart, with one formed byte waiting in mqB
    // that is not to be dropped.
    c->codedSinceRestart = 1;
    c->dropFirstByte = 0;
    c->bytesFormed = 1;
    c->mqB = 0xFF;
    // With CT = 1 the termination has one bit left before the next byte is formed.
    c->mqCT = 1;
    c->mqA = 0x8000;
    c->mqC = 0x4000000;  // low = C << CT has bit 27 set
    // low 0x8000000, high 0x8010000: L = 0x80, H = 0x80; 0xFF is kept, 0x80
    // follows, then one more byte settles the interval.
    EXPECT_EQ(pass.Store(), (std::vector<uint8_t>{0xFF, 0x80, 0x00}));
}

TEST_P(EncoderTest, DistortionOfWorkedBlocks) {
    struct Case {
        uint32_t magnitude;
        int32_t magnitudeBits;
        int32_t options;
        double dist;
    };
    // With magnitudeBits 27, t = 4: 16 is m = 1, rebuilt at 1.5 for a reduction of 1 - 0.25 =
    // 0.75, or 1 when rebuilt exactly; 24 is m = 1.5, rebuilt at 1.5, reduction 2.25. 2^30 at t =
    // 0 is rebuilt at 1.5 × 2^30, leaving 2^60 - 0.25 × 2^60.
    const Case cases[] = {
        {1u << 4, 27, 0, 0.75},                        // index 0 of the mid-point table at plane t
        {1u << 4, 27, OptionLosslessDistortion, 1.0},  // exact reconstruction
        {3u << 3, 27, 0, 2.25},                        // 1.5 × 2^t: index 32
        {1u << 30, 31, 0, 0.75 * std::ldexp(1.0, 60)}, // exponent 47
    };
    for (const Case& k : cases) {
        CodeBlock b(1, 1);
        b.at(0, 0) = k.magnitude;
        // Termination 0 and subband 0; only the first pass's distortion is checked.
        const Coded r = EncodeBlock(build(), b, Coding{0, k.magnitudeBits, 0, k.options});
        ASSERT_GE(r.passes, 1);
        // Exact equality: each expected value is exactly representable as a double.
        EXPECT_EQ(r.dists[0], k.dist) << "magnitude " << k.magnitude;
    }
    // A refinement can raise the error: pass distortions may fall.
    CodeBlock b(1, 1);
    // 64 sets only bit 6: pass 0 rebuilds it at 96, error 32² = 1024; the refinement of plane 5 in
    // pass 2 codes a 0 and rebuilds at 80, error 16² = 256, so the reduction grows by 768 = 6144 ×
    // 2^-3.
    b.at(0, 0) = 0b1000000;  // refined with bits 0: y = 0 each time, 6144 per plane
    const Coded r = EncodeBlock(build(), b, Coding{0, 31, 0, 0});
    // Planes 6 down to 0: 1 + 3 × 6 = 19 passes.
    ASSERT_EQ(r.passes, 19);
    EXPECT_EQ(r.dists[2] - r.dists[1], 6144.0 * std::ldexp(1.0, 2 * 5 - 13));
    // 95 is rebuilt at 96 after plane 6, error 1; refining with bit 5 = 0 moves it to 80, error
    // 225, so the cumulative reduction drops.
    b.at(0, 0) = 0b1011111;  // y = 0.98...: near the old reconstruction point
    const Coded n = EncodeBlock(build(), b, Coding{0, 31, 0, 0});
    EXPECT_LT(n.dists[2], n.dists[1]);
}

// Blocks far beyond 4096 samples in which one kind of pass sums past 2^31
// table units. A sample's share of the distortion up to the end of plane q
// is its error before coding less its error once rebuilt from the planes
// down to q: at the middle of what they leave open, or exactly on the lowest
// plane under the lossless option. No magnitude has a bit more than six
// below a coded plane, so the estimate is exact.
TEST_P(EncoderTest, DistortionOfLargeBlocksIsExact) {
    struct Case {
        const char* name;
        int32_t width, height;
        uint32_t even, odd;  // magnitudes on the two colours of a checkerboard
        int32_t magnitudeBits, options;
    };
    // The largest state: its streams just fit 32-bit sizes.
    constexpr int32_t kLargestHeight = 32;
    // The width at which the stream bytes of every column over the 32 / 4 = 8 stripes still fit
    // INT32_MAX; the last check shows one more column is refused.
    constexpr int32_t kLargestWidth = INT32_MAX / codeblock::kStreamBytesPerColumn / (kLargestHeight / 4);
    const Case cases[] = {
        {"300x300, all significant in the top clean-up", 300, 300, 2032, 2032, 31, 0},
        {"significance propagation of the odd colour", 400, 400, 1024, 1016, 31, 0},
        {"lossless refinement", 560, 560, 2, 2, 31, OptionLosslessDistortion},
        {"largest state, lossless clean-up", kLargestWidth, kLargestHeight, 127, 127, 25, OptionLosslessDistortion},
    };
    auto init = BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(build());
    auto load = BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(build());
    auto dist = BuildEntry<Export::zubiEncodeGetDist_JPEG2K>(build());
    auto release = BuildEntry<Export::zubiEncodeFree_JPEG2K>(build());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CodeBlock b(k.width, k.height);
        int64_t odd = 0;
        for (int32_t y = 0; y < k.height; ++y)
            for (int32_t x = 0; x < k.width; ++x) {
                odd += (x + y) & 1;
                // Checkerboard magnitudes with the sign set on odd rows; the reductions depend
                // only on the magnitudes.
                b.at(x, y) = ((x + y) & 1 ? k.odd : k.even) | (y & 1 ? 0x80000000u : 0u);
            }
        // odd counts the samples with x + y odd; the rest take the even magnitude.
        const int64_t even = int64_t(k.width) * k.height - odd;
        EncoderState* s = nullptr;
        ASSERT_EQ(init(&s, k.width, k.height), StatusOk);
        int32_t bits, passes, segments;
        ASSERT_EQ(load(b.data(), b.step, k.width, k.height, s, 0, k.magnitudeBits, 0, 0, k.options, &bits, &passes,
                       &segments),
                  StatusOk);
        // top is the highest plane holding a set bit; passes run from the clean-up of top down to
        // plane t.
        const int32_t t = 31 - k.magnitudeBits, top = bits - 1;
        ASSERT_EQ(passes, 3 * (top - t) + 1);
        // The pass that closes plane q is its clean-up, index 3 × (top - q), and its distortion is
        // the cumulative reduction down to q.
        for (int32_t q = top; q >= t; --q) {
            const bool exact = (k.options & OptionLosslessDistortion) && q == t;
            // Four times the reduction, so that a half step stays an integer.
            auto reduction = [&](int64_t m) {
                // Twice the mid-point rebuild, 2 × ((m >> q) + 0.5) × 2^q; zero while m is below
                // 2^q and the sample is still insignificant. Example: m = 2032, q = 10 gives 3 <<
                // 10 = 3072.
                const int64_t twiceRebuilt = exact ? 2 * m : (m >> q) ? (2 * (m >> q) + 1) << q : 0;
                // (2m)² - (2m - 2r)², four times the reduction m² - (m - r)², kept in integers.
                return 4 * m * m - (2 * m - twiceRebuilt) * (2 * m - twiceRebuilt);
            };
            const int64_t quarters = even * reduction(k.even) + odd * reduction(k.odd);
            double d = 0;
            ASSERT_EQ(dist(s, 3 * (top - q), &d), StatusOk);
            // Dividing by 4 and by 2^(2t) expresses the sum in units of the lowest coded plane.
            EXPECT_EQ(d, std::ldexp(double(quarters), -2 - 2 * t)) << "up to plane " << q;
        }
        EXPECT_EQ(release(s), StatusOk);
    }
    EncoderState* s = nullptr;
    // One column past kLargestWidth must fail with StatusNoMemory rather than overflow the size.
    EXPECT_EQ(init(&s, kLargestWidth + 1, kLargestHeight), StatusNoMemory) << "one stripe column more";
}

TEST_P(EncoderTest, CountsOfALoad) {
    struct Case {
        const char* name;
        uint32_t largest;
        int32_t magnitudeBits, options;
        int32_t bits, passes, segments;
    };
    // significantBits is the bit width of the largest magnitude whatever t is; passes count only
    // planes at or above t: 2^20 with magnitudeBits 5 (t = 26) gives 21 bits and no passes, bit 30
    // gives 1 + 3 × 30 = 91 passes, ten planes give 28. Zero, negative and INT32_MIN magnitudeBits
    // code nothing.
    const Case cases[] = {
        {"zeros", 0, 31, 0x3F, 0, 0, 0},
        {"negative zeros", 0x80000000u, 31, 0, 0, 0, 0},
        {"one at plane 0", 1, 31, 0, 1, 1, 1},
        {"2^20 above every coded plane", 1u << 20, 5, 0, 21, 0, 0},
        {"bit 30", 1u << 30, 31, 0, 31, 91, 1},
        {"ten planes, bypass", 1u << 9, 31, OptionSelectiveBypass, 10, 28, 13},
        {"ten planes, bypass, every pass", 1u << 9, 31, OptionSelectiveBypass | OptionTerminateEveryPass, 10, 28, 28},
        {"magnitudeBits 0", 5, 0, 0, 3, 0, 0},
        {"magnitudeBits -4", 5, -4, 0, 3, 0, 0},
        {"the lowest magnitudeBits", 5, INT32_MIN, 0x3F, 3, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CodeBlock b(5, 6);
        b.at(2, 3) = k.largest;
        // The second sample is half the largest, or the same word when the sign bit is set, so it
        // never sets a higher bit than the first.
        b.at(4, 5) = k.largest & 0x80000000u ? k.largest : (k.largest >> 1);
        const Coded r = EncodeBlock(build(), b, Coding{0, k.magnitudeBits, 0, k.options});
        EXPECT_EQ(r.significantBits, k.bits);
        EXPECT_EQ(r.passes, k.passes);
        EXPECT_EQ(r.segments, k.segments);
        // No passes must mean no bytes.
        if (k.passes == 0) {
            EXPECT_TRUE(r.bytes.empty());
        }
    }
}

// ---------------------------------------------------------------------------
// The state, the calls' checks and the call protocol.

TEST_P(EncoderTest, StateSizesFitTheWorstBlock) {
    struct Case {
        int32_t width, height;
        int32_t pitch, wordRows;
        int64_t streamBytes;
    };
    // streamBytes allows 1090 per column per four-row stripe: 1 × 1, 64 × 16 and 5 × 2 columns by
    // stripes.
    const Case cases[] = {{1, 1, 32, 3, 1090}, {64, 64, 288, 34, 1090 * 64 * 16}, {5, 6, 32, 5, 1090 * 5 * 2}};
    for (const Case& k : cases) {
        EXPECT_EQ(codeblock::FlagsPitchBytes(k.width), k.pitch);
        EXPECT_EQ(codeblock::FlagsWordRows(k.height), k.wordRows);
        // Every sample significant at plane 30 with neighbours everywhere:
        // the most symbols a block can record.
        CodeBlock b(k.width, k.height);
        for (int32_t y = 0; y < k.height; ++y)
            for (int32_t x = 0; x < k.width; ++x) b.at(x, y) = ((x + y) & 1) ? 0x7FFFFFFFu : 0xC0000001u;
        EncoderState* s = nullptr;
        ASSERT_EQ(BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(build())(&s, k.width, k.height), StatusOk);
        int32_t bits, passes, segments;
        // Segmentation symbols add their symbols to every clean-up, raising the recorded count
        // toward its bound.
        ASSERT_EQ(BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(build())(
                      b.data(), b.step, k.width, k.height, s, 0, 31, 0, 0, OptionSegmentationSymbols, &bits, &passes,
                      &segments),
                  StatusOk);
        // 1 + 3 × 30 passes, from plane 30 down to 0.
        EXPECT_EQ(passes, 91);
        // The recorded symbols must fit the stream sized at InitAlloc for this block size.
        EXPECT_LE(s->coder->symbolCount, k.streamBytes);
        EXPECT_EQ(BuildEntry<Export::zubiEncodeFree_JPEG2K>(build())(s), StatusOk);
    }
}

TEST_P(EncoderTest, InitAllocChecksAndRefusals) {
    auto init = BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(build());
    // Never dereferenced; it only shows whether a failing call wrote the handle.
    EncoderState* const sentinel = reinterpret_cast<EncoderState*>(uintptr_t(0x1234));
    struct Case {
        bool nullHandle;
        int32_t width, height;
        Status status;
        bool handleNull;  // after the call (else unchanged)
    };
    // A null handle is reported before a bad size; a bad size leaves the handle unchanged, while a
    // failed allocation sets it to null.
    const Case cases[] = {
        {true, 4, 4, StatusNullPointer, false},   {false, 4, 0, StatusBadSize, false},
        {false, -3, 4, StatusBadSize, false},     {true, 0, 0, StatusNullPointer, false},
        {false, 0x7FFFFFFF, 0x7FFFFFFF, StatusNoMemory, true},
        {false, 1 << 20, 1 << 12, StatusNoMemory, true},  // streams beyond 2^31 bytes
    };
    for (const Case& k : cases) {
        EncoderState* s = sentinel;
        EXPECT_EQ(init(k.nullHandle ? nullptr : &s, k.width, k.height), k.status) << k.width << "x" << k.height;
        EXPECT_EQ(s, k.handleNull ? nullptr : sentinel);
    }
    EncoderState* s = nullptr;
    ASSERT_EQ(init(&s, 1, 1), StatusOk);
    EXPECT_EQ(s->identity, codeblock::kEncoderIdentity);
    // The identity word sits at offset 0 of the state, where it is checked before anything else is
    // read.
    EXPECT_EQ(std::memcmp(s, &codeblock::kEncoderIdentity, 4), 0) << "the identity word leads the state";
    EXPECT_EQ(BuildEntry<Export::zubiEncodeFree_JPEG2K>(build())(s), StatusOk);
    // Freeing a null state is refused rather than ignored.
    EXPECT_EQ(BuildEntry<Export::zubiEncodeFree_JPEG2K>(build())(nullptr), StatusNullPointer);
}

TEST_P(EncoderTest, ArgumentChecksComeInOrderAndWriteNothing) {
    EncoderState* s = nullptr;
    ASSERT_EQ(BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(build())(&s, 16, 16), StatusOk);
    // A foreign state: valid memory whose identity word is wrong.
    std::vector<uint8_t> foreign(sizeof(EncoderState), 0);
    auto* bad = reinterpret_cast<EncoderState*>(foreign.data());
    CodeBlock b(16, 16);
    b.at(1, 1) = 4;
    const int32_t* src = b.data();
    struct Load {
        const char* name;
        const int32_t* src;
        int32_t step, width, height;
        EncoderState* state;
        int32_t magnitudeBits;
        bool nullBits, nullPasses, nullSegments;
        Status status;
    };
    // Checks run in order: null state, identity, null outputs, sizes, null src, step;
    // magnitudeBits above 31 and a block larger than the state's 16x16 are refused as bad sizes.
    // The last case shows a step is not compared with 4 × width.
    const Load loads[] = {
        {"null state", src, b.step, 16, 16, nullptr, 31, true, false, false, StatusNullPointer},
        {"identity before null outputs", src, b.step, 16, 16, bad, 31, true, false, false, StatusBadContext},
        {"null significantBits", src, b.step, 16, 16, s, 31, true, false, false, StatusNullPointer},
        {"null passes", src, b.step, 16, 16, s, 31, false, true, false, StatusNullPointer},
        {"null segments", src, b.step, 16, 16, s, 31, false, false, true, StatusNullPointer},
        {"height 0 before null src", nullptr, b.step, 16, 0, s, 31, false, false, false, StatusBadSize},
        {"width 0", src, b.step, 0, 16, s, 31, false, false, false, StatusBadSize},
        {"null src before step 0", nullptr, 0, 16, 16, s, 31, false, false, false, StatusNullPointer},
        {"step 0", src, 0, 16, 16, s, 31, false, false, false, StatusBadStep},
        {"magnitudeBits 32", src, b.step, 16, 16, s, 32, false, false, false, StatusBadSize},
        {"wider than the state", src, b.step, 17, 16, s, 31, false, false, false, StatusBadSize},
        {"taller than the state", src, b.step, 16, 17, s, 31, false, false, false, StatusBadSize},
        {"step not compared with width", src, 1, 1, 1, s, 31, false, false, false, StatusOk},
    };
    auto load = BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(build());
    for (const Load& k : loads) {
        // -7 marks outputs that a failing load must leave untouched.
        int32_t bits = -7, passes = -7, segments = -7;
        const Status st = load(k.src, k.step, k.width, k.height, k.state, 0, k.magnitudeBits, 0, 0, 0,
                               k.nullBits ? nullptr : &bits, k.nullPasses ? nullptr : &passes,
                               k.nullSegments ? nullptr : &segments);
        EXPECT_EQ(st, k.status) << k.name;
        if (st != StatusOk) {
            EXPECT_TRUE(bits == -7 && passes == -7 && segments == -7) << k.name;
        }
    }
    // Load a real block, then check the coding calls against it.
    int32_t bits, passes, segments;
    ASSERT_EQ(load(src, b.step, 16, 16, s, 0, 31, 0, 0, 0, &bits, &passes, &segments), StatusOk);
    // The only nonzero sample is 4, bit 2: planes 2, 1 and 0 give 1 + 3 × 2 = 7 passes.
    ASSERT_EQ(passes, 7);
    // Prefilled so a failing store that wrote the destination would show in dst[0].
    uint8_t dst[4] = {1, 2, 3, 4};
    struct Store {
        const char* name;
        bool nullDst, nullSize, nullMore;
        EncoderState* state;
        int32_t size;
        Status status;
    };
    // The identity is checked before any pointer, and a capacity of zero or less is refused after
    // the pointers.
    const Store stores[] = {
        {"null state", true, false, false, nullptr, 4, StatusNullPointer},
        {"identity before pointers", true, true, true, bad, 4, StatusBadContext},
        {"null dst", true, false, false, s, 4, StatusNullPointer},
        {"null size", false, true, false, s, 4, StatusNullPointer},
        {"null more", false, false, true, s, 4, StatusNullPointer},
        {"capacity 0", false, false, false, s, 0, StatusBadSize},
        {"capacity -5", false, false, false, s, -5, StatusBadSize},
    };
    auto store = BuildEntry<Export::zubiEncodeStoreBits_JPEG2K_1u>(build());
    for (const Store& k : stores) {
        int32_t size = k.size, more = -7;
        EXPECT_EQ(store(k.nullDst ? nullptr : dst, k.nullSize ? nullptr : &size, k.state, k.nullMore ? nullptr : &more),
                  k.status)
            << k.name;
        // A refused store changes neither the size, nor `more`, nor the destination.
        EXPECT_EQ(size, k.size);
        EXPECT_EQ(more, -7);
        EXPECT_EQ(dst[0], 1);
    }
    // The refused stores must not have advanced the coder's pass or symbol position.
    EXPECT_EQ(s->coder->currentPass, 0);
    EXPECT_EQ(s->coder->passSymbolsDone, 0);
    struct Read {
        const char* name;
        EncoderState* state;
        int32_t pass;
        bool nullOut;
        Status status;
    };
    // A null output is reported before an out-of-range pass, and valid passes run from 0 to passes
    // - 1.
    const Read reads[] = {
        {"null state", nullptr, 0, false, StatusNullPointer},
        {"identity", bad, 0, true, StatusBadContext},
        {"null out before pass number", s, 99, true, StatusNullPointer},
        {"pass -1", s, -1, false, StatusBadPassNumber},
        {"pass = passCount", s, 7, false, StatusBadPassNumber},
        {"last pass", s, 6, false, StatusOk},
    };
    auto rate = BuildEntry<Export::zubiEncodeGetRate_JPEG2K>(build());
    auto dist = BuildEntry<Export::zubiEncodeGetDist_JPEG2K>(build());
    for (const Read& k : reads) {
        int32_t r = -7;
        double d = -7;
        EXPECT_EQ(rate(k.state, k.pass, k.nullOut ? nullptr : &r), k.status) << k.name;
        EXPECT_EQ(dist(k.state, k.pass, k.nullOut ? nullptr : &d), k.status) << k.name;
        if (k.status != StatusOk) {
            // Failing reads leave both outputs at their markers.
            EXPECT_TRUE(r == -7 && d == -7) << k.name;
        }
    }
    EXPECT_EQ(BuildEntry<Export::zubiEncodeFree_JPEG2K>(build())(s), StatusOk);
}

TEST_P(EncoderTest, CallProtocol) {
    EncoderState* s = nullptr;
    ASSERT_EQ(BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(build())(&s, 64, 64), StatusOk);
    auto store = BuildEntry<Export::zubiEncodeStoreBits_JPEG2K_1u>(build());
    auto rate = BuildEntry<Export::zubiEncodeGetRate_JPEG2K>(build());
    uint8_t dst[256];
    // -1 marks outputs not yet written.
    int32_t size = 256, more = -1, r = -1;
    // Created, never loaded: no passes.
    EXPECT_EQ(store(dst, &size, s, &more), StatusOk);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(rate(s, 0, &r), StatusBadPassNumber);
    // A block, then calls after the end change nothing.
    std::mt19937 rng(Seed() + 4);
    const CodeBlock b = RandomBlock(7, 5, 0.7, 6, rng);
    int32_t bits, passes, segments;
    // Snapshot taken before loading; ExpectStateKept compares it with a second snapshot after the
    // stores and the distortion read.
    const MachineState before = MachineState::Read();
    ASSERT_EQ(BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(build())(
                  b.data(), b.step, b.width, b.height, s, 0, 31, 0, 0, 0, &bits, &passes, &segments),
              StatusOk);
    // Each call gets 256 bytes of room; the loop ends when StoreBits clears `more`.
    do {
        size = 256;
        ASSERT_EQ(store(dst, &size, s, &more), StatusOk);
    } while (more);
    double dist = 0;
    ASSERT_EQ(BuildEntry<Export::zubiEncodeGetDist_JPEG2K>(build())(s, passes - 1, &dist), StatusOk);
    ExpectStateKept(before, MachineState::Read());
    ASSERT_EQ(rate(s, passes - 1, &r), StatusOk);
    size = 256;
    // A store after the end writes nothing, reports no more, and leaves the last pass's rate as it
    // was.
    EXPECT_EQ(store(dst, &size, s, &more), StatusOk);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(more, 0);
    int32_t again = -1;
    EXPECT_EQ(rate(s, passes - 1, &again), StatusOk);
    EXPECT_EQ(again, r);
    // An overwritten identity word is refused.
    s->identity = 0;
    EXPECT_EQ(store(dst, &size, s, &more), StatusBadContext);
    s->identity = codeblock::kEncoderIdentity;
    EXPECT_EQ(BuildEntry<Export::zubiEncodeFree_JPEG2K>(build())(s), StatusOk);
}

// Without every-pass termination and bypass, the whole block is one MQ
// segment; with a one-byte room the last call only closes the last pass.
TEST_P(EncoderTest, OneByteCallsEndWithAnEmptyClosingCall) {
    std::mt19937 rng(Seed() + 5);
    const CodeBlock b = RandomBlock(9, 9, 0.8, 5, rng);
    // Default Coding: subband 0, magnitudeBits 31, flush termination, no options.
    const Coded ones = EncodeBlock(build(), b, Coding{}, 1);
    // One call per byte plus one final call that writes nothing and only closes the last pass.
    EXPECT_EQ(ones.calls, int32_t(ones.bytes.size()) + 1);
    EXPECT_EQ(ones.segments, 1);
}

// A raw segment ending in a complete 0xFF: its rate leaves the 0xFF out when
// one call delivers and closes it, and keeps it when the closing call comes later.
TEST_P(EncoderTest, TrailingFFRateDependsOnTheClosingCall) {
    // Eight raw ones form exactly one 0xFF.
    OnePass whole(build(), TerminationFlush, true, std::vector<uint8_t>(8, 1), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(whole.Store(), std::vector<uint8_t>{0xFF});
    int32_t r = -1;
    ASSERT_EQ(BuildEntry<Export::zubiEncodeGetRate_JPEG2K>(build())(whole.s, 0, &r), StatusOk);
    // Delivered and closed in one call, the rate is 1 - 1 = 0.
    EXPECT_EQ(r, 0);
    OnePass split(build(), TerminationFlush, true, std::vector<uint8_t>(8, 1), std::vector<uint8_t>(8, 0));
    auto store = BuildEntry<Export::zubiEncodeStoreBits_JPEG2K_1u>(build());
    uint8_t byte = 0;
    int32_t size = 1, more = -1;
    // The first one-byte call delivers the 0xFF but leaves `more` set; the second writes nothing
    // and closes the segment, so the rate keeps the 0xFF and reads 1.
    ASSERT_EQ(store(&byte, &size, split.s, &more), StatusOk);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(more, 1);
    size = 1;
    ASSERT_EQ(store(&byte, &size, split.s, &more), StatusOk);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(more, 0);
    ASSERT_EQ(BuildEntry<Export::zubiEncodeGetRate_JPEG2K>(build())(split.s, 0, &r), StatusOk);
    EXPECT_EQ(r, 1);
}

// Creates EncoderTest instances for every build, each passing its build number as the parameter.
TUVIK_INSTANTIATE_FOR_EVERY_BUILD(EncoderTest);

}  // namespace
}  // namespace tuvik::test
