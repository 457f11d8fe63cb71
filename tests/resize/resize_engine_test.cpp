// The engine and the supersampling driver reached directly: the 8u and 16u
// types, the C4, AC4 and planar layouts, the box-size form, worked values of
// the passes, memory failures and reads against unmapped pages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "resize/resize_support.h"
#include "support/fenced.h"
#include "support/machine_state.h"

namespace tuvik::test {
namespace {

class ResizeEngine : public testing::TestWithParam<int32_t> {
protected:
    int32_t build() const { return GetParam(); }
};
TUVIK_INSTANTIATE_FOR_EVERY_BUILD(ResizeEngine);

template <typename T>
constexpr int32_t kType = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;

// Destination size the engine and the driver keep for a scaled region.
int32_t Kept(int32_t w, double f, int32_t requested) {
    return std::min(requested, std::max(1, int32_t(w * f + 1e-7)));
}

// One image resized as three packed channels, as AC4, as four channels and
// as three planes gives the same values channel for channel; AC4 leaves the
// fourth value of every destination pixel alone.
template <typename T>
void CheckLayoutsAgree(int32_t build, InterpolationMode mode, double xf, double yf, double hi) {
    SCOPED_TRACE(testing::Message() << "type " << kType<T> << " mode " << mode << " factors " << xf << " " << yf);
    const int32_t W = 19, H = 15;
    const Rect r{2, 1, 17, 13};
    Image<T> c4(W, H, 4, 12);
    c4.Random(0, hi);
    Image<T> c3(W, H, 3, 4), planes[3] = {Image<T>(W, H, 1, 8), Image<T>(W, H, 1, 8), Image<T>(W, H, 1, 8)};
    c3.Fill([&](int32_t x, int32_t y, int32_t c) { return c4.at(x, y, c); });
    for (int32_t c = 0; c < 3; ++c) planes[c].Fill([&](int32_t x, int32_t y, int32_t) { return c4.at(x, y, c); });

    const int32_t dw = 33, dh = 31;
    Image<T> o4(dw, dh, 4), o3(dw, dh, 3, 20), oa(dw, dh, 4, 0, 0x3C);
    Image<T> op[3] = {Image<T>(dw, dh, 1), Image<T>(dw, dh, 1), Image<T>(dw, dh, 1)};
    const std::vector<uint8_t> acBefore = oa.bytes;
    ASSERT_EQ(Engine(build, c4, r, o4, xf, yf, 4, 4, mode), StatusOk);
    ASSERT_EQ(Engine(build, c3, r, o3, xf, yf, 3, 3, mode), StatusOk);
    ASSERT_EQ(Engine(build, c4, r, oa, xf, yf, 4, 3, mode), StatusOk);
    const void* srcPlanes[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    void* dstPlanes[3] = {op[0].data(), op[1].data(), op[2].data()};
    const Status planar =
        mode == InterpolationSuper
            ? kSupers[build](srcPlanes, W, H, planes[0].step, r.x, r.y, r.width, r.height, dstPlanes, op[0].step, dw,
                             dh, xf, yf, 0, 3, kType<T>, 1, 1)
            : kEngines[build](srcPlanes, W, H, planes[0].step, r.x, r.y, r.width, r.height, dstPlanes, op[0].step,
                              dw, dh, xf, yf, 0, 0, 0, 3, kType<T>, 1, mode, 1);
    ASSERT_EQ(planar, StatusOk);

    // The cubic AC4 combine rounds some differences to single precision. The
    // vector builds' cubic passes differ per layout in their order of
    // operations and in which values their bulk kernels round: every layout
    // within the same bound.
    const double tolerance = mode == InterpolationCubic ? (kType<T> == 2 ? 1e-6 * hi : 1.0) : 0.0;
    const double layoutTolerance = build == kPx ? 0.0 : tolerance;
    const int32_t w = Kept(r.width, xf, dw), h = Kept(r.height, yf, dh);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t c = 0; c < 3; ++c) {
                const double v = o3.at(x, y, c);
                ASSERT_NEAR(o4.at(x, y, c), v, layoutTolerance) << x << "," << y << "," << c;
                ASSERT_NEAR(op[c].at(x, y), v, layoutTolerance) << x << "," << y << "," << c;
                ASSERT_NEAR(oa.at(x, y, c), v, tolerance) << x << "," << y << "," << c;
            }
            ASSERT_EQ(std::memcmp(&oa.at(x, y, 3), &acBefore[size_t(oa.step) * y + sizeof(T) * (4 * x + 3)],
                                  sizeof(T)),
                      0);
        }
    }
}

