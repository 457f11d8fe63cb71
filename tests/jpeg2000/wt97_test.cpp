#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "jpeg2000/plane.h"
#include "jpeg2000/reference.h"
#include "jpeg2000/reference97.h"
#include "jpeg2000/wavelet_checks.h"
#include "support/builds.h"
#include "support/fenced.h"
#include "support/machine_state.h"

namespace tuvik::test {
namespace {

using Passes = PassPair<Export::zubiWTFwdRow_D97_JPEG2K_32f_C1R, Export::zubiWTInvRow_D97_JPEG2K_32f_C1R,
                      Export::zubiWTFwdCol_D97_JPEG2K_32f_C1R, Export::zubiWTInvCol_D97_JPEG2K_32f_C1R>;
using Forward = Passes::Forward;
using Inverse = Passes::Inverse;
using Values = std::vector<float>;
using Lines = std::vector<Values>;

constexpr int32_t kMargin = 5;  // border samples need at most 4; the fifth is poison
// Largest error of one 1-D level, relative to the largest input sample.
constexpr double kLevelBound = 4e-6;

uint32_t BitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}
float FromBits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

float Get(const Plane& p, bool columns, int32_t line, int32_t pos) {
    return columns ? p.GetFloat(pos, line) : p.GetFloat(line, pos);
}
void Put(Plane& p, bool columns, int32_t line, int32_t pos, float v) {
    columns ? p.SetFloat(pos, line, v) : p.SetFloat(line, pos, v);
}
Plane LinePlane(bool columns, int32_t lines, int32_t length) {
    return test::LinePlane(columns, lines, length, kMargin, Random());
}


// The border samples a pass reads, by phase: line positions [first, 2n + last]
// of a forward pass; band samples [first, n + last] of an inverse pass.
struct Span {
    int32_t first, last;
};
Span ForwardSpan(bool lowFirst) { return lowFirst ? Span{-4, 2} : Span{-3, 3}; }
Span LowSpan(bool lowFirst) { return lowFirst ? Span{-1, 1} : Span{-2, 0}; }
constexpr Span kHighSpan{-2, 1};

struct Bands {
    Lines low, high;
};

// One forward call over `count` lines of band length n: sample(line, p) for
// every position the pass may read, random poison everywhere else. Checks
// that the call wrote nothing but the bands and kept the machine state.
Bands RunForward(Forward pass, bool columns, int32_t count, int32_t n, WaveletPhase phase,
                 const std::function<float(int32_t, int32_t)>& sample) {
    const Span span = ForwardSpan(phase == PhaseLowFirst);
    Plane src = LinePlane(columns, count, 2 * n), low = LinePlane(columns, count, n), high = LinePlane(columns, count, n);
    for (int32_t l = 0; l < count; ++l)
        for (int32_t p = span.first; p <= 2 * n + span.last; ++p) Put(src, columns, l, p, sample(l, p));
    src.Seal(); low.Seal(); high.Seal();
    const MachineState before = MachineState::Read();
    EXPECT_EQ(pass(src.floats(), src.step(), low.floats(), low.step(), high.floats(), high.step(), columns ? count : n,
                   columns ? n : count, phase),
              StatusOk);
    ExpectStateKept(before, MachineState::Read());
    EXPECT_TRUE(src.Unchanged()) << "the source plane or its borders";
    EXPECT_TRUE(low.OnlyRegionChanged()) << "the low band";
    EXPECT_TRUE(high.OnlyRegionChanged()) << "the high band";
    Bands out{Lines(size_t(count)), Lines(size_t(count))};
    for (int32_t l = 0; l < count; ++l)
        for (int32_t k = 0; k < n; ++k) {
            out.low[size_t(l)].push_back(Get(low, columns, l, k));
            out.high[size_t(l)].push_back(Get(high, columns, l, k));
        }
    return out;
}

// One inverse call: lowAt / highAt (line, k) for every band sample the pass may read.
Lines RunInverse(Inverse pass, bool columns, int32_t count, int32_t n, WaveletPhase phase,
                 const std::function<float(int32_t, int32_t)>& lowAt,
                 const std::function<float(int32_t, int32_t)>& highAt) {
    const Span lowSpan = LowSpan(phase == PhaseLowFirst);
    Plane low = LinePlane(columns, count, n), high = LinePlane(columns, count, n), dst = LinePlane(columns, count, 2 * n);
    for (int32_t l = 0; l < count; ++l) {
        for (int32_t k = lowSpan.first; k <= n + lowSpan.last; ++k) Put(low, columns, l, k, lowAt(l, k));
        for (int32_t k = kHighSpan.first; k <= n + kHighSpan.last; ++k) Put(high, columns, l, k, highAt(l, k));
    }
    low.Seal(); high.Seal(); dst.Seal();
    const MachineState before = MachineState::Read();
    EXPECT_EQ(pass(low.floats(), low.step(), high.floats(), high.step(), columns ? count : n, columns ? n : count,
                   dst.floats(), dst.step(), phase),
              StatusOk);
    ExpectStateKept(before, MachineState::Read());
    EXPECT_TRUE(low.Unchanged()) << "the low band or its borders";
    EXPECT_TRUE(high.Unchanged()) << "the high band or its borders";
    EXPECT_TRUE(dst.OnlyRegionChanged()) << "the output plane";
    Lines out{size_t(count)};
    for (int32_t l = 0; l < count; ++l)
        for (int32_t p = 0; p < 2 * n; ++p) out[size_t(l)].push_back(Get(dst, columns, l, p));
    return out;
}

// Of a line of `length` samples from coordinate a, the number at even
// coordinates (the low band's share).
size_t LowCount(int32_t length, int64_t a) { return size_t(a % 2 != 0 ? length / 2 : (length + 1) / 2); }

// Lines of any length >= 2 whose first sample has coordinate a, driven the
// way a codec drives the passes: a line of odd length gets one extension
// sample inside the pass's line (its extra band sample is dropped), and the
// border samples are the symmetric extension.
Bands ForwardLines(Forward pass, bool columns, const Lines& lines, int64_t a, WaveletPhase highFirst = PhaseHighFirst) {
    const int32_t count = int32_t(lines.size()), length = int32_t(lines[0].size()), n = (length + 1) / 2;
    const bool odd = a % 2 != 0;
    Bands bands = RunForward(pass, columns, count, n, odd ? highFirst : PhaseLowFirst, [&](int32_t l, int32_t p) {
        return lines[size_t(l)][size_t(reference::Pse(a + p, a, a + length) - a)];
    });
    const size_t lowCount = LowCount(length, a), highCount = size_t(length) - lowCount;
    for (Values& v : bands.low) v.resize(lowCount);
    for (Values& v : bands.high) v.resize(highCount);
    return bands;
}

// Low samples sit at even coordinates, high samples at odd ones.
Values Interleave(const Values& low, const Values& high, int64_t a) {
    Values y;
    size_t l = 0, h = 0;
    for (size_t i = 0; i < low.size() + high.size(); ++i) y.push_back((a + int64_t(i)) % 2 == 0 ? low[l++] : high[h++]);
    return y;
}

// The inverse of ForwardLines: the bands continued by symmetric extension of
// the interleaved signal.
Lines InverseLines(Inverse pass, bool columns, const Bands& bands, int64_t a, WaveletPhase highFirst = PhaseHighFirst) {
    const int32_t count = int32_t(bands.low.size());
    const int32_t length = int32_t(bands.low[0].size() + bands.high[0].size()), n = (length + 1) / 2;
    const bool odd = a % 2 != 0;
    Lines y;
    for (int32_t l = 0; l < count; ++l) y.push_back(Interleave(bands.low[size_t(l)], bands.high[size_t(l)], a));
    auto Y = [&](int32_t l, int64_t coordinate) { return y[size_t(l)][size_t(reference::Pse(coordinate, a, a + length) - a)]; };
    Lines out = RunInverse(
        pass, columns, count, n, odd ? highFirst : PhaseLowFirst,
        [&](int32_t l, int32_t k) { return Y(l, a + 2 * k + odd); }, [&](int32_t l, int32_t k) { return Y(l, a + 2 * k + !odd); });
    for (Values& v : out) v.resize(size_t(length));
    return out;
}

Values RandomValues(size_t length, float bound) {
    std::uniform_real_distribution<float> value(-bound, bound);
    Values v(length);
    for (float& s : v) s = value(Random());
    return v;
}

Lines RandomLines(size_t count, size_t length, float bound) {
    Lines lines;
    for (size_t l = 0; l < count; ++l) lines.push_back(RandomValues(length, bound));
    return lines;
}

float Largest(const Lines& lines) {
    float m = 0;
    for (const Values& v : lines)
        for (float s : v) m = std::max(m, std::fabs(s));
    return m;
}

// Every sample of `got` within bound of `expected`.
testing::AssertionResult Near(const Values& got, const reference97::Signal& expected, double bound) {
    for (size_t i = 0; i < got.size(); ++i) {
        const double error = std::fabs(double(got[i]) - double(expected[i]));
        if (!(error <= bound))
            return testing::AssertionFailure() << "sample " << i << ": " << got[i] << ", expected "
                                               << double(expected[i]) << " (error " << error << ", bound " << bound << ")";
    }
    return testing::AssertionSuccess();
}

// The standard's analysis of one line at coordinate a, split into its bands.
void ReferenceBands(const Values& line, int64_t a, reference97::Signal& low, reference97::Signal& high) {
    const int64_t length = int64_t(line.size());
    const auto y = reference97::Analyse([&](int64_t i) { return reference97::Real(line[size_t(reference::Pse(i, a, a + length) - a)]); },
                                        a, a + length);
    low.clear();
    high.clear();
    for (int64_t i = 0; i < length; ++i) (reference97::IsOdd(a + i) ? high : low).push_back(y[size_t(i)]);
}

reference97::Signal ReferenceSynthesis(const Values& y, int64_t a) {
    const int64_t length = int64_t(y.size());
    return reference97::Synthesise([&](int64_t i) { return reference97::Real(y[size_t(reference::Pse(i, a, a + length) - a)]); },
                                   a, a + length);
}

enum BuildClass { kClassPx, kClassA6T7, kClassW7 };
BuildClass ClassOf(int32_t build) { return build == kPx ? kClassPx : build == kW7 ? kClassW7 : kClassA6T7; }

class Wt97Test : public testing::TestWithParam<int32_t> {};

TEST_P(Wt97Test, ChecksArgumentsInOrderAndWritesNothingOnFailure) {
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        ExpectWaveletArgumentChecks<float>(passes.forward, passes.inverse, kMargin);
    }
}

