// The two exported resize operations in every build: argument checks, the
// centre geometry and properties of every interpolation, with OpenCV's area
// resize as the reference of supersampling.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "resize/resize_support.h"

namespace tuvik::test {
namespace {

class ResizeOps : public testing::TestWithParam<int32_t> {
protected:
    int32_t build() const { return GetParam(); }
};
TUVIK_INSTANTIATE_FOR_EVERY_BUILD(ResizeOps);

// Arguments of either export, valid until a case spoils one.
struct Args {
    const float* src;
    int32_t srcWidth = 12, srcHeight = 10, srcStep;
    int32_t rx = 1, ry = 2, rw = 8, rh = 6;
    float* dst;
    int32_t dstStep, dstWidth = 9, dstHeight = 7;
    double xf = 0.9, yf = 0.8, xc = 1 + 5, yc = 2 + 5;  // (5, 5) from the region's origin
    InterpolationMode mode = InterpolationLinear;
};

struct CheckCase {
    const char* what;
    std::function<void(Args&)> spoil;
    Status resize, center;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const CheckCase kChecks[] = {
    {"null src", [](Args& a) { a.src = nullptr; }, StatusNullPointer, StatusNullPointer},
    {"null dst", [](Args& a) { a.dst = nullptr; }, StatusNullPointer, StatusNullPointer},
    {"null dst before every other test",
     [](Args& a) { a.dst = nullptr, a.srcWidth = 0, a.srcStep = 0, a.xf = 0, a.mode = 3; }, StatusNullPointer,
     StatusNullPointer},
    {"null src, bad size", [](Args& a) { a.src = nullptr, a.srcWidth = 0; }, StatusNullPointer, StatusBadSize},
    {"src width 0", [](Args& a) { a.srcWidth = 0; }, StatusBadSize, StatusBadSize},
    {"src height -1", [](Args& a) { a.srcHeight = -1; }, StatusBadSize, StatusBadSize},
    {"src step 0", [](Args& a) { a.srcStep = 0; }, StatusBadStep, StatusBadStep},
    {"dst step -4", [](Args& a) { a.dstStep = -4; }, StatusBadStep, StatusBadStep},
    {"step before region", [](Args& a) { a.srcStep = 0, a.rx = -1; }, StatusBadStep, StatusBadSize},
    {"region x -1", [](Args& a) { a.rx = -1; }, StatusBadSize, StatusBadSize},
    {"region y -1", [](Args& a) { a.ry = -1; }, StatusBadSize, StatusBadSize},
    {"region width 0", [](Args& a) { a.rw = 0; }, StatusBadSize, StatusBadSize},
    {"region height 0", [](Args& a) { a.rh = 0; }, StatusBadSize, StatusBadSize},
    {"region x at the right edge", [](Args& a) { a.rx = 12; }, StatusOriginOutsideImage, StatusOriginOutsideImage},
    {"region y past the bottom", [](Args& a) { a.ry = 11; }, StatusOriginOutsideImage, StatusOriginOutsideImage},
    {"dst width 0", [](Args& a) { a.dstWidth = 0; }, StatusBadSize, StatusBadSize},
    {"dst height 0", [](Args& a) { a.dstHeight = 0; }, StatusBadSize, StatusBadSize},
    {"x factor 0", [](Args& a) { a.xf = 0; }, StatusBadResizeFactor, StatusBadResizeFactor},
    {"y factor -1", [](Args& a) { a.yf = -1; }, StatusBadResizeFactor, StatusBadResizeFactor},
    {"x factor NaN", [](Args& a) { a.xf = kNaN; }, StatusBadResizeFactor, StatusBadResizeFactor},
    {"factor before mode", [](Args& a) { a.yf = 0, a.mode = 3; }, StatusBadResizeFactor, StatusBadResizeFactor},
    {"mode 3", [](Args& a) { a.mode = 3; }, StatusBadInterpolation, StatusBadInterpolation},
    {"mode 0", [](Args& a) { a.mode = 0; }, StatusBadInterpolation, StatusBadInterpolation},
    {"mode 32", [](Args& a) { a.mode = 32; }, StatusBadInterpolation, StatusBadInterpolation},
    {"super with a factor above 1", [](Args& a) { a.mode = InterpolationSuper, a.yf = 1.5; },
     StatusBadInterpolation, StatusBadInterpolation},
    {"super with factor 0", [](Args& a) { a.mode = InterpolationSuper, a.xf = 0; }, StatusBadResizeFactor,
     StatusBadResizeFactor},
    {"super with a null src", [](Args& a) { a.mode = InterpolationSuper, a.src = nullptr; }, StatusNullPointer,
     StatusNullPointer},
    {"super with region past the image", [](Args& a) { a.mode = InterpolationSuper, a.ry = 10; },
     StatusOriginOutsideImage, StatusOriginOutsideImage},
    {"super with step 0", [](Args& a) { a.mode = InterpolationSuper, a.dstStep = 0; }, StatusBadStep,
     StatusBadStep},
    {"centre not a number", [](Args& a) { a.xc = kNaN; }, StatusOk, StatusBadSize},
    {"centre infinite", [](Args& a) { a.yc = -kInf; }, StatusOk, StatusBadSize},
    {"centre infinite before the engine's tests", [](Args& a) { a.yc = kInf, a.srcStep = 0; }, StatusBadStep,
     StatusBadSize},
    // The mapped image lies wholly right of the destination: no width left.
    {"centre far left", [](Args& a) { a.xc = -20; }, StatusOk, StatusBadSize},
    // Wholly left of it, the mapped region starts at or past the image's edge.
    {"centre far right", [](Args& a) { a.xc = 40; }, StatusOk, StatusOriginOutsideImage},
    // Factor 0.5 puts the first column's source position 1.4 before the region.
    {"shrink placing the origin at -1", [](Args& a) { a.xf = 0.5, a.dstWidth = 100, a.xc = a.rx + 20.6; }, StatusOk,
     StatusBadSize},
};

TEST_P(ResizeOps, ArgumentChecksWriteNothing) {
    Image<float> src(12, 10, 3);
    src.Random(0, 1);
    for (const bool center : {false, true}) {
        for (const CheckCase& c : kChecks) {
            const Status expected = center ? c.center : c.resize;
            if (expected == StatusOk) continue;
            SCOPED_TRACE(testing::Message() << (center ? "centre: " : "resize: ") << c.what);
            Image<float> dst(100, 7, 3, 8, 0x5C);
            const std::vector<uint8_t> before = dst.bytes;
            Args a;
            a.src = src.data(), a.srcStep = src.step, a.dst = dst.data(), a.dstStep = dst.step;
            c.spoil(a);
            const Status got =
                center ? BuildEntry<Export::zubiResizeCenter_32f_C1R>(build())(
                             a.src, a.srcWidth, a.srcHeight, a.srcStep, a.rx, a.ry, a.rw, a.rh, a.dst, a.dstStep,
                             a.dstWidth, a.dstHeight, a.xf, a.yf, a.xc, a.yc, a.mode)
                       : BuildEntry<Export::zubiResize_32f_C3R>(build())(
                             a.src, a.srcWidth, a.srcHeight, a.srcStep, a.rx, a.ry, a.rw, a.rh, a.dst, a.dstStep,
                             a.dstWidth, a.dstHeight, a.xf, a.yf, a.mode);
            EXPECT_EQ(got, expected);
            EXPECT_TRUE(dst.bytes == before) << "the destination was written";
        }
    }
}

TEST_P(ResizeOps, CenterGeometryPlacesTheRectangle) {
    int32_t rect[4], mapped[4];
    double xs, ys;
    // X0 = 50 - 13.3666... * 3 = 9.9: columns 9 to 99 of 100, 31 source columns.
    const double xc = (50 - 9.9) / 3;
    ASSERT_EQ(kGeometries[build()](40, 20, 0, 0, 40, 20, 100, 10, 3.0, 1.0, xc, 5.0, rect, mapped, &xs, &ys),
              StatusOk);
    EXPECT_EQ(rect[0], 9);
    EXPECT_EQ(rect[2], 100);
    EXPECT_EQ(mapped[2], 31);
    EXPECT_EQ(mapped[0], 0);
    EXPECT_NEAR(xs, xc + (9 - 50) / 3.0, 1e-12);
    // A centre in the middle of a region at the origin, factor 1, equal sizes.
    ASSERT_EQ(kGeometries[build()](30, 20, 0, 0, 30, 20, 30, 20, 1.0, 1.0, 15.0, 10.0, rect, mapped, &xs, &ys),
              StatusOk);
    EXPECT_EQ((std::vector<int32_t>(rect, rect + 4)), (std::vector<int32_t>{0, 0, 30, 20}));
    EXPECT_EQ((std::vector<int32_t>(mapped, mapped + 4)), (std::vector<int32_t>{0, 0, 30, 20}));
    EXPECT_EQ(xs, 0.0);
    EXPECT_EQ(ys, 0.0);
    // 9.5 / (1/3) rounds to 28.5 in double precision, so the first column's
    // source position 36.5 - 28.5 is 8 exactly: origin 8 and no shift, in
    // every build (a wider intermediate would give 7.999... and origin 7).
    ASSERT_EQ(kGeometries[build()](37, 23, 0, 0, 37, 23, 19, 15, 1.0 / 3, 2.0, 36.5, 11.75, rect, mapped, &xs, &ys),
              StatusOk);
    EXPECT_EQ(mapped[0], 8);
    EXPECT_EQ(xs, 0.0);
    // A null result pointer comes after the size and factor tests.
    EXPECT_EQ(kGeometries[build()](30, 20, 0, 0, 30, 20, 30, 20, 0.0, 1.0, 15.0, 10.0, rect, nullptr, &xs, &ys),
              StatusBadResizeFactor);
    EXPECT_EQ(kGeometries[build()](30, 20, 0, 0, 30, 20, 30, 20, 1.0, 1.0, 15.0, 10.0, rect, nullptr, &xs, &ys),
              StatusNullPointer);
}

TEST_P(ResizeOps, CenterWritesOnlyItsRectangle) {
    Image<float> src(40, 12, 1);
    src.Random(1, 2);
    for (const InterpolationMode mode : kEngineModes) {
        SCOPED_TRACE(mode);
        Image<float> dst(100, 12, 1, 0, 0x5C);
        const std::vector<uint8_t> before = dst.bytes;
        ASSERT_EQ(ResizeCenter(build(), src, {0, 0, 40, 12}, dst, 3.0, 1.0, (50 - 9.9) / 3, 6.0, mode), StatusOk);
        for (int32_t y = 0; y < 12; ++y) {
            for (int32_t x = 0; x < 100; ++x) {
                const bool inside = x >= 9;
                EXPECT_EQ(std::memcmp(&dst.at(x, y), &before[size_t(dst.step) * y + 4 * x], 4) != 0, inside)
                    << "column " << x << " row " << y;
            }
        }
    }
}

// Factor 1 on an image whose value is its column (or, across, its row) index:
// destination column X shows image column centre + X - 20, and is written
// only when that column lies inside the region.
TEST_P(ResizeOps, CenterShowsOnlyTheRegion) {
    struct Case {
        int32_t start, length;  // of the region
        double centre;
        int32_t first, end;  // destination columns written
    };
    const Case cases[] = {
        {0, 40, 20, 0, 40},  {10, 20, 20, 10, 30}, {10, 20, 25, 5, 25},
        {30, 10, 35, 15, 25},  // the region's own middle
        {30, 20, 30, 20, 30},  // a region reaching past the image
        {5, 10, 30, 0, 5},     // a region partly left of the destination
    };
    for (const bool rows : {false, true}) {
        const int32_t w = rows ? 8 : 40, h = rows ? 40 : 8;
        Image<float> src(w, h, 1);
        src.Fill([&](int32_t x, int32_t y, int32_t) { return rows ? y : x; });
        for (const InterpolationMode mode : kAllModes) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << (rows ? "rows " : "columns ") << c.start << ".."
                                                << c.start + c.length - 1 << " centre " << c.centre
                                                << " mode " << mode);
                Image<float> dst(w, h, 1, 8, 0x5C);
                const std::vector<uint8_t> before = dst.bytes;
                const Rect region = rows ? Rect{0, c.start, w, c.length} : Rect{c.start, 0, c.length, h};
                ASSERT_EQ(ResizeCenter(build(), src, region, dst, 1.0, 1.0, rows ? 4.0 : c.centre,
                                       rows ? c.centre : 4.0, mode),
                          StatusOk);
                // Two more floats per row: the padding is never written.
                for (int32_t y = 0; y < h; ++y) {
                    for (int32_t x = 0; x < w + 2; ++x) {
                        const int32_t at = rows ? y : x;
                        const bool inside = x < w && at >= c.first && at < c.end;
                        const size_t offset = size_t(dst.step) * y + 4 * x;
                        ASSERT_EQ(std::memcmp(&dst.bytes[offset], &before[offset], 4) != 0, inside)
                            << "column " << x << " row " << y;
                        if (inside) {
                            ASSERT_NEAR(dst.at(x, y), c.centre + at - 20, 1e-4) << "column " << x << " row " << y;
                        }
                    }
                }
            }
        }
    }
}