TEST_P(ResizeEngine, LayoutsAgree) {
    const double factors[][2] = {{0.37, 0.5}, {1.6, 1.3}, {0.25, 1.0 / 3}};
    for (const InterpolationMode mode : kAllModes) {
        for (const auto& f : factors) {
            if (mode == InterpolationSuper && f[0] > 1) continue;
            CheckLayoutsAgree<uint8_t>(build(), mode, f[0], f[1], 256);
            CheckLayoutsAgree<uint16_t>(build(), mode, f[0], f[1], 65536);
            CheckLayoutsAgree<float>(build(), mode, f[0], f[1], 1);
        }
    }
}

// Factor 1 reproduces 8u and 16u images in every mode and layout; the vector
// builds' cubic passes within one, as their single-precision arithmetic (a
// third rounded below 1/3) can leave a filtered value just below a whole
// number that the remainder of a column combine truncates.
template <typename T>
void CheckIdentity(int32_t build, InterpolationMode mode, int32_t pixelStride, int32_t channels) {
    SCOPED_TRACE(testing::Message() << "type " << kType<T> << " mode " << mode << " layout " << pixelStride << "/"
                                    << channels);
    Image<T> src(14, 12, pixelStride, 8);
    src.Random(0, sizeof(T) == 1 ? 256 : 65536);
    Image<T> dst(11, 10, pixelStride, 12);
    ASSERT_EQ(Engine(build, src, {3, 2, 11, 10}, dst, 1.0, 1.0, pixelStride, channels, mode), StatusOk);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 11; ++x)
            for (int32_t c = 0; c < channels; ++c) {
                ASSERT_NEAR(dst.at(x, y, c), src.at(x + 3, y + 2, c),
                            build != kPx && mode == InterpolationCubic ? 1 : 0)
                    << x << "," << y;
            }
}

TEST_P(ResizeEngine, IntegerImagesSurviveFactorOne) {
    const int32_t layouts[][2] = {{1, 1}, {3, 3}, {4, 3}, {4, 4}};
    for (const InterpolationMode mode : kAllModes) {
        for (const auto& l : layouts) {
            CheckIdentity<uint8_t>(build(), mode, l[0], l[1]);
            CheckIdentity<uint16_t>(build(), mode, l[0], l[1]);
        }
    }
}

// Constant images of the largest 8u and 16u value keep it.
TEST_P(ResizeEngine, FullScaleImagesStayFull) {
    for (const InterpolationMode mode : {InterpolationLinear, InterpolationCubic, InterpolationSuper}) {
        for (const double f : {0.4, 0.7}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " factor " << f);
            Image<uint8_t> a(20, 20, 1);
            a.Fill([](int32_t, int32_t, int32_t) { return 255; });
            Image<uint16_t> b(20, 20, 4);
            b.Fill([](int32_t, int32_t, int32_t) { return 65535; });
            Image<uint8_t> da(8, 8, 1);
            Image<uint16_t> db(8, 8, 4);
            ASSERT_EQ(Engine(build(), a, {0, 0, 20, 20}, da, f, f, 1, 1, mode), StatusOk);
            ASSERT_EQ(Engine(build(), b, {0, 0, 20, 20}, db, f, f, 4, 4, mode), StatusOk);
            for (int32_t y = 0; y < Kept(20, f, 8); ++y)
                for (int32_t x = 0; x < Kept(20, f, 8); ++x) {
                    ASSERT_EQ(da.at(x, y), 255);
                    for (int32_t c = 0; c < 4; ++c) ASSERT_EQ(db.at(x, y, c), 65535);
                }
        }
    }
}