// The worked values, bit for bit, per class of build: px, a6 and t7, w7. A
// case gives one line with every border sample its phase reads; the results
// are low[0..n) then high[0..n) (forward) or the line (inverse). kAny marks a
// value the case does not fix.
constexpr uint32_t kAny = 0xFFFFFFFFu;
TEST_P(Wt97Test, WorkedBitPatterns) {
    enum Where { kRows = 1, kColumns = 2, kBoth = 3 };
    struct Case {
        const char* what;
        bool inverse;
        int where;
        WaveletPhase phase;
        Values line;  // forward: from the first border position; inverse: the low band from its first border sample
        Values high;  // inverse: the high band from sample -2
        std::vector<uint32_t> px, a6t7, w7;  // w7 empty: as a6 and t7
    };
    const Values kImpulseLow = {0, 0, 0, 0, 0, 0, 1, 0, 0};   // x[-4..4], x[2] = 1
    const Values kImpulseHigh = {0, 0, 0, 1, 0, 0, 0, 0, 0};  // x[-3..5], x[0] = 1
    const Case cases[] = {
        // Band length 1: the high-pass filter centred on the high sample.
        {"impulse, low first", false, kBoth, PhaseLowFirst, kImpulseLow, {}, {0xBDA03385, 0xBF175D96},
         {0xBDA03385, 0xBF175D96}, {}},
        {"impulse, high first", false, kBoth, PhaseHighFirst, kImpulseHigh, {}, {0x3E88A26A, 0x3F8EBB2C},
         {0x3E88A26A, 0x3F8EBB2C}, {}},
        {"10 20 30 40, low first", false, kBoth, PhaseLowFirst, {30, 40, 30, 20, 10, 20, 30, 40, 30, 20, 10}, {},
         {0x41444367, 0x41FAEF28, 0x3F2CB053, 0x410A69F9}, {0x41444367, 0x41FAEF28, 0x3F2CB075, 0x410A69F9}, {}},
        {"10 20 30 40, high first, row grouping", false, kRows, PhaseHighFirst,
         {40, 30, 20, 10, 20, 30, 40, 30, 20, 10, 20}, {}, {kAny, kAny, kAny, kAny}, {kAny, 0x4216EF28, kAny, kAny}, {}},
        {"10 20 30 40, high first, column grouping", false, kColumns, PhaseHighFirst,
         {40, 30, 20, 10, 20, 30, 40, 30, 20, 10, 20}, {}, {kAny, kAny, kAny, kAny}, {kAny, 0x4216EF27, kAny, kAny}, {}},
        {"inverse of 10 20 30 40", true, kRows, PhaseLowFirst,
         {31.366776f, 12.266456f, 31.366776f, 31.366776f, 12.266456f},
         {8.650872f, 0.6745675f, 0.6745675f, 8.650872f, 0.6745675f, 0.6745675f},
         {0x411FFFFF, 0x41A00002, 0x41F00001, 0x42200001}, {0x411FFFFE, 0x41A00000, 0x41F00000, 0x42200000}, {}},
        {"inverse, high first, tail grouping", true, kBoth, PhaseHighFirst, {37, 1, 1, -1, -8}, {9, 5, -5, 6, 2, -5},
         {0xC0B5E501, 0x3F775D96, 0x408FB874, 0xC0410377}, {0xC0B5E501, 0x3F775D96, 0x408FB874, 0xC0410377}, {}},
        {"inverse, low first, column tail", true, kColumns, PhaseLowFirst, {33, -3, -5, 26, 14}, {7, 0, -3, -7, 0, -7},
         {0xC084FD08, 0xC133072C, 0xC0875E93, 0x40E7AA02}, {0xC084FD08, 0xC133072C, 0xC0875E93, 0x40E7A9F8}, {}},
        {"inverse, low first, row tail", true, kRows, PhaseLowFirst, {33, -3, -5, 26, 14}, {7, 0, -3, -7, 0, -7},
         {kAny, kAny, kAny, 0x40E7AA00}, {0xC084FD08, 0xC133072C, 0xC0875E93, 0x40E7AA00}, {}},
        {"inverse of ones, row", true, kRows, PhaseLowFirst, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0},
         {0x3F7FFFFF, 0x3F7FFFFE, 0x3F7FFFFF, 0x3F7FFFFD}, {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}, {}},
        {"inverse of ones, column", true, kColumns, PhaseLowFirst, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0},
         {0x3F7FFFFF, 0x3F7FFFFE, 0x3F7FFFFF, 0x3F7FFFFE}, {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}, {}},
    };
    const int32_t build = GetParam();
    for (const Case& c : cases) {
        const std::vector<uint32_t>& expected =
            ClassOf(build) == kClassPx ? c.px : ClassOf(build) == kClassW7 && !c.w7.empty() ? c.w7 : c.a6t7;
        const int32_t n = int32_t(expected.size()) / 2;
        const bool lowFirst = c.phase == PhaseLowFirst;
        for (bool columns : {false, true}) {
            if (!(c.where & (columns ? kColumns : kRows))) continue;
            SCOPED_TRACE(testing::Message() << c.what << (columns ? " (column)" : " (row)"));
            const Passes passes = Passes::Of(build, columns);
            Values got;
            if (c.inverse) {
                const int32_t lowFirstIndex = LowSpan(lowFirst).first;
                got = RunInverse(
                    passes.inverse, columns, 1, n, c.phase,
                    [&](int32_t, int32_t k) { return c.line[size_t(k - lowFirstIndex)]; },
                    [&](int32_t, int32_t k) { return c.high[size_t(k - kHighSpan.first)]; })[0];
            } else {
                const int32_t first = ForwardSpan(lowFirst).first;
                const Bands b = RunForward(passes.forward, columns, 1, n, c.phase,
                                           [&](int32_t, int32_t p) { return c.line[size_t(p - first)]; });
                got = b.low[0];
                got.insert(got.end(), b.high[0].begin(), b.high[0].end());
            }
            for (size_t i = 0; i < expected.size(); ++i) {
                if (expected[i] == kAny) continue;
                EXPECT_EQ(BitsOf(got[i]), expected[i]) << "result " << i << ": " << got[i] << " expected "
                                                       << FromBits(expected[i]);
            }
        }
    }
}

