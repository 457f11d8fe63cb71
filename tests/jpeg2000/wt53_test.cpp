#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "jpeg2000/plane.h"
#include "jpeg2000/reference.h"
#include "jpeg2000/wavelet_checks.h"
#include "support/builds.h"
#include "support/machine_state.h"

namespace tuvik::test {
namespace {

using reference::Image;
using reference::Signal;

using Passes = PassPair<Export::zubiWTFwdRow_B53_JPEG2K_32s_C1R, Export::zubiWTInvRow_B53_JPEG2K_32s_C1R,
                      Export::zubiWTFwdCol_B53_JPEG2K_32s_C1R, Export::zubiWTInvCol_B53_JPEG2K_32s_C1R>;
using Forward = Passes::Forward;
using Inverse = Passes::Inverse;

constexpr int32_t kMargin = 3;  // border samples need at most 2; the third is poison

// Line `line`, position `pos` of a plane: along a row, or down a column.
int32_t Get(const Plane& p, bool columns, int32_t line, int32_t pos) {
    return columns ? p.Get(pos, line) : p.Get(line, pos);
}
void Put(Plane& p, bool columns, int32_t line, int32_t pos, int64_t v) {
    columns ? p.Set(pos, line, uint32_t(v)) : p.Set(line, pos, uint32_t(v));
}
Plane LinePlane(bool columns, int32_t lines, int32_t length) {
    return test::LinePlane(columns, lines, length, kMargin, Random());
}


// Low samples sit at even coordinates, high samples at odd ones.
struct Split {
    Image low, high;
};
Signal Interleave(const Signal& low, const Signal& high, int64_t a) {
    Signal y(low.size() + high.size());
    for (size_t i = 0; i < y.size(); ++i) {
        const bool even = (a + int64_t(i)) % 2 == 0;
        const size_t first = even ? size_t(a % 2) : size_t(1 - a % 2);
        y[i] = (even ? low : high)[(i - first) / 2];
    }
    return y;
}
void Deinterleave(const Signal& y, int64_t a, Split& out) {
    Signal low, high;
    for (size_t i = 0; i < y.size(); ++i) ((a + int64_t(i)) % 2 == 0 ? low : high).push_back(y[i]);
    out.low.push_back(low);
    out.high.push_back(high);
}

// One forward pass over lines whose first sample has coordinate a, the way a
// codec drives it: a line of odd length gets one extension sample inside the
// pass's line (its extra band sample is dropped), and only the border samples
// the pass may read are laid out, by symmetric extension; every other byte
// around the planes is random poison. Also checks that the call wrote nothing
// but the bands and kept the machine state.
Split ForwardLines(Forward pass, bool columns, const Image& lines, int64_t a, WaveletPhase highFirst = PhaseHighFirst) {
    const int32_t count = int32_t(lines.size()), length = int32_t(lines[0].size()), n = (length + 1) / 2;
    const bool odd = a % 2 != 0;
    Plane src = LinePlane(columns, count, 2 * n), low = LinePlane(columns, count, n), high = LinePlane(columns, count, n);
    for (int32_t l = 0; l < count; ++l)
        for (int32_t p = odd ? -1 : -2; p <= (odd ? 2 * n + 1 : 2 * n); ++p)
            Put(src, columns, l, p, lines[size_t(l)][size_t(reference::Pse(a + p, a, a + length) - a)]);
    src.Seal(); low.Seal(); high.Seal();
    const MachineState before = MachineState::Read();
    EXPECT_EQ(pass(src.data(), src.step(), low.data(), low.step(), high.data(), high.step(), columns ? count : n,
                   columns ? n : count, odd ? highFirst : PhaseLowFirst),
              StatusOk);
    ExpectStateKept(before, MachineState::Read());
    EXPECT_TRUE(src.Unchanged()) << "the source plane or its borders";
    EXPECT_TRUE(low.OnlyRegionChanged()) << "the low band";
    EXPECT_TRUE(high.OnlyRegionChanged()) << "the high band";
    const int32_t lowCount = odd ? length / 2 : (length + 1) / 2;
    Split out;
    for (int32_t l = 0; l < count; ++l) {
        Signal lo, hi;
        for (int32_t k = 0; k < lowCount; ++k) lo.push_back(Get(low, columns, l, k));
        for (int32_t k = 0; k < length - lowCount; ++k) hi.push_back(Get(high, columns, l, k));
        out.low.push_back(lo);
        out.high.push_back(hi);
    }
    return out;
}

// The inverse of ForwardLines: the bands continued by symmetric extension of
// the interleaved signal, only at the band samples the pass may read.
Image InverseLines(Inverse pass, bool columns, const Split& bands, int64_t a, WaveletPhase highFirst = PhaseHighFirst) {
    const int32_t count = int32_t(bands.low.size());
    const int32_t length = int32_t(bands.low[0].size() + bands.high[0].size()), n = (length + 1) / 2;
    const bool odd = a % 2 != 0;
    Plane low = LinePlane(columns, count, n), high = LinePlane(columns, count, n), dst = LinePlane(columns, count, 2 * n);
    for (int32_t l = 0; l < count; ++l) {
        const Signal y = Interleave(bands.low[size_t(l)], bands.high[size_t(l)], a);
        auto Y = [&](int64_t coordinate) { return y[size_t(reference::Pse(coordinate, a, a + length) - a)]; };
        for (int32_t k = odd ? -1 : 0; k <= (odd ? n - 1 : n); ++k) Put(low, columns, l, k, Y(a + 2 * k + odd));
        for (int32_t k = -1; k <= n; ++k) Put(high, columns, l, k, Y(a + 2 * k + !odd));
    }
    low.Seal(); high.Seal(); dst.Seal();
    const MachineState before = MachineState::Read();
    EXPECT_EQ(pass(low.data(), low.step(), high.data(), high.step(), columns ? count : n, columns ? n : count,
                   dst.data(), dst.step(), odd ? highFirst : PhaseLowFirst),
              StatusOk);
    ExpectStateKept(before, MachineState::Read());
    EXPECT_TRUE(low.Unchanged()) << "the low band or its borders";
    EXPECT_TRUE(high.Unchanged()) << "the high band or its borders";
    EXPECT_TRUE(dst.OnlyRegionChanged()) << "the output plane";
    Image out(size_t(count), Signal(size_t(length), 0));
    for (int32_t l = 0; l < count; ++l)
        for (int32_t p = 0; p < length; ++p) out[size_t(l)][size_t(p)] = Get(dst, columns, l, p);
    return out;
}

Signal RandomSignal(size_t length, int64_t bound) {
    std::uniform_int_distribution<int64_t> value(-bound, bound);
    Signal s(length);
    for (int64_t& v : s) v = value(Random());
    return s;
}

class Wt53Test : public testing::TestWithParam<int32_t> {};

TEST_P(Wt53Test, ChecksArgumentsInOrderAndWritesNothingOnFailure) {
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        ExpectWaveletArgumentChecks<int32_t>(passes.forward, passes.inverse, kMargin);
    }
}

// The worked values: one line with its border samples, as a row and as a column.
TEST_P(Wt53Test, WorkedValues) {
    struct Case {
        WaveletPhase phase;
        std::vector<int64_t> line;  // from the first border position the phase reads
        Signal low, high;
    };
    const Case forward[] = {
        {PhaseLowFirst, {30, 20, 10, 20, 30, 40, 30}, {10, 33}, {0, 10}},
        {PhaseLowFirst, {0, -3, -1, 5, 0}, {0}, {6}},  // rounds toward minus infinity
        {PhaseLowFirst, {0, 0, 2147483647, 0, 1}, {2147483647}, {1073741824}},  // x[0] + x[2] wraps
        {PhaseHighFirst, {4, 10, 2, 6, 8}, {4}, {7}},
    };
    struct InverseCase {
        WaveletPhase phase;
        Signal low, high;  // from the first border sample the phase reads
        Signal line;
    };
    const InverseCase inverse[] = {
        {PhaseLowFirst, {10, 33, 33}, {0, 0, 10, 0}, {10, 20, 30, 40}},
        {PhaseHighFirst, {7, 4}, {3, 7, 1}, {10, 2}},
    };
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        for (const Case& c : forward) {
            const int32_t n = int32_t(c.low.size()), first = c.phase == PhaseLowFirst ? -2 : -1;
            Plane src = LinePlane(columns, 1, 2 * n), low = LinePlane(columns, 1, n), high = LinePlane(columns, 1, n);
            for (size_t i = 0; i < c.line.size(); ++i) Put(src, columns, 0, first + int32_t(i), c.line[i]);
            ASSERT_EQ(passes.forward(src.data(), src.step(), low.data(), low.step(), high.data(), high.step(), n, n,
                                     c.phase),
                      StatusOk);
            for (int32_t k = 0; k < n; ++k) {
                EXPECT_EQ(Get(low, columns, 0, k), c.low[size_t(k)]) << "low " << k << (columns ? " (column)" : " (row)");
                EXPECT_EQ(Get(high, columns, 0, k), c.high[size_t(k)]) << "high " << k << (columns ? " (column)" : " (row)");
            }
        }
        for (const InverseCase& c : inverse) {
            const int32_t n = int32_t(c.line.size()) / 2, lowFirst = c.phase == PhaseLowFirst ? 0 : -1;
            Plane low = LinePlane(columns, 1, n), high = LinePlane(columns, 1, n), dst = LinePlane(columns, 1, 2 * n);
            for (size_t i = 0; i < c.low.size(); ++i) Put(low, columns, 0, lowFirst + int32_t(i), c.low[i]);
            for (size_t i = 0; i < c.high.size(); ++i) Put(high, columns, 0, -1 + int32_t(i), c.high[i]);
            ASSERT_EQ(passes.inverse(low.data(), low.step(), high.data(), high.step(), n, n, dst.data(), dst.step(),
                                     c.phase),
                      StatusOk);
            for (int32_t p = 0; p < 2 * n; ++p)
                EXPECT_EQ(Get(dst, columns, 0, p), c.line[size_t(p)]) << "position " << p << (columns ? " (column)" : " (row)");
        }
    }
}