// Worked values: the rounding of the linear passes, the cubic's overshoot
// and its clamping, and box averages.
TEST_P(ResizeEngine, WorkedValues) {
    // A pair 0, 1 halfway: Q6 value 32 rounds to 1 in 8u, and 1 in 16u.
    Image<uint8_t> pair8(2, 2, 1);
    pair8.Fill([](int32_t x, int32_t, int32_t) { return x; });
    Image<uint16_t> pair16(2, 2, 1);
    pair16.Fill([](int32_t x, int32_t, int32_t) { return x; });
    Image<uint8_t> half8(3, 2, 1);
    Image<uint16_t> half16(3, 2, 1);
    ASSERT_EQ(Engine(build(), pair8, {0, 0, 2, 2}, half8, 1.5, 1.0, 1, 1, InterpolationLinear), StatusOk);
    ASSERT_EQ(Engine(build(), pair16, {0, 0, 2, 2}, half16, 1.5, 1.0, 1, 1, InterpolationLinear), StatusOk);
    EXPECT_EQ((std::vector<int>{half8.at(0, 0), half8.at(1, 0), half8.at(2, 0)}), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ((std::vector<int>{half16.at(0, 0), half16.at(1, 0), half16.at(2, 0)}), (std::vector<int>{0, 1, 1}));

    // Cubic at t = 0.5 over 0, 255, 255, 0 gives 286.875, stored 255; over
    // 255, 0, 0, 255 it gives -31.875, stored 0. Factor 1.75 on 4 columns
    // puts column 3 at position 1.5.
    for (const auto& [row, want] : {std::pair{std::vector<int>{0, 255, 255, 0}, 255},
                                    std::pair{std::vector<int>{255, 0, 0, 255}, 0}}) {
        Image<uint8_t> src(4, 4, 1);
        src.Fill([&](int32_t x, int32_t, int32_t) { return row[x]; });
        Image<uint8_t> dst(7, 4, 1);
        ASSERT_EQ(Engine(build(), src, {0, 0, 4, 4}, dst, 1.75, 1.0, 1, 1, InterpolationCubic), StatusOk);
        EXPECT_EQ(dst.at(3, 0), want);
    }

    // Boxes of 2 x 2: 47 / 4 + 0.5 stores 12, 46 / 4 + 0.5 stores 12 too;
    // floats 1, 2, 3, 4 average to 2.5 exactly; the box-size form agrees.
    for (const int32_t scales : {1, 0}) {
        const double f = scales ? 0.5 : 2.0;
        Image<uint8_t> box8(4, 2, 1);
        const int v8[] = {10, 11, 10, 11, 12, 14, 12, 13};
        box8.Fill([&](int32_t x, int32_t y, int32_t) { return v8[4 * y + x]; });
        Image<uint8_t> d8(2, 1, 1);
        ASSERT_EQ(Engine(build(), box8, {0, 0, 4, 2}, d8, f, f, 1, 1, InterpolationSuper, scales), StatusOk);
        EXPECT_EQ(d8.at(0, 0), 12);
        EXPECT_EQ(d8.at(1, 0), 12);
        Image<float> boxf(2, 2, 1);
        boxf.Fill([](int32_t x, int32_t y, int32_t) { return 1 + x + 2 * y; });
        Image<float> df(1, 1, 1);
        ASSERT_EQ(Engine(build(), boxf, {0, 0, 2, 2}, df, f, f, 1, 1, InterpolationSuper, scales), StatusOk);
        EXPECT_EQ(df.at(0, 0), 2.5f);
    }

    // Boxes 2.5 wide over 10 columns share columns 2 and 7 half and half.
    Image<float> cols(10, 1, 1);
    cols.Fill([](int32_t x, int32_t, int32_t) { return std::ldexp(1.0, x); });
    Image<float> boxes(4, 1, 1);
    ASSERT_EQ(Engine(build(), cols, {0, 0, 10, 1}, boxes, 0.4, 1.0, 1, 1, InterpolationSuper), StatusOk);
    const double p[10] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    const double want[4] = {p[0] + p[1] + 0.5 * p[2], 0.5 * p[2] + p[3] + p[4], p[5] + p[6] + 0.5 * p[7],
                            0.5 * p[7] + p[8] + p[9]};
    for (int32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(boxes.at(k, 0), want[k] * 0.4) << "box " << k;
}

// The box-size form: steps of whole source pixels.
TEST_P(ResizeEngine, StepFormMapsByTheSourceStep) {
    Image<uint16_t> src(9, 5, 1);
    src.Fill([](int32_t x, int32_t y, int32_t) { return 100 * x + y; });
    Image<uint16_t> picks(10, 10, 1);
    ASSERT_EQ(Engine(build(), src, {0, 0, 9, 5}, picks, 3.0, 1.0, 1, 1, InterpolationNearest, 0), StatusOk);
    EXPECT_EQ((std::vector<int>{picks.at(0, 0), picks.at(1, 0), picks.at(2, 0)}), (std::vector<int>{100, 400, 700}));
    EXPECT_EQ(picks.at(3, 0), 0xA5A5) << "three columns fit";
    // Half-pixel steps over 5 rows give 9 rows, the last on the last row.
    Image<float> ramp(3, 5, 1);
    ramp.Fill([](int32_t x, int32_t y, int32_t) { return 4 * y + x; });
    Image<float> rows(3, 12, 1);
    ASSERT_EQ(Engine(build(), ramp, {0, 0, 3, 5}, rows, 1.0, 0.5, 1, 1, InterpolationLinear, 0), StatusOk);
    for (int32_t y = 0; y < 9; ++y) EXPECT_EQ(rows.at(1, y), 1 + 2 * y) << "row " << y;
    EXPECT_EQ(BitsOf(rows.at(1, 9)), 0xA5A5A5A5u);
}

// Boxes reaching past the region are cut at its edge and averaged over what
// they cover, so a constant stays constant.
TEST_P(ResizeEngine, BoxesAreCutAtTheRegionEdge) {
    Image<float> src(7, 7, 1);
    src.Fill([](int32_t x, int32_t y, int32_t) { return 1 + x + 10 * y; });
    struct Case {
        Rect r;
        double xf, yf;
        double want;  // the mean of the covered pixels
    };
    const Case cases[] = {
        {{4, 0, 3, 1}, 0.25, 1.0, 6.0},        // columns 4, 5, 6 of a 4-wide box
        {{0, 4, 1, 3}, 1.0, 0.25, 51.0},       // rows 4, 5, 6 of a 4-high box
        {{5, 5, 2, 2}, 0.4, 0.4, 61.5},        // 2.5 x 2.5 over the last 2 x 2
        {{0, 0, 7, 7}, 0.1, 0.1, 34.0},        // the whole image in one box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "region " << c.r.x << "," << c.r.y << " factors " << c.xf << " " << c.yf);
        Image<float> dst(1, 1, 1);
        ASSERT_EQ(Engine(build(), src, c.r, dst, c.xf, c.yf, 1, 1, InterpolationSuper), StatusOk);
        EXPECT_NEAR(dst.at(0, 0), c.want, 1e-5);
        Image<uint8_t> src8(7, 7, 3);
        src8.Fill([](int32_t, int32_t, int32_t c) { return 200 + c; });
        Image<uint8_t> dst8(1, 1, 3);
        ASSERT_EQ(Engine(build(), src8, c.r, dst8, c.xf, c.yf, 3, 3, InterpolationSuper), StatusOk);
        EXPECT_EQ((std::vector<int>{dst8.at(0, 0, 0), dst8.at(0, 0, 1), dst8.at(0, 0, 2)}),
                  (std::vector<int>{200, 201, 202}));
    }
}

// A box whose mean is a half: 1181250 / 36 is 32812.5, and 1181250 times
// (1/6)^2 rounds to 32812.5 in double precision, so the mean plus a half
// truncates to 32813 in every build, x87 registers or not.
TEST_P(ResizeEngine, HalfwayMeansRoundUp) {
    Image<uint16_t> src(6, 6, 1);
    src.Fill([](int32_t x, int32_t y, int32_t) { return x + y == 0 ? 32830 : 32812; });
    for (const int32_t scales : {1, 0}) {
        const double f = scales ? 1.0 / 6 : 6.0;
        Image<uint16_t> dst(1, 1, 1);
        ASSERT_EQ(Engine(build(), src, {0, 0, 6, 6}, dst, f, f, 1, 1, InterpolationSuper, scales), StatusOk);
        EXPECT_EQ(dst.at(0, 0), 32813) << (scales ? "scale form" : "box-size form");
    }
}

// Requests whose tables cannot be had return -9 and write nothing.
TEST_P(ResizeEngine, MemoryFailureWritesNothing) {
    Image<float> src(4, 4, 3);
    src.Random(0, 1);
    Image<float> dst(4, 4, 3, 0, 0x5C);
    const std::vector<uint8_t> before = dst.bytes;
    // 2^31 - 1 destination rows need more table than the allocator gives.
    EXPECT_EQ(kEngines[build()](src.data(), 4, 4, src.step, 0, 0, 4, 4, dst.data(), dst.step, 4, INT32_MAX, 1.0,
                                1e12, 0, 0, 3, 3, 2, 0, InterpolationLinear, 1),
              StatusNoMemory);
    // A sum row over 2^30 columns of three values, 2^31 sums and more; nothing
    // of the image is read.
    EXPECT_EQ(kSupers[build()](src.data(), 1 << 30, 1, 12, 0, 0, 1 << 30, 1, dst.data(), dst.step, 4, 4,
                               1.0 / (1 << 30), 1.0, 3, 3, 2, 0, 1),
              StatusNoMemory);
    EXPECT_EQ(BuildEntry<Export::zubiResize_32f_C3R>(build())(src.data(), 1 << 30, 1, 12, 0, 0, 1 << 30, 1,
                                                              dst.data(), dst.step, 4, 4, 1.0 / (1 << 30), 1.0,
                                                              InterpolationSuper),
              StatusNoMemory);
    EXPECT_TRUE(dst.bytes == before);
}

// In the centre operation's supersampling route the rectangle's first row
// lies `top` row steps down, also for a step that is not a whole number of floats.
TEST_P(ResizeEngine, CenterSupersamplingStepsInBytes) {
    Image<float> src(20, 20, 1);
    src.Random(1, 2);
    Image<float> packed(10, 10, 1), odd(10, 10, 1, 2);
    // Centre (10, 4) at factor 0.5 puts the image's top at destination row 3.
    auto run = [&](Image<float>& dst) {
        return ResizeCenter(build(), src, {0, 0, 20, 20}, dst, 0.5, 0.5, 10.0, 4.0, InterpolationSuper);
    };
    ASSERT_EQ(run(packed), StatusOk);
    ASSERT_EQ(run(odd), StatusOk);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            float a, b;
            std::memcpy(&a, packed.bytes.data() + size_t(packed.step) * y + 4 * x, 4);
            std::memcpy(&b, odd.bytes.data() + size_t(odd.step) * y + 4 * x, 4);
            ASSERT_EQ(BitsOf(a), BitsOf(b)) << x << "," << y;
        }
    }
    float first;
    std::memcpy(&first, packed.bytes.data() + size_t(packed.step) * 3, 4);
    EXPECT_NEAR(first, (src.at(0, 0) + src.at(1, 0) + src.at(0, 1) + src.at(1, 1)) / 4, 1e-6);
}