// Constant lines: gain 1 at low pass and 0 at high pass, exact in the single
// precision builds for every band length and phase; px rounds once per store
// and lands a few units in the last place off.
TEST_P(Wt97Test, ConstantLines) {
    const int32_t build = GetParam();
    const bool exact = build != kPx;
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(build, columns);
        for (int32_t n = 1; n <= 20; ++n) {
            for (WaveletPhase phase : {PhaseLowFirst, PhaseHighFirst}) {
                SCOPED_TRACE(testing::Message() << (columns ? "columns" : "rows") << ", n " << n << ", phase " << phase);
                const Bands b = RunForward(passes.forward, columns, 3, n, phase, [](int32_t, int32_t) { return 1.0f; });
                const Lines x = RunInverse(passes.inverse, columns, 3, n, phase, [](int32_t, int32_t) { return 1.0f; },
                                           [](int32_t, int32_t) { return 0.0f; });
                for (int32_t k = 0; k < n; ++k) {
                    EXPECT_EQ(b.low[0][size_t(k)], 1.0f) << "low " << k;
                    if (exact) EXPECT_EQ(b.high[0][size_t(k)], 0.0f) << "high " << k;
                    else EXPECT_LT(std::fabs(b.high[0][size_t(k)]), 1e-7f) << "high " << k;
                }
                for (int32_t p = 0; p < 2 * n; ++p) {
                    if (exact) EXPECT_EQ(x[2][size_t(p)], 1.0f) << "position " << p;
                    else EXPECT_NEAR(x[2][size_t(p)], 1.0f, 3e-7f) << "position " << p;
                }
                if (!exact && phase == PhaseLowFirst && n >= 2) {
                    // The values px gives on threads' default 53-bit precision.
                    for (int32_t k = 0; k < n; ++k)
                        EXPECT_FLOAT_EQ(b.high[1][size_t(k)], k == 0 || k == n - 1 ? 4.4505729e-8f : 1.215756e-8f)
                            << "high " << k;
                }
            }
        }
    }
}