// A region away from the origin gives what the centre, moved by the region's
// origin, gives on the sub-image that starts at the region. Cubic and Lanczos
// interpolate with image pixels around the region, as the plain resize does,
// so their sub-image keeps three columns and rows before it. Everything before
// the sub-image is NaN, so that a read there shows.
TEST_P(ResizeOps, CenterOfARegionIsCenterOfItsSubImage) {
    const int32_t W = 37, H = 29;
    Image<float> image(W, H, 1, 4);
    image.Random(-1, 1);
    const Rect regions[] = {{10, 7, 20, 15}, {30, 20, 20, 20}, {5, 3, 8, 9}, {1, 2, 36, 27}};
    const double factors[][2] = {{1, 1}, {0.5, 0.75}, {1.0 / 3, 0.77}, {1.6, 2.5}, {3, 1}, {0.29, 1.7}};
    const int32_t dsts[][2] = {{40, 30}, {17, 11}, {64, 8}};
    int32_t succeeded = 0, cases = 0;
    for (const InterpolationMode mode : kAllModes) {
        const int32_t reach = mode == InterpolationCubic || mode == InterpolationLanczos ? 3 : 0;
        for (const Rect& r : regions) {
            const int32_t ox = r.x - std::min(reach, r.x), oy = r.y - std::min(reach, r.y);
            Image<float> src = image;
            src.Fill([&](int32_t x, int32_t y, int32_t) {
                return x < ox || y < oy ? std::numeric_limits<float>::quiet_NaN() : image.at(x, y);
            });
            // From the region's origin; binary fractions, so that moving them is exact.
            const double centres[][2] = {
                {0.5 * r.width, 0.5 * r.height}, {0, 0}, {-2.25, 3.5}, {r.width + 1.75, r.height - 0.5},
                {4.125, -1.375}, {13.375, 5.25}};
            for (const auto& c : centres) {
                for (const auto& f : factors) {
                    for (const auto& d : dsts) {
                        SCOPED_TRACE(testing::Message() << "mode " << mode << " region " << r.x << "," << r.y
                                                        << " centre +" << c[0] << ",+" << c[1] << " factors " << f[0]
                                                        << "," << f[1] << " destination " << d[0] << "x" << d[1]);
                        const double xc = r.x + c[0], yc = r.y + c[1];
                        Image<float> whole(d[0], d[1], 1, 8, 0x5C), sub = whole;
                        const Status s = ResizeCenter(build(), src, r, whole, f[0], f[1], xc, yc, mode);
                        ASSERT_EQ(BuildEntry<Export::zubiResizeCenter_32f_C1R>(build())(
                                      &src.at(ox, oy), W - ox, H - oy, src.step, r.x - ox, r.y - oy, r.width,
                                      r.height, sub.data(), sub.step, d[0], d[1], f[0], f[1], xc - ox, yc - oy, mode),
                                  s);
                        ASSERT_TRUE(whole.bytes == sub.bytes);
                        succeeded += s == StatusOk;
                        ++cases;
                    }
                }
            }
        }
    }
    // Most cases write something.
    EXPECT_GT(succeeded, cases / 2);
}