// The passes' stated values: the Lanczos table and weights, and the
// conversions of the 8u Lanczos combine.
TEST(ResizePasses, LanczosTableAndWeights) {
    const auto& t = shared::LanczosTable;
    const std::pair<int, float> stated[] = {{0, 1.0f},           {1, 0.999817193f},    {50, 0.607927084f},
                                            {99, 0.00838497002f}, {101, -0.0081541799f}, {137, -0.147255003f},
                                            {150, -0.135094911f}, {231, 0.0311567094f}, {250, 0.0243170895f},
                                            {299, 1.118e-05f}};
    for (const auto& [i, v] : stated) EXPECT_EQ(t[i], v) << "entry " << i;
    EXPECT_EQ(BitsOf(t[100]), 0x80000000u);
    for (int i : {200, 300, 301, 302, 303}) EXPECT_EQ(BitsOf(t[i]), 0u) << "entry " << i;
    const double pi = 3.14159265358979323846;
    for (int i = 1; i < 300; ++i) {
        const double x = i / 100.0;
        const double l = std::sin(pi * x) / (pi * x) * std::sin(pi * x / 3) / (pi * x / 3);
        ASSERT_NEAR(t[i], l, 1e-7) << "entry " << i;
    }

    const float fractions[] = {0.0f, 0.5f, -1e-7f, std::numeric_limits<float>::quiet_NaN(), 0.25f};
    LanczosTaps taps[6];
    std::memset(taps, 0x5C, sizeof taps);
    px::LanczosWeights(fractions, 5, taps);
    EXPECT_EQ(BitsOf(taps[0].w[1]), 0x80000000u);
    EXPECT_EQ(BitsOf(taps[0].w[3]), 0x80000000u);
    EXPECT_EQ((std::vector<float>(taps[0].w, taps[0].w + 6)), (std::vector<float>{0, 0, 1, 0, 0, 0}));
    EXPECT_EQ((std::vector<float>(taps[1].w, taps[1].w + 6)),
              (std::vector<float>{t[250], t[150], t[50], t[50], t[150], t[250]}));
    EXPECT_EQ(taps[2].w[2], 1.0f);
    EXPECT_EQ(taps[2].w[5], 0.0f);
    EXPECT_EQ((std::vector<float>(taps[3].w, taps[3].w + 6)), (std::vector<float>(6, 0.0f)));
    EXPECT_NEAR(taps[4].w[0] + taps[4].w[1] + taps[4].w[2] + taps[4].w[3] + taps[4].w[4] + taps[4].w[5], 0.99697,
                1e-5);
    EXPECT_EQ(BitsOf(taps[5].w[0]), 0x5C5C5C5Cu) << "wrote past the count";

    struct Combine {
        float a, b;
        int want;
    };
    const Combine combines[] = {{-0.4f, 0, 0}, {-3.2f, 0, 0}, {255, -2e-7f, 254}, {255, -5e-8f, 255}, {300.5f, 0, 255}};
    const LanczosTaps pick{{1, 1, 0, 0, 0, 0}};
    for (const Combine& c : combines) {
        uint8_t out = 7;
        const float zero = 0;
        px::LanczosColumn_8u(&out, 1, &pick, &c.a, &c.b, &zero, &zero, &zero, &zero);
        EXPECT_EQ(out, c.want) << c.a << " + " << c.b;
    }
}