// Random lines of every length from 2 to 40 and some long ones, at an even
// and an odd start, several lines per call: forward and inverse lie within
// the bound of the standard's transform in long double, and the inverse of
// the forward gives the lines back.
TEST_P(Wt97Test, RandomLinesFollowTheStandardAndComeBack) {
    TUVIK_SEED_TRACE();
    const WaveletPhase highFirstValues[] = {1, 5, -1};  // every non-zero phase acts as PhaseHighFirst
    std::vector<int32_t> lengths;
    for (int32_t length = 2; length <= 40; ++length) lengths.push_back(length);
    for (int32_t length : {127, 256, 515}) lengths.push_back(length);
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        const size_t count = columns ? 13 : 3;  // whole vectors and single columns
        for (int32_t length : lengths) {
            for (int64_t a : {int64_t(6), int64_t(13)}) {
                SCOPED_TRACE(testing::Message() << (columns ? "columns" : "rows") << ", length " << length << ", start " << a);
                const WaveletPhase highFirst = highFirstValues[length % 3];
                const Lines lines = RandomLines(count, size_t(length), 1000.0f);
                const double bound = kLevelBound * Largest(lines);
                const Bands bands = ForwardLines(passes.forward, columns, lines, a, highFirst);
                for (size_t l = 0; l < count; ++l) {
                    reference97::Signal low, high;
                    ReferenceBands(lines[l], a, low, high);
                    EXPECT_TRUE(Near(bands.low[l], low, bound)) << "low band, line " << l;
                    EXPECT_TRUE(Near(bands.high[l], high, bound)) << "high band, line " << l;
                }
                const Lines back = InverseLines(passes.inverse, columns, bands, a, highFirst);
                for (size_t l = 0; l < count; ++l) {
                    reference97::Signal original(lines[l].begin(), lines[l].end());
                    EXPECT_TRUE(Near(back[l], original, 2 * bound)) << "round trip, line " << l;
                }
                const Bands random{RandomLines(count, LowCount(length, a), 1000.0f),
                                   RandomLines(count, size_t(length) - LowCount(length, a), 1000.0f)};
                const Lines synthesis = InverseLines(passes.inverse, columns, random, a, highFirst);
                const double synthesisBound = kLevelBound * std::max(Largest(random.low), Largest(random.high));
                for (size_t l = 0; l < count; ++l)
                    EXPECT_TRUE(Near(synthesis[l], ReferenceSynthesis(Interleave(random.low[l], random.high[l], a), a),
                                     synthesisBound))
                        << "inverse, line " << l;
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// Border samples enter the results exactly as line samples do: every sample
// a pass may read is random rather than a mirror of the line, and the results
// follow the standard's lifting over the line so extended. Band length 1
// included, where the high sample is the high-pass filter centred on its own
// position.
TEST_P(Wt97Test, BorderSamplesEnterLikeLineSamples) {
    TUVIK_SEED_TRACE();
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        for (int32_t n = 1; n <= 14; ++n) {
            for (int32_t a : {0, 1}) {
                const int32_t count = 1 + (n + 5 * a) % 13;
                const WaveletPhase phase = a != 0 ? PhaseHighFirst : PhaseLowFirst;
                SCOPED_TRACE(testing::Message() << (columns ? "columns" : "rows") << ", n " << n << ", phase " << phase
                                                << ", lines " << count);
                Lines line(size_t(count), Values(size_t(2 * n + 8)));  // positions -4 .. 2n + 3
                for (Values& v : line)
                    for (float& s : v) s = value(Random());
                const Bands b = RunForward(passes.forward, columns, count, n, phase,
                                           [&](int32_t l, int32_t p) { return line[size_t(l)][size_t(p + 4)]; });
                for (int32_t l = 0; l < count; ++l) {
                    // Band sample k of the low (or high) band lies at line position 2k + a (or 2k + 1 - a).
                    const auto y = reference97::Analyse([&](int64_t i) { return reference97::Real(line[size_t(l)][size_t(i - a + 4)]); },
                                                        a, a + 2 * n);
                    reference97::Signal low, high;
                    for (int32_t k = 0; k < n; ++k) {
                        low.push_back(y[size_t(2 * k + a)]);
                        high.push_back(y[size_t(2 * k + 1 - a)]);
                    }
                    const double bound = kLevelBound * Largest({line[size_t(l)]});
                    EXPECT_TRUE(Near(b.low[size_t(l)], low, bound)) << "forward, line " << l << ", low band";
                    EXPECT_TRUE(Near(b.high[size_t(l)], high, bound)) << "forward, line " << l << ", high band";
                }

                // Band samples -2 .. n + 2; the pass reads those of its border sets.
                Lines lowBand(size_t(count), Values(size_t(n + 5))), highBand(size_t(count), Values(size_t(n + 5)));
                for (Lines* band : {&lowBand, &highBand})
                    for (Values& v : *band)
                        for (float& s : v) s = value(Random());
                const Lines x = RunInverse(
                    passes.inverse, columns, count, n, phase,
                    [&](int32_t l, int32_t k) { return lowBand[size_t(l)][size_t(k + 2)]; },
                    [&](int32_t l, int32_t k) { return highBand[size_t(l)][size_t(k + 2)]; });
                for (int32_t l = 0; l < count; ++l) {
                    // Position p is coordinate a + p: low sample k at 2k + 2a, high sample k at 2k + 1.
                    const auto expected = reference97::Synthesise(
                        [&](int64_t i) {
                            return reference97::Real(reference97::IsOdd(i)
                                                         ? highBand[size_t(l)][size_t(reference::FloorDiv(i - 1, 2) + 2)]
                                                         : lowBand[size_t(l)][size_t(reference::FloorDiv(i, 2) - a + 2)]);
                        },
                        a, a + 2 * n);
                    const double bound = kLevelBound * std::max(Largest({lowBand[size_t(l)]}), Largest({highBand[size_t(l)]}));
                    EXPECT_TRUE(Near(x[size_t(l)], expected, bound)) << "inverse, line " << l;
                }
                if (testing::Test::HasFailure()) return;
            }
        }
    }
}

// A unit impulse gives the taps of the filters: every band sample of the
// forward pass (the analysis filters centred on its position) and every
// position of the inverse pass (the synthesis filters centred on the band
// sample's position), as the standard's transform gives them.
TEST_P(Wt97Test, ImpulseResponsesAreTheFilterTaps) {
    constexpr int32_t n = 16;
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        for (int32_t a : {0, 1}) {
            const WaveletPhase phase = a != 0 ? PhaseHighFirst : PhaseLowFirst;
            for (int32_t at : {14, 15}) {
                SCOPED_TRACE(testing::Message() << (columns ? "columns" : "rows") << ", phase " << phase << ", impulse at " << at);
                const Bands b = RunForward(passes.forward, columns, 2, n, phase,
                                           [&](int32_t, int32_t p) { return p == at ? 1.0f : 0.0f; });
                const auto y = reference97::Analyse([&](int64_t i) { return i == at + a ? 1.0L : 0.0L; }, a, a + 2 * n);
                reference97::Signal low, high;
                for (int32_t k = 0; k < n; ++k) {
                    low.push_back(y[size_t(2 * k + a)]);
                    high.push_back(y[size_t(2 * k + 1 - a)]);
                }
                EXPECT_TRUE(Near(b.low[1], low, 3e-7)) << "low band";
                EXPECT_TRUE(Near(b.high[1], high, 3e-7)) << "high band";
                for (bool highBand : {false, true}) {
                    const int32_t k0 = at / 2;
                    auto impulse = [&](bool band) {
                        return [=](int32_t, int32_t k) { return band == highBand && k == k0 ? 1.0f : 0.0f; };
                    };
                    const Lines x = RunInverse(passes.inverse, columns, 2, n, phase, impulse(false), impulse(true));
                    // The band sample sits at coordinate 2 k0 + 2a (low) or 2 k0 + 1 (high).
                    const int64_t centre = highBand ? 2 * k0 + 1 : 2 * k0 + 2 * a;
                    const auto expected = reference97::Synthesise([&](int64_t i) { return i == centre ? 1.0L : 0.0L; },
                                                                  a, a + 2 * n);
                    EXPECT_TRUE(Near(x[1], expected, 3e-7)) << (highBand ? "high" : "low") << " band impulse";
                }
            }
        }
    }
}

// Bands of one 2-D level: the column pass, then the row pass on both of its bands.
struct Level {
    Lines ll, hl, lh, hh;
};

Lines Transpose(const Lines& a) {
    Lines t(a[0].size(), Values(a.size()));
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t c = 0; c < a[r].size(); ++c) t[c][r] = a[r][c];
    return t;
}