// Every length from 2 to 64 and some long ones, at an even and an odd start,
// several lines per call, values up to 2^28 in magnitude: forward and inverse
// equal the standard.
TEST_P(Wt53Test, RandomLinesEqualTheStandardsLifting) {
    TUVIK_SEED_TRACE();
    constexpr int64_t kBound = int64_t(1) << 28;
    const WaveletPhase highFirstValues[] = {1, 7, -1};  // every non-zero phase acts as PhaseHighFirst
    std::vector<int32_t> lengths;
    for (int32_t length = 2; length <= 64; ++length) lengths.push_back(length);
    for (int32_t length : {255, 256, 385, 514}) lengths.push_back(length);
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        const size_t count = columns ? 11 : 3;  // a column pass runs whole vectors and single columns
        for (int32_t length : lengths) {
            for (int64_t a : {int64_t(6), int64_t(13)}) {
                SCOPED_TRACE(testing::Message() << (columns ? "columns" : "rows") << ", length " << length << ", start " << a);
                const WaveletPhase highFirst = highFirstValues[length % 3];
                Image lines(count);
                for (Signal& s : lines) s = RandomSignal(size_t(length), kBound);
                Split expected;
                for (const Signal& s : lines) Deinterleave(reference::Analyse(s, a), a, expected);
                const Split bands = ForwardLines(passes.forward, columns, lines, a, highFirst);
                EXPECT_EQ(bands.low, expected.low);
                EXPECT_EQ(bands.high, expected.high);

                Split random;
                Image expectedLines;
                for (size_t l = 0; l < count; ++l) {
                    const Signal y = RandomSignal(size_t(length), kBound);
                    Deinterleave(y, a, random);
                    expectedLines.push_back(reference::Synthesise(y, a));
                }
                EXPECT_EQ(InverseLines(passes.inverse, columns, random, a, highFirst), expectedLines);
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// Border samples enter the results exactly as line samples do: every sample
// a pass may read is random rather than a mirror of the line (with mirrored
// borders a pass that used a line sample in place of its mirror image would
// go unnoticed), and the results equal the standard's lifting steps on the
// line so extended. All widths of a column pass from 1 to 12.
TEST_P(Wt53Test, BorderSamplesEnterLikeLineSamples) {
    TUVIK_SEED_TRACE();
    std::uniform_int_distribution<int64_t> value(-(int64_t(1) << 28), int64_t(1) << 28);
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        for (int32_t n = 1; n <= 20; ++n) {
            for (int32_t a : {0, 1}) {
                const int32_t count = 1 + (n + 5 * a) % 12;
                const WaveletPhase phase = a != 0 ? PhaseHighFirst : PhaseLowFirst;
                SCOPED_TRACE(testing::Message() << (columns ? "columns" : "rows") << ", n " << n << ", phase " << phase
                                                << ", lines " << count);
                // Band sample k of the low (or high) band lies at line position 2k + a (or 2k + 1 - a).
                Plane src = LinePlane(columns, count, 2 * n), low = LinePlane(columns, count, n),
                      high = LinePlane(columns, count, n);
                for (int32_t l = 0; l < count; ++l)
                    for (int32_t p = -2; p <= 2 * n + 1; ++p) Put(src, columns, l, p, value(Random()));
                ASSERT_EQ(passes.forward(src.data(), src.step(), low.data(), low.step(), high.data(), high.step(),
                                         columns ? count : n, columns ? n : count, phase),
                          StatusOk);
                for (int32_t l = 0; l < count; ++l) {
                    const Signal y = reference::FilterAnalyse(
                        [&](int64_t i) { return int64_t(Get(src, columns, l, int32_t(i - a))); }, a, a + 2 * n);
                    for (int32_t k = 0; k < n; ++k) {
                        EXPECT_EQ(Get(low, columns, l, k), y[size_t(2 * k + a)]) << "forward, line " << l << ", low " << k;
                        EXPECT_EQ(Get(high, columns, l, k), y[size_t(2 * k + 1 - a)]) << "forward, line " << l << ", high " << k;
                    }
                }

                Plane dst = LinePlane(columns, count, 2 * n);
                for (int32_t l = 0; l < count; ++l) {
                    for (int32_t k = -1; k <= n; ++k) {
                        Put(low, columns, l, k, value(Random()));
                        Put(high, columns, l, k, value(Random()));
                    }
                }
                ASSERT_EQ(passes.inverse(low.data(), low.step(), high.data(), high.step(), columns ? count : n,
                                         columns ? n : count, dst.data(), dst.step(), phase),
                          StatusOk);
                for (int32_t l = 0; l < count; ++l) {
                    auto Y = [&](int64_t i) {
                        const bool even = i % 2 == 0;
                        const int64_t k = (i - a - (even ? a : 1 - a)) / 2;
                        return int64_t(Get(even ? low : high, columns, l, int32_t(k)));
                    };
                    const Signal x = reference::FilterSynthesise(Y, a, a + 2 * n);
                    for (int32_t p = 0; p < 2 * n; ++p)
                        EXPECT_EQ(Get(dst, columns, l, p), x[size_t(p)]) << "inverse, line " << l << ", position " << p;
                }
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// Sums that overflow wrap the same way in every build: any 32-bit samples,
// each vector build compared with px.
TEST(Wt53WrapTest, OverflowingSumsWrapAsInPx) {
    TUVIK_SEED_TRACE();
    constexpr int64_t kBound = INT32_MAX;
    for (int32_t build : {kA6, kW7, kT7}) {
        for (bool columns : {false, true}) {
            const Passes passes = Passes::Of(build, columns), px = Passes::Of(kPx, columns);
            for (int32_t length : {2, 9, 16, 33, 200}) {
                for (int64_t a : {int64_t(0), int64_t(1)}) {
                    SCOPED_TRACE(testing::Message() << kBuildNames[build] << ", " << (columns ? "columns" : "rows")
                                                    << ", length " << length << ", start " << a);
                    Image lines(5);
                    for (Signal& s : lines) s = RandomSignal(size_t(length), kBound);
                    const Split bands = ForwardLines(passes.forward, columns, lines, a);
                    const Split expected = ForwardLines(px.forward, columns, lines, a);
                    EXPECT_EQ(bands.low, expected.low);
                    EXPECT_EQ(bands.high, expected.high);
                    EXPECT_EQ(InverseLines(passes.inverse, columns, bands, a),
                              InverseLines(px.inverse, columns, bands, a));
                }
            }
        }
    }
}

reference::Bands ForwardLevel(int32_t build, const Image& image, int64_t u0, int64_t v0) {
    const Split vertical = ForwardLines(Passes::Of(build, true).forward, true, reference::Transpose(image), v0);
    const Forward rows = Passes::Of(build, false).forward;
    const Split low = ForwardLines(rows, false, reference::Transpose(vertical.low), u0);
    const Split high = ForwardLines(rows, false, reference::Transpose(vertical.high), u0);
    return {low.low, low.high, high.low, high.high};
}

Image InverseLevel(int32_t build, const reference::Bands& b, int64_t u0, int64_t v0) {
    const Inverse rows = Passes::Of(build, false).inverse;
    const Image low = InverseLines(rows, false, {b.ll, b.hl}, u0);
    const Image high = InverseLines(rows, false, {b.lh, b.hh}, u0);
    const Split vertical{reference::Transpose(low), reference::Transpose(high)};
    return reference::Transpose(InverseLines(Passes::Of(build, true).inverse, true, vertical, v0));
}

int64_t CeilHalf(int64_t v) { return (v + 1) / 2; }

// A three-component image of odd size at an odd origin: colour transform,
// three levels, each a column pass and the row passes with the borders laid
// out as a codec does; the bands equal the standard's and everything comes
// back exactly.
TEST_P(Wt53Test, ImageDecompositionEqualsTheStandardAndReconstructs) {
    TUVIK_SEED_TRACE();
    const int32_t build = GetParam();
    constexpr int32_t kWidth = 37, kHeight = 29, kLevels = 3;
    constexpr int64_t kU0 = 3, kV0 = 5;
    Plane planes[3] = {Plane(kHeight, kWidth, 1, Random(), 5), Plane(kHeight, kWidth, 1, Random(), 5),
                       Plane(kHeight, kWidth, 1, Random(), 5)};
    Image original[3];
    for (int32_t k = 0; k < 3; ++k) {
        for (int32_t r = 0; r < kHeight; ++r) {
            original[k].push_back(RandomSignal(kWidth, 2048));
            for (int32_t c = 0; c < kWidth; ++c) planes[k].Set(r, c, uint32_t(original[k][size_t(r)][size_t(c)]));
        }
    }
    int32_t* const pointers[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    ASSERT_EQ(BuildEntry<Export::zubiRCTFwd_JPEG2K_32s_P3IR>(build)(pointers, planes[0].step(), kWidth, kHeight), StatusOk);
    Image components[3];
    for (int32_t k = 0; k < 3; ++k) components[k] = Image(kHeight, Signal(kWidth));
    for (int32_t r = 0; r < kHeight; ++r) {
        for (int32_t c = 0; c < kWidth; ++c) {
            int64_t expected[3];
            reference::RctForward(original[0][r][c], original[1][r][c], original[2][r][c], expected);
            for (int32_t k = 0; k < 3; ++k) {
                components[k][size_t(r)][size_t(c)] = planes[k].Get(r, c);
                ASSERT_EQ(planes[k].Get(r, c), expected[k]) << "component " << k << " at " << r << ", " << c;
            }
        }
    }

    for (int32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(testing::Message() << "component " << k);
        std::vector<reference::Bands> levels;
        std::vector<int64_t> u0s, v0s;
        Image current = components[k];
        int64_t u0 = kU0, v0 = kV0;
        for (int32_t level = 0; level < kLevels; ++level) {
            SCOPED_TRACE(testing::Message() << "level " << level + 1);
            const reference::Bands bands = ForwardLevel(build, current, u0, v0);
            const reference::Bands expected = reference::Analyse2D(current, u0, v0);
            ASSERT_EQ(bands.ll, expected.ll);
            ASSERT_EQ(bands.hl, expected.hl);
            ASSERT_EQ(bands.lh, expected.lh);
            ASSERT_EQ(bands.hh, expected.hh);
            levels.push_back(bands);
            u0s.push_back(u0);
            v0s.push_back(v0);
            current = bands.ll;
            u0 = CeilHalf(u0);
            v0 = CeilHalf(v0);
        }
        for (int32_t level = kLevels - 1; level >= 0; --level) {
            reference::Bands bands = levels[size_t(level)];
            bands.ll = current;
            current = InverseLevel(build, bands, u0s[size_t(level)], v0s[size_t(level)]);
        }
        ASSERT_EQ(current, components[k]);
    }

    ASSERT_EQ(BuildEntry<Export::zubiRCTInv_JPEG2K_32s_P3IR>(build)(pointers, planes[0].step(), kWidth, kHeight), StatusOk);
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t r = 0; r < kHeight; ++r)
            for (int32_t c = 0; c < kWidth; ++c) ASSERT_EQ(planes[k].Get(r, c), original[k][size_t(r)][size_t(c)]);
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(Wt53Test);

}  // namespace
}  // namespace tuvik::test
