// Every vector build samples a request as px does: the same destination
// sizes, source indices and fractions, also where a position or a scaled
// size lies within a rounding error of a whole number, and whatever the
// build's floating-point unit holds doubles in.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "resize/resize_support.h"
#include "resize/vector_support.h"

namespace tuvik::test {
namespace {

class ResizeSampling : public testing::TestWithParam<int32_t> {
protected:
    int32_t build() const { return GetParam(); }
};
TUVIK_INSTANTIATE_FOR_VECTOR_BUILDS(ResizeSampling);

// One axis of a request: a region of `size` samples starting `origin`
// samples into the image, with `after` image samples beyond it. The other
// axis has six samples at factor 1, which every mode maps onto themselves.
struct Axis {
    bool vertical;
    int32_t size, origin, after;
    double factor, shift;
    int32_t scales;  // 0: the factor is the source step per destination sample
    int32_t requested;
};

std::ostream& operator<<(std::ostream& os, const Axis& a) {
    return os << (a.vertical ? "rows" : "columns") << ": size " << a.size << " origin " << a.origin << " after "
              << a.after << std::setprecision(17) << (a.scales ? " factor " : " step ") << a.factor << " shift "
              << a.shift << " requested " << a.requested;
}

// The destination samples a build writes along the axis, four values each.
// Along the axis the image holds [s mod 3 == 0], [s mod 3 == 1],
// [s mod 3 == 2] and s for source sample s. Nearest copies them, so the last
// names the source sample. Linear makes of the three indicators exactly the
// fraction f, 1 - f rounded once and 0, in the places that the sample's index
// modulo 3 decides, in every build; and of the last the index plus the
// fraction, rounded once by the row passes and in each build's own way by
// the column blends.
using Samples = std::vector<std::array<float, 4>>;

Samples SampleAxis(int32_t build, InterpolationMode mode, const Axis& a) {
    const int32_t length = a.origin + a.size + a.after, across = 6;
    Image<float> src(a.vertical ? across : length, a.vertical ? length : across, 4);
    src.Fill([&](int32_t x, int32_t y, int32_t c) {
        const int32_t s = a.vertical ? y : x;
        return c == 3 ? float(s) : s % 3 == c ? 1.0f : 0.0f;
    });
    Image<float> dst(a.vertical ? across : a.requested, a.vertical ? a.requested : across, 4, 0, 0xFF);
    const Rect region = a.vertical ? Rect{0, a.origin, across, a.size} : Rect{a.origin, 0, a.size, across};
    const double xf = a.vertical ? 1.0 : a.factor, yf = a.vertical ? a.factor : 1.0;
    Status status = StatusOk;
    Checked([&] {
        status = Engine(build, src, region, dst, xf, yf, 4, 4, mode, a.scales, a.vertical ? 0.0 : a.shift,
                        a.vertical ? a.shift : 0.0);
    });
    EXPECT_EQ(status, StatusOk);
    Samples out;
    for (int32_t k = 0; k < a.requested; ++k) {
        std::array<float, 4> v;
        std::memcpy(v.data(), a.vertical ? &dst.at(0, k) : &dst.at(k, 0), sizeof v);
        if (BitsOf(v[0]) == 0xFFFFFFFFu) break;  // never written: beyond the kept size
        out.push_back(v);
    }
    return out;
}

// The same index and fraction: the indicators bit for bit, the index plus
// fraction within half a sample where column blends round it.
bool SameSample(const std::array<float, 4>& a, const std::array<float, 4>& b, bool blended) {
    for (int32_t c = 0; c < 3; ++c)
        if (BitsOf(a[c]) != BitsOf(b[c])) return false;
    return blended ? std::fabs(a[3] - b[3]) < 0.5f : BitsOf(a[3]) == BitsOf(b[3]);
}

std::string Describe(const std::array<float, 4>& v) {
    std::ostringstream os;
    os << std::setprecision(9) << "(" << v[0] << ", " << v[1] << ", " << v[2] << ", " << v[3] << ")";
    return os.str();
}

// As many destination samples as px in every mode, and the same values where
// the build's arithmetic is px's on these images: nearest, linear and
// supersampling. Returns the sizes by mode, px's.
std::vector<size_t> ExpectSampledAsPx(int32_t build, const Axis& a) {
    SCOPED_TRACE(testing::Message() << a);
    std::vector<size_t> sizes;
    for (const InterpolationMode mode : kAllModes) {
        // Supersampling takes factors of at most 1 only (in the step form, steps of at least 1).
        if (mode == InterpolationSuper && (a.scales ? a.factor > 1.0 : a.factor < 1.0)) continue;
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        const Samples want = SampleAxis(kPx, mode, a), got = SampleAxis(build, mode, a);
        sizes.push_back(want.size());
        EXPECT_EQ(got.size(), want.size()) << "destination samples";
        if (mode == InterpolationCubic || mode == InterpolationLanczos) continue;
        for (size_t k = 0; k < got.size() && k < want.size(); ++k) {
            if (!SameSample(got[k], want[k], a.vertical && mode == InterpolationLinear)) {
                ADD_FAILURE() << "destination sample " << k << ": " << Describe(got[k]) << ", px "
                              << Describe(want[k]);
                break;
            }
        }
    }
    return sizes;
}

// Reported cases: 360 samples by 1 / 6.00000001 scale to 59.9999999, which
// the added 1e-7 lifts to 60 in double precision, in every mode; and a nearest
// position that repeated addition in double precision puts less than 1e-7
// below source sample 1975, where a wider sum stays further below.
TEST_P(ResizeSampling, ReportedCases) {
    struct Case {
        int32_t size;
        double factor;
        int32_t wantSize;  // the destination size in every mode
    };
    const Case cases[] = {{360, 1.0 / 6.00000001, 60}, {2106, 3.5000000001773865, 7371}};
    for (const Case& c : cases) {
        for (const bool vertical : {false, true}) {
            const Axis a{vertical, c.size, 0, 0, c.factor, 0.0, 1, c.wantSize + 3};
            for (const size_t size : ExpectSampledAsPx(build(), a)) EXPECT_EQ(size, size_t(c.wantSize)) << a;
        }
    }
}

// Factors drawn where the mapping is closest to a whole number: a scaled size
// a hair below one, a destination that maps first and last samples onto
// each other (positions on whole samples), a nearest position a hair below a
// sample, and plain random ones; each nudged by a few units in the last place.
Axis RandomAxis(std::mt19937& rng) {
    auto uniform = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
    Axis a{};
    a.vertical = uniform(0, 1) == 1;
    a.size = uniform(2, 1200);
    const int32_t n = uniform(1, 1500);
    const int32_t m = uniform(1, a.size);
    switch (uniform(0, 3)) {
        case 0: a.factor = (n - 1e-7) / a.size; break;
        case 1: a.factor = double(n) / a.size; break;
        case 2: a.factor = (uniform(0, 3 * m) + 0.5) / (m - 1e-7); break;
        default: a.factor = std::exp2(std::uniform_real_distribution<double>(-6.0, 4.0)(rng));
    }
    const int32_t ulps = uniform(-3, 3);
    for (int32_t u = 0; u < std::abs(ulps); ++u) a.factor = std::nextafter(a.factor, ulps > 0 ? 2 * a.factor : 0.0);
    a.scales = uniform(0, 3) != 0 ? 1 : 0;
    if (!a.scales) a.factor = 1.0 / a.factor;
    const double scaled = a.scales ? a.size * a.factor : a.size / a.factor;
    if (scaled > 4000) a.factor *= a.scales ? 4000 / scaled : scaled / 4000;
    a.shift = uniform(0, 2) == 0 ? std::uniform_real_distribution<double>(-1.0, 1.0)(rng) : 0.0;
    a.origin = uniform(0, 2) == 0 ? uniform(1, 20) : 0;
    a.after = uniform(0, 1) == 0 ? uniform(1, 20) : 0;
    a.requested = int32_t(std::min(scaled, 4000.0)) + 3;
    return a;
}

TEST_P(ResizeSampling, RandomRequests) {
    TUVIK_SEED_TRACE();
    std::mt19937 rng(Seed());
    for (int32_t i = 0; i < 200 && !HasFailure(); ++i) ExpectSampledAsPx(build(), RandomAxis(rng));
}

// Whatever x87 precision the caller has set, a build samples as px does and
// gives the caller's control word back (every call is checked for that).
// The centre resize's geometry: destination rectangle, mapped region and
// shifts, bit for bit, over random images, regions, factors (many near a
// ratio of small whole numbers) and centres.
TEST_P(ResizeSampling, CentreGeometry) {
    TUVIK_SEED_TRACE();
    std::mt19937_64 rng(Seed());
    auto factor = [&] {
        if (rng() % 3) return std::ldexp(double(rng() % 1000000 + 1), -int(rng() % 20));
        return double(1 + rng() % 9) / double(1 + rng() % 9) * (1 + 1e-9 * (double(rng() % 201) - 100));
    };
    auto centre = [&] { return (double(rng() % 8000) - 2000) / double(1 + rng() % 16); };
    for (int32_t i = 0; i < 200000; ++i) {
        const int32_t sw = 1 + int32_t(rng() % 3000), sh = 1 + int32_t(rng() % 3000);
        const int32_t rx = rng() % 4 ? int32_t(rng() % uint32_t(sw)) : 0, ry = rng() % 4 ? int32_t(rng() % uint32_t(sh)) : 0;
        const int32_t rw = 1 + int32_t(rng() % 3000), rh = 1 + int32_t(rng() % 3000);
        const int32_t dw = 1 + int32_t(rng() % 3000), dh = 1 + int32_t(rng() % 3000);
        const double xf = factor(), yf = factor(), xc = centre(), yc = centre();
        struct Out {
            Status status;
            int32_t rect[4] = {}, mapped[4] = {};
            double xs = 0, ys = 0;
        } got, want;
        got.status = kGeometries[build()](sw, sh, rx, ry, rw, rh, dw, dh, xf, yf, xc, yc, got.rect, got.mapped, &got.xs,
                                          &got.ys);
        want.status = kGeometries[0](sw, sh, rx, ry, rw, rh, dw, dh, xf, yf, xc, yc, want.rect, want.mapped, &want.xs,
                                     &want.ys);
        const bool same = got.status == want.status && !std::memcmp(got.rect, want.rect, sizeof got.rect) &&
                          !std::memcmp(got.mapped, want.mapped, sizeof got.mapped) &&
                          !std::memcmp(&got.xs, &want.xs, sizeof got.xs) && !std::memcmp(&got.ys, &want.ys, sizeof got.ys);
        ASSERT_TRUE(same) << std::setprecision(17) << "image " << sw << "x" << sh << " region " << rx << "," << ry
                          << " " << rw << "x" << rh << " destination " << dw << "x" << dh << " factors " << xf << ", "
                          << yf << " centre " << xc << ", " << yc << ": mapped origin " << got.mapped[0] << ","
                          << got.mapped[1] << " shifts " << got.xs << ", " << got.ys << " against px's "
                          << want.mapped[0] << "," << want.mapped[1] << " " << want.xs << ", " << want.ys;
    }
}

TEST_P(ResizeSampling, WhateverTheCallersPrecision) {
    TUVIK_SEED_TRACE();
    std::mt19937 rng(Seed());
    const uint16_t single = 0x007F, dbl = 0x027F;  // exceptions masked, rounding to nearest
    for (const uint16_t word : {single, dbl}) {
        SCOPED_TRACE(testing::Message() << "x87 control word " << std::hex << word);
        uint16_t caller;
        asm volatile("fnstcw %0" : "=m"(caller));
        asm volatile("fldcw %0" : : "m"(word));
        for (int32_t i = 0; i < 20 && !HasFailure(); ++i) ExpectSampledAsPx(build(), RandomAxis(rng));
        asm volatile("fldcw %0" : : "m"(caller));
    }
}

}  // namespace
}  // namespace tuvik::test