// Two levels of an image of odd size at an odd origin, each a column pass and
// the row passes with the borders laid out as a codec does: every band lies
// within the bound of the standard's separable transform in long double, and
// the inverse levels give the image back.
TEST_P(Wt97Test, ImageLevelsFollowTheStandardAndReconstruct) {
    TUVIK_SEED_TRACE();
    const int32_t build = GetParam();
    const Passes rows = Passes::Of(build, false), cols = Passes::Of(build, true);
    constexpr int32_t kWidth = 37, kHeight = 29;
    int64_t u0 = 3, v0 = 5;
    const Lines image = RandomLines(kHeight, kWidth, 255.0f);
    Lines current = image;
    std::vector<Level> levels;
    std::vector<std::pair<int64_t, int64_t>> origins;
    for (int32_t level = 0; level < 2; ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level + 1);
        const Bands vertical = ForwardLines(cols.forward, true, Transpose(current), v0);
        const Bands low = ForwardLines(rows.forward, false, Transpose(vertical.low), u0);
        const Bands high = ForwardLines(rows.forward, false, Transpose(vertical.high), u0);
        // The standard: every column, then every row, in long double.
        std::vector<reference97::Signal> columnLow, columnHigh;
        for (const Values& column : Transpose(current)) {
            reference97::Signal l, h;
            ReferenceBands(column, v0, l, h);
            columnLow.push_back(l);
            columnHigh.push_back(h);
        }
        const double columnMax = std::max(Largest(vertical.low), Largest(vertical.high));
        const double bound = kLevelBound * (2.6 * Largest(current) + columnMax);  // the column error through the row filter
        auto check = [&](const std::vector<reference97::Signal>& columnBand, const Bands& got, const char* name) {
            for (size_t r = 0; r < columnBand[0].size(); ++r) {
                Values row;  // the exact column band's row, rounded only to feed the row analysis
                reference97::Signal exactRow;
                for (const auto& c : columnBand) exactRow.push_back(c[r]);
                const int64_t length = int64_t(exactRow.size());
                const auto y = reference97::Analyse(
                    [&](int64_t i) { return exactRow[size_t(reference::Pse(i, u0, u0 + length) - u0)]; }, u0, u0 + length);
                reference97::Signal l, h;
                for (int64_t i = 0; i < length; ++i) (reference97::IsOdd(u0 + i) ? h : l).push_back(y[size_t(i)]);
                EXPECT_TRUE(Near(got.low[r], l, bound)) << name << "L, row " << r;
                EXPECT_TRUE(Near(got.high[r], h, bound)) << name << "H, row " << r;
            }
        };
        check(columnLow, low, "L then ");
        check(columnHigh, high, "H then ");
        levels.push_back({low.low, low.high, high.low, high.high});
        origins.emplace_back(u0, v0);
        current = low.low;
        u0 = (u0 + 1) / 2;
        v0 = (v0 + 1) / 2;
    }
    for (int32_t level = 1; level >= 0; --level) {
        const Level& b = levels[size_t(level)];
        const auto [u, v] = origins[size_t(level)];
        const Lines low = InverseLines(rows.inverse, false, {current, b.hl}, u);
        const Lines high = InverseLines(rows.inverse, false, {b.lh, b.hh}, u);
        current = Transpose(InverseLines(cols.inverse, true, {Transpose(low), Transpose(high)}, v));
    }
    for (size_t r = 0; r < image.size(); ++r) {
        const reference97::Signal original(image[r].begin(), image[r].end());
        EXPECT_TRUE(Near(current[r], original, 4 * 4 * kLevelBound * 255.0)) << "row " << r;
    }
}