// Factor 1 reproduces the region, in every mode and through both exports.
TEST_P(ResizeOps, FactorOneIsIdentity) {
    Image<float> src(23, 17, 3, 4);
    src.Random(-1, 1);
    Image<float> one(23, 17, 1);
    one.Fill([&](int32_t x, int32_t y, int32_t) { return src.at(x, y, 1); });
    const Rect r{3, 2, 20, 15};
    for (const InterpolationMode mode : kAllModes) {
        SCOPED_TRACE(mode);
        Image<float> dst(20, 15, 3, 12);
        ASSERT_EQ(ResizeC3(build(), src, r, dst, 1.0, 1.0, mode), StatusOk);
        Image<float> centred(20, 15, 1, 8);
        ASSERT_EQ(ResizeCenter(build(), one, {0, 0, 20, 15}, centred, 1.0, 1.0, 10.0, 7.5, mode), StatusOk);
        // The vector builds' linear and cubic 32f passes round every step to
        // single precision: where a position takes the whole weight of the
        // last sample, the result may differ from it in the last bits.
        const bool exact = build() == kPx || (mode != InterpolationLinear && mode != InterpolationCubic);
        const float tolerance = exact ? 0.0f : 16 * std::numeric_limits<float>::epsilon();
        for (int32_t y = 0; y < 15; ++y) {
            for (int32_t x = 0; x < 20; ++x) {
                for (int32_t c = 0; c < 3; ++c) {
                    ASSERT_NEAR(dst.at(x, y, c), src.at(x + 3, y + 2, c), tolerance) << x << "," << y;
                }
                ASSERT_NEAR(centred.at(x, y), one.at(x, y), tolerance) << x << "," << y;
            }
        }
    }
}