// Column sums: single-precision running sums row by row; the fourth sum of a
// three-value pixel at stride 4 is left alone; no rows, no change.
TEST(ResizePasses, SuperAccumulateSums) {
    const float rows[3] = {1.0f, 1e-8f, -1.0f};
    float sum = 0;
    px::SuperAccumulate_32f_C1(rows, 4, 1, 3, &sum);
    EXPECT_EQ(BitsOf(sum), 0u);

    const uint8_t pixels[2][8] = {{1, 2, 3, 200, 4, 5, 6, 200}, {10, 20, 30, 200, 40, 50, 60, 200}};
    int32_t sums[8] = {0, 0, 0, -7, 0, 0, 0, -7};
    px::SuperAccumulate_8u_C3(pixels[0], 8, 2, 2, sums, 4);
    EXPECT_EQ((std::vector<int32_t>(sums, sums + 8)), (std::vector<int32_t>{11, 22, 33, -7, 44, 55, 66, -7}));
    px::SuperAccumulate_8u_C3(pixels[0], 8, 2, 0, sums, 4);
    px::SuperAccumulate_8u_C3(pixels[0], 8, 0, 2, sums, 4);
    EXPECT_EQ(sums[0], 11);

    const std::vector<uint16_t> column(32768, 65535);
    int32_t total = 0;
    px::SuperAccumulate_16u_C1(column.data(), 2, 1, 32768, &total);
    EXPECT_EQ(total, 2147450880);
}