// A plane whose every line sits flush against a page that may not be
// touched, at its end or at its start: a pass that reads one sample past the
// samples [first, last] of a line, on the fenced side, faults. Lines are rows
// (each in a page of its own) or columns (each row of samples in a page).
class FencedLines {
public:
    FencedLines(bool columns, int32_t lines, int32_t first, int32_t last, bool flushEnd)
        : pages_(columns ? last - first + 1 : lines) {
        const int32_t page = pages_.pageBytes();
        const int32_t bytes = columns ? 4 * lines : 4 * (last - first + 1);
        const int32_t offset = flushEnd ? page - bytes : 0;
        step_ = pages_.step();
        base_ = columns ? pages_.page(0) + offset - intptr_t(first) * step_ : pages_.page(0) + offset - 4 * intptr_t(first);
        for (int32_t line = 0; line < lines; ++line)
            for (int32_t p = first; p <= last; ++p) {
                const float v = float(line - p);
                std::memcpy(base_ + (columns ? intptr_t(p) * step_ + 4 * line : intptr_t(line) * step_ + 4 * p), &v, 4);
            }
    }
    bool ok() const { return pages_.ok(); }
    float* data() { return reinterpret_cast<float*>(base_); }
    int32_t step() const { return step_; }

private:
    FencedRows pages_;
    uint8_t* base_;
    int32_t step_;
};