TEST_P(ResizeOps, ConstantImagesStayConstant) {
    Image<float> src(31, 27, 3);
    src.Fill([](int32_t, int32_t, int32_t c) { return 0.7 + c; });
    const InterpolationMode modes[] = {InterpolationNearest, InterpolationLinear, InterpolationCubic,
                                       InterpolationSuper};
    // The last rows: boxes far wider than the region, and 1 / factor infinite.
    const double factors[][2] = {{0.37, 0.5}, {0.3, 1.0 / 3}, {1.6, 2.5}, {0.05, 0.2}, {1e-20, 0.5}, {4.9e-310, 1e-300}};
    for (const InterpolationMode mode : modes) {
        for (const auto& f : factors) {
            if (mode == InterpolationSuper && f[0] > 1) continue;
            SCOPED_TRACE(testing::Message() << "mode " << mode << " factors " << f[0] << " " << f[1]);
            Image<float> dst(60, 70, 3);
            ASSERT_EQ(ResizeC3(build(), src, {1, 2, 30, 25}, dst, f[0], f[1], mode), StatusOk);
            const int32_t w = std::max(1, int32_t(30 * f[0] + 1e-7)), h = std::max(1, int32_t(25 * f[1] + 1e-7));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    for (int32_t c = 0; c < 3; ++c) {
                        // Box sums round, and so does the vector builds' linear
                        // column pass (v * (1 - f) + v * f in single precision);
                        // the other modes give the value back exactly.
                        const float want = float(0.7 + c);
                        const bool rounds = mode == InterpolationSuper || (build() != kPx && mode == InterpolationLinear);
                        if (rounds) ASSERT_NEAR(dst.at(x, y, c), want, 4e-7 * want);
                        else ASSERT_EQ(dst.at(x, y, c), want);
                    }
        }
    }
}