// Every read stays inside the image: each source row sits in a page of its
// own between pages that fault, once at the page's start and once at its end.
template <typename T>
void RunFenced(int32_t build, InterpolationMode mode, int32_t pixelStride, int32_t channels, bool atEnd) {
    const int32_t W = 13, H = 11;
    FencedRows rows(H);
    ASSERT_TRUE(rows.ok());
    const int32_t rowBytes = W * pixelStride * int32_t(sizeof(T));
    const int32_t offset = atEnd ? rows.pageBytes() - rowBytes : 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t i = 0; i < W * pixelStride; ++i) reinterpret_cast<T*>(rows.page(y) + offset)[i] = T(i + y);
    const T* src = reinterpret_cast<const T*>(rows.page(0) + offset);
    const Rect regions[] = {{0, 0, W, H}, {W - 1, H - 1, 5, 5}, {W - 3, H - 2, 9, 9}, {1, 1, 4, 3}};
    const double factors[][2] = {{0.37, 0.5}, {1.6, 2.0}, {0.1, 0.15}, {1.0, 1.0}};
    for (const Rect& r : regions) {
        for (const auto& f : factors) {
            if (mode == InterpolationSuper && f[0] > 1) continue;
            Image<T> dst(40, 40, pixelStride);
            const int32_t type = kType<T>;
            const Status s =
                mode == InterpolationSuper
                    ? kSupers[build](src, W, H, rows.step(), r.x, r.y, r.width, r.height, dst.data(), dst.step, 40,
                                     40, f[0], f[1], pixelStride, channels, type, 0, 1)
                    : kEngines[build](src, W, H, rows.step(), r.x, r.y, r.width, r.height, dst.data(), dst.step, 40,
                                      40, f[0], f[1], 0, 0, pixelStride, channels, type, 0, mode, 1);
            ASSERT_EQ(s, StatusOk);
        }
    }
}