// No pass reads outside the border samples of its phase, in any direction:
// every line is fenced on one side and then on the other.
TEST_P(Wt97Test, ReadsNothingPastItsBorderSamples) {
    for (bool columns : {false, true}) {
        const Passes passes = Passes::Of(GetParam(), columns);
        for (int32_t n : {1, 2, 3, 4, 5, 8, 13}) {
            for (int32_t count : {1, 5, 12}) {
                for (WaveletPhase phase : {PhaseLowFirst, PhaseHighFirst}) {
                    for (bool flushEnd : {false, true}) {
                        SCOPED_TRACE(testing::Message() << (columns ? "columns" : "rows") << ", n " << n << ", lines "
                                                        << count << ", phase " << phase << (flushEnd ? ", end" : ", start"));
                        const bool lowFirst = phase == PhaseLowFirst;
                        const Span line = ForwardSpan(lowFirst), lowSpan = LowSpan(lowFirst);
                        const int32_t width = columns ? count : n, height = columns ? n : count;
                        FencedLines src(columns, count, line.first, 2 * n - 1 + line.last + 1, flushEnd);
                        FencedLines low(columns, count, lowSpan.first, n + lowSpan.last, flushEnd);
                        FencedLines high(columns, count, kHighSpan.first, n + kHighSpan.last, flushEnd);
                        ASSERT_TRUE(src.ok() && low.ok() && high.ok());
                        EXPECT_EQ(passes.forward(src.data(), src.step(), low.data(), low.step(), high.data(), high.step(),
                                                 width, height, phase),
                                  StatusOk);
                        EXPECT_EQ(passes.inverse(low.data(), low.step(), high.data(), high.step(), width, height,
                                                 src.data(), src.step(), phase),
                                  StatusOk);
                    }
                }
            }
        }
    }
}