// A source step below one float: the engine's later rows are the first row
// again, so the result is that of an image whose rows all equal it.
TEST_P(ResizeOps, StepsBelowOneElementRepeatTheFirstRow) {
    Image<float> src(12, 10, 3);
    src.Random(-1, 1);
    Image<float> flat(12, 10, 3);
    flat.Fill([&](int32_t x, int32_t, int32_t c) { return src.at(x, 0, c); });
    for (const InterpolationMode mode : kEngineModes) {
        for (const int32_t step : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " step " << step);
            Image<float> want(15, 14, 3), got(15, 14, 3);
            ASSERT_EQ(ResizeC3(build(), flat, {0, 0, 12, 10}, want, 1.25, 1.4, mode), StatusOk);
            ASSERT_EQ(BuildEntry<Export::zubiResize_32f_C3R>(build())(src.data(), 12, 10, step, 0, 0, 12, 10,
                                                                      got.data(), got.step, 15, 14, 1.25, 1.4, mode),
                      StatusOk);
            EXPECT_TRUE(got.bytes == want.bytes);
        }
    }
}

// A destination step shorter than a row: the rows overlap, and each is
// written whole after the one above it, as separate rows would be.
TEST_P(ResizeOps, OverlappingDestinationRowsAreWrittenInOrder) {
    Image<float> src(12, 10, 3);
    src.Random(-1, 1);
    for (const InterpolationMode mode : kEngineModes) {
        for (const int32_t step : {12, 4 * 12 * 3 - 4}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " step " << step);
            Image<float> rows(19, 16, 3);
            ASSERT_EQ(ResizeC3(build(), src, {0, 0, 12, 10}, rows, 1.6, 1.6, mode), StatusOk);
            const size_t rowBytes = size_t(rows.width) * 12;
            std::vector<uint8_t> want(size_t(step) * 15 + rowBytes, 0x5C);
            for (int32_t y = 0; y < 16; ++y) std::memcpy(&want[size_t(step) * y], rows.row(y), rowBytes);
            std::vector<uint8_t> got(want.size(), 0x5C);
            ASSERT_EQ(BuildEntry<Export::zubiResize_32f_C3R>(build())(src.data(), 12, 10, src.step, 0, 0, 12, 10,
                                                                      reinterpret_cast<float*>(got.data()), step, 19,
                                                                      16, 1.6, 1.6, mode),
                      StatusOk);
            EXPECT_TRUE(got == want);
        }
    }
}