TEST_P(ResizeEngine, ReadsStayInsideTheImage) {
    const int32_t layouts[][2] = {{1, 1}, {3, 3}, {4, 3}, {4, 4}};
    for (const bool atEnd : {false, true}) {
        for (const InterpolationMode mode : kAllModes) {
            for (const auto& l : layouts) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " layout " << l[0] << "/" << l[1]
                                                << (atEnd ? " at page ends" : " at page starts"));
                const MachineState before = MachineState::Read();
                RunFenced<uint8_t>(build(), mode, l[0], l[1], atEnd);
                RunFenced<uint16_t>(build(), mode, l[0], l[1], atEnd);
                RunFenced<float>(build(), mode, l[0], l[1], atEnd);
                ExpectStateKept(before, MachineState::Read());
            }
        }
    }
}

// The centre operation's sub-pixel shifts, near-whole ones included, read
// only the image; a shift just below one row starts the Lanczos ring a row down.
TEST_P(ResizeEngine, CenterShiftsReadOnlyTheImage) {
    const int32_t W = 12, H = 10;
    FencedRows rows(H);
    ASSERT_TRUE(rows.ok());
    const int32_t offset = rows.pageBytes() - 4 * W;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) reinterpret_cast<float*>(rows.page(y) + offset)[x] = float(x * x + 3 * y);
    const float* src = reinterpret_cast<const float*>(rows.page(0) + offset);
    const double centres[][2] = {{6, 5}, {0.3, 0.7}, {11.9, 9.9}, {3.3333, 8.75}, {-2.5, 12.5}};
    for (const InterpolationMode mode : kAllModes) {
        for (const auto& c : centres) {
            for (const double f : {0.5, 1.37, 3.0}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " centre " << c[0] << "," << c[1] << " f " << f);
                Image<float> dst(16, 16, 1);
                const Status s = BuildEntry<Export::zubiResizeCenter_32f_C1R>(build())(
                    src, W, H, rows.step(), 0, 0, W, H, dst.data(), dst.step, 16, 16, f, f, c[0], c[1], mode);
                EXPECT_TRUE(s == StatusOk || s == StatusBadSize || s == StatusOriginOutsideImage || s == StatusBadInterpolation)
                    << s;
            }
        }
    }
    // yShift 1 - 1e-8: destination row 0 is source row 1 but for 1e-8 of a row.
    Image<float> dst(W, 4, 1);
    ASSERT_EQ(kEngines[build()](src, W, H, rows.step(), 0, H - 3, W, 3, dst.data(), dst.step, W, 3, 1.0, 1.0, 0.0,
                                1 - 1e-8, 1, 1, 2, 0, InterpolationLanczos, 1),
              StatusOk);
    for (int32_t x = 0; x < W; ++x) EXPECT_NEAR(dst.at(x, 0), x * x + 3 * (H - 2), 1e-4) << "column " << x;
}

}  // namespace
}  // namespace tuvik::test