// A column pass over a plane wider than any strip or block of columns that a
// build works in, with an odd column at the end, gives every column the bits
// of a call on that column alone.
TEST_P(Wt97Test, WideColumnPlanesActColumnByColumn) {
    TUVIK_SEED_TRACE();
    const Passes passes = Passes::Of(GetParam(), true);
    constexpr int32_t kWidth = 2 * 2048 + 259, kBorder = 4;
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (int32_t n : {2, 3, 9}) {
        for (WaveletPhase phase : {PhaseLowFirst, PhaseHighFirst}) {
            SCOPED_TRACE(testing::Message() << "n " << n << ", phase " << phase);
            // Planes of kWidth columns with kBorder rows above and below.
            auto plane = [&](int32_t rows) {
                Values v(size_t(kWidth) * size_t(rows + 2 * kBorder));
                for (float& s : v) s = value(Random());
                return v;
            };
            auto row0 = [&](Values& v) { return v.data() + kBorder * kWidth; };
            const int32_t step = 4 * kWidth;
            Values src = plane(2 * n), low = plane(n), high = plane(n), lowAlone = low, highAlone = high;
            ASSERT_EQ(passes.forward(row0(src), step, row0(low), step, row0(high), step, kWidth, n, phase), StatusOk);
            for (int32_t c = 0; c < kWidth; ++c)
                ASSERT_EQ(passes.forward(row0(src) + c, step, row0(lowAlone) + c, step, row0(highAlone) + c, step, 1, n,
                                         phase),
                          StatusOk);
            EXPECT_TRUE(low == lowAlone && high == highAlone) << "forward";
            Values dst = plane(2 * n), dstAlone = dst;
            ASSERT_EQ(passes.inverse(row0(low), step, row0(high), step, kWidth, n, row0(dst), step, phase), StatusOk);
            for (int32_t c = 0; c < kWidth; ++c)
                ASSERT_EQ(passes.inverse(row0(low) + c, step, row0(high) + c, step, 1, n, row0(dstAlone) + c, step, phase),
                          StatusOk);
            EXPECT_TRUE(dst == dstAlone) << "inverse";
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(Wt97Test);

// The same samples through every build: a6 and t7 agree bit for bit, w7
// agrees with them but in the two samples its grouping changes at the end of
// a low-first row (and somewhere in these lines it does change them), and
// each build's column pass agrees with its row pass but where the two group
// or round differently at the ends of a line. Planes start at random offsets
// with random padding, so every alignment of the vector paths is met.
TEST(Wt97BuildsTest, BuildsAndDirectionsAgreeWhereThePassesPromise) {
    TUVIK_SEED_TRACE();
    const std::vector<int32_t> lengths = {1, 2, 3, 4, 5, 6, 7, 9, 12, 16, 23, 40, 101, 300};
    const std::vector<int32_t> counts = {1, 3, 4, 5, 8, 9, 11, 13, 40};
    int w7Differences = 0;
    for (int32_t n : lengths) {
        for (int32_t count : counts) {
            for (WaveletPhase phase : {PhaseLowFirst, PhaseHighFirst}) {
                SCOPED_TRACE(testing::Message() << "n " << n << ", lines " << count << ", phase " << phase);
                const bool lowFirst = phase == PhaseLowFirst;
                std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
                Lines source(size_t(count), Values(size_t(2 * n + 8))), lowBand(size_t(count), Values(size_t(n + 4))),
                    highBand(size_t(count), Values(size_t(n + 4)));
                for (Lines* lines : {&source, &lowBand, &highBand})
                    for (Values& v : *lines)
                        for (float& s : v) s = value(Random());
                auto sample = [&](int32_t l, int32_t p) { return source[size_t(l)][size_t(p + 4)]; };
                auto lowAt = [&](int32_t l, int32_t k) { return lowBand[size_t(l)][size_t(k + 2)]; };
                auto highAt = [&](int32_t l, int32_t k) { return highBand[size_t(l)][size_t(k + 2)]; };
                Bands forward[kBuildCount][2];
                Lines inverse[kBuildCount][2];
                for (int32_t build = 0; build < kBuildCount; ++build) {
                    for (bool columns : {false, true}) {
                        const Passes passes = Passes::Of(build, columns);
                        forward[build][columns] = RunForward(passes.forward, columns, count, n, phase, sample);
                        inverse[build][columns] = RunInverse(passes.inverse, columns, count, n, phase, lowAt, highAt);
                    }
                }
                // Which results may differ: forward low and high band sample k, inverse position p.
                auto bits = [](float v) { return BitsOf(v); };
                auto compare = [&](const char* what, const Bands& a, const Bands& b, auto mayDiffer, int* differences) {
                    for (int32_t l = 0; l < count; ++l)
                        for (int32_t k = 0; k < n; ++k)
                            for (bool high : {false, true}) {
                                const float x = (high ? a.high : a.low)[size_t(l)][size_t(k)];
                                const float y = (high ? b.high : b.low)[size_t(l)][size_t(k)];
                                if (bits(x) == bits(y)) continue;
                                if (mayDiffer(high, k)) {
                                    if (differences) ++*differences;
                                    continue;
                                }
                                ADD_FAILURE() << what << ", line " << l << (high ? ", high " : ", low ") << k << ": " << x
                                              << " and " << y;
                            }
                };
                auto compareLines = [&](const char* what, const Lines& a, const Lines& b, auto mayDiffer) {
                    for (int32_t l = 0; l < count; ++l)
                        for (int32_t p = 0; p < 2 * n; ++p) {
                            const float x = a[size_t(l)][size_t(p)], y = b[size_t(l)][size_t(p)];
                            if (bits(x) != bits(y) && !mayDiffer(p))
                                ADD_FAILURE() << what << ", line " << l << ", position " << p << ": " << x << " and " << y;
                        }
                };
                const auto never = [](auto...) { return false; };
                const bool longLine = n >= 2;
                for (bool columns : {false, true}) {
                    compare(columns ? "a6 and t7 columns" : "a6 and t7 rows", forward[kA6][columns], forward[kT7][columns],
                            never, nullptr);
                    compareLines("a6 and t7 inverse", inverse[kA6][columns], inverse[kT7][columns], never);
                    compareLines("w7 and t7 inverse", inverse[kW7][columns], inverse[kT7][columns], never);
                }
                compare("w7 and t7 columns", forward[kW7][true], forward[kT7][true], never, nullptr);
                compare("w7 and t7 rows", forward[kW7][false], forward[kT7][false],
                        [&](bool, int32_t k) { return lowFirst && longLine && k == n - 1; }, &w7Differences);
                for (int32_t build : {kA6, kW7, kT7}) {
                    SCOPED_TRACE(kBuildNames[build]);
                    compare("row and column", forward[build][false], forward[build][true],
                            [&](bool high, int32_t k) {
                                if (!longLine || k != n - 1) return false;
                                return lowFirst ? build != kW7 : !high;
                            },
                            nullptr);
                    compareLines("row and column inverse", inverse[build][false], inverse[build][true],
                                 [&](int32_t p) { return lowFirst && longLine && p == 2 * n - 1; });
                }
                // px rounds at other places at the ends of a line; inside, rows and columns agree.
                compare("px row and column", forward[kPx][false], forward[kPx][true],
                        [&](bool, int32_t k) { return k < 3 || k >= n - 3; }, nullptr);
                compareLines("px row and column inverse", inverse[kPx][false], inverse[kPx][true],
                             [&](int32_t p) { return p < 6 || p >= 2 * n - 6; });
                if (testing::Test::HasFailure()) return;
            }
        }
    }
    EXPECT_GT(w7Differences, 0) << "w7's grouping at the end of a low-first row never changed a result";
}


}  // namespace
}  // namespace tuvik::test