// Linear and cubic map the first and last pixel centres onto each other, so
// both reproduce a ramp, and cubic reproduces x cubed, at every position.
TEST_P(ResizeOps, AlignedCornersReproduceRampsAndCubics) {
    struct Case {
        InterpolationMode mode;
        double (*f)(double);
    };
    const Case cases[] = {{InterpolationLinear, [](double x) { return 3 + 0.5 * x; }},
                          {InterpolationCubic, [](double x) { return 3 + 0.5 * x; }},
                          {InterpolationCubic, [](double x) { return x * x * x - 20 * x; }}};
    for (const Case& c : cases) {
        for (const double factor : {1.6, 0.37, 3.0}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " factor " << factor);
            Image<float> src(30, 30, 3);
            src.Fill([&](int32_t x, int32_t y, int32_t k) { return c.f(x) + c.f(y) + k; });
            Image<float> dst(100, 100, 3);
            ASSERT_EQ(ResizeC3(build(), src, {0, 0, 30, 30}, dst, factor, factor, c.mode), StatusOk);
            const int32_t n = int32_t(30 * factor + 1e-7);
            const double step = 29.0 / (factor * 30 - 1);
            double py = 0;
            for (int32_t y = 0; y < n; ++y, py += step) {
                double px = 0;
                for (int32_t x = 0; x < n; ++x, px += step) {
                    for (int32_t k = 0; k < 3; ++k) {
                        const double expected = c.f(px) + c.f(py) + k;
                        ASSERT_NEAR(dst.at(x, y, k), expected, 4e-7 * (1 + k + std::fabs(c.f(px)) + std::fabs(c.f(py)))) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Destination pixel centres map onto source pixel centres.
TEST_P(ResizeOps, NearestPicksTheCentredSample) {
    for (const auto& [w, n] : {std::pair{8, 15}, std::pair{9, 3}, std::pair{2, 4}}) {
        SCOPED_TRACE(testing::Message() << w << " -> " << n);
        Image<float> src(w, 1, 3);
        src.Fill([](int32_t x, int32_t, int32_t c) { return 10 * x + c; });
        Image<float> dst(n, 1, 3);
        const double f = double(n) / w;
        ASSERT_EQ(ResizeC3(build(), src, {0, 0, w, 1}, dst, f, 1.0, InterpolationNearest), StatusOk);
        for (int32_t x = 0; x < n; ++x) {
            const int32_t picked = int32_t((x + 0.5) / f);
            for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(dst.at(x, 0, c), 10 * picked + c) << "column " << x;
        }
    }
    // Bit patterns pass unchanged.
    Image<float> src(2, 2, 3);
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, std::numeric_limits<float>::infinity()};
    src.Fill([&](int32_t x, int32_t y, int32_t c) { return specials[(x + y + c) % 3]; });
    Image<float> dst(4, 4, 3);
    ASSERT_EQ(ResizeC3(build(), src, {0, 0, 2, 2}, dst, 2.0, 2.0, InterpolationNearest), StatusOk);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(BitsOf(dst.at(x, y, c)), BitsOf(src.at(x / 2, y / 2, c)));
}

// The destination shrinks to the scaled region; nothing beyond it is written.
TEST_P(ResizeOps, DestinationIsClampedToTheScaledRegion) {
    struct Case {
        Rect region;
        double xf, yf;
        int32_t width, height;
    };
    const Case cases[] = {
        {{0, 0, 100, 10}, 0.29, 1.0, 29, 10},     // 0.29 * 100 lies just below 29
        {{90, 0, 50, 10}, 1.0, 1.0, 10, 10},      // the region is clamped to the image first
        {{0, 5, 100, 50}, 0.5, 0.5, 50, 2},       // five rows left below row 5
        {{0, 0, 2, 2}, 0.1, 0.1, 1, 1},           // below one pixel still gives one
        {{0, 0, 100, 10}, 1e300, 1e300, 64, 32},  // huge factors keep the requested size
    };
    Image<float> src(100, 10, 3);
    src.Random(0, 1);
    for (const Case& c : cases) {
        for (const InterpolationMode mode : kAllModes) {
            if (mode == InterpolationSuper && c.xf > 1) continue;
            SCOPED_TRACE(testing::Message() << "factor " << c.xf << " mode " << mode);
            Image<float> dst(64, 32, 3, 0, 0x5C);
            const std::vector<uint8_t> before = dst.bytes;
            ASSERT_EQ(ResizeC3(build(), src, c.region, dst, c.xf, c.yf, mode), StatusOk);
            for (int32_t y = 0; y < 32; ++y) {
                for (int32_t x = 0; x < 64; ++x) {
                    const bool written = std::memcmp(&dst.at(x, y), &before[size_t(dst.step) * y + 12 * x], 12) != 0;
                    ASSERT_EQ(written, x < c.width && y < c.height) << "column " << x << " row " << y;
                }
            }
        }
    }
}

// Small sources fall back: below 2 pixels to nearest, Lanczos below 6 to
// cubic, cubic below 4 to linear.
TEST_P(ResizeOps, ModesFallBackOnSmallImages) {
    struct Case {
        int32_t w, h;
        InterpolationMode asked, runs;
    };
    const Case cases[] = {{1, 40, InterpolationLanczos, InterpolationNearest},
                          {40, 1, InterpolationLinear, InterpolationNearest},
                          {5, 100, InterpolationLanczos, InterpolationCubic},
                          {3, 100, InterpolationLanczos, InterpolationLinear},
                          {100, 3, InterpolationCubic, InterpolationLinear}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mode " << c.asked);
        Image<float> src(c.w, c.h, 3);
        src.Random(0, 1);
        Image<float> asked(40, 40, 3), runs(40, 40, 3);
        ASSERT_EQ(ResizeC3(build(), src, {0, 0, c.w, c.h}, asked, 1.7, 1.3, c.asked), StatusOk);
        ASSERT_EQ(ResizeC3(build(), src, {0, 0, c.w, c.h}, runs, 1.7, 1.3, c.runs), StatusOk);
        EXPECT_TRUE(asked.bytes == runs.bytes);
    }
    // Lanczos on a source just large enough differs from cubic.
    Image<float> src(6, 6, 3);
    src.Random(0, 1);
    Image<float> a(9, 9, 3), b(9, 9, 3);
    ASSERT_EQ(ResizeC3(build(), src, {0, 0, 6, 6}, a, 1.5, 1.5, InterpolationLanczos), StatusOk);
    ASSERT_EQ(ResizeC3(build(), src, {0, 0, 6, 6}, b, 1.5, 1.5, InterpolationCubic), StatusOk);
    EXPECT_FALSE(a.bytes == b.bytes);
}

// Supersampling against OpenCV's area resize of double-precision copies,
// where both lay the same boxes (destination size = region size times factor).
TEST_P(ResizeOps, SupersamplingMatchesAreaResize) {
    struct Case {
        int32_t w, h, dw, dh;
    };
    const Case cases[] = {{100, 80, 37, 40}, {64, 64, 32, 16}, {90, 75, 30, 30}, {50, 50, 15, 15},
                          {41, 29, 41, 29},  {77, 33, 7, 11},  {10, 8, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.dw << "x" << c.dh);
        const double xf = double(c.dw) / c.w, yf = double(c.dh) / c.h;
        Image<float> src(c.w + 3, c.h + 2, 3, 4);
        src.Random(1, 2);
        Image<float> one(c.w, c.h, 1);
        one.Fill([&](int32_t x, int32_t y, int32_t) { return src.at(x + 3, y + 2, 2); });
        cv::Mat copy(c.h, c.w, CV_64FC3), copy1(c.h, c.w, CV_64FC1);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                for (int32_t k = 0; k < 3; ++k) copy.at<cv::Vec3d>(y, x)[k] = src.at(x + 3, y + 2, k);
                copy1.at<double>(y, x) = src.at(x + 3, y + 2, 2);
            }
        cv::Mat area, area1;
        cv::resize(copy, area, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_AREA);
        cv::resize(copy1, area1, cv::Size(c.dw, c.dh), 0, 0, cv::INTER_AREA);
        Image<float> dst(c.dw, c.dh, 3);
        ASSERT_EQ(ResizeC3(build(), src, {3, 2, c.w, c.h}, dst, xf, yf, InterpolationSuper), StatusOk);
        // The image's centre on the destination's centre: the rectangle starts
        // at the corner (and may end a column short by rounding).
        Image<float> dst1(c.dw, c.dh, 1);
        ASSERT_EQ(ResizeCenter(build(), one, {0, 0, c.w, c.h}, dst1, xf, yf, 0.5 * c.w, 0.5 * c.h, InterpolationSuper),
                  StatusOk);
        int32_t rect[4], mapped[4];
        double xs, ys;
        ASSERT_EQ(kGeometries[build()](c.w, c.h, 0, 0, c.w, c.h, c.dw, c.dh, xf, yf, 0.5 * c.w, 0.5 * c.h, rect,
                                       mapped, &xs, &ys),
                  StatusOk);
        ASSERT_EQ(rect[0], 0);
        ASSERT_EQ(rect[1], 0);
        for (int32_t y = 0; y < c.dh; ++y)
            for (int32_t x = 0; x < c.dw; ++x) {
                for (int32_t k = 0; k < 3; ++k) {
                    const double want = area.at<cv::Vec3d>(y, x)[k];
                    ASSERT_NEAR(dst.at(x, y, k), want, 2.5e-7 * want) << x << "," << y << "," << k;
                }
                if (x >= rect[2] || y >= rect[3]) continue;
                const double want1 = area1.at<double>(y, x);
                ASSERT_NEAR(dst1.at(x, y), want1, 2.5e-7 * want1) << x << "," << y;
            }
    }
}

}  // namespace
}  // namespace tuvik::test
