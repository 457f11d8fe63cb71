/*
 * Tests the four JPEG 2000 component transforms (RCT and ICT, forward and inverse) of each build,
 * run in place on three 32-bit planes. Each case fills a Planes with random bytes and inputs, then
 * calls Apply through RunChecked. RunChecked seals the bytes, checks that the machine state is
 * kept, and checks that only the width by height region of each plane changed. The cases cover
 * argument checks, fixed worked values, RCT against modulo 2^32 formulas and a round trip, and ICT
 * bit-exactly against IctExpected, which models the px build and the vector builds differently.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "jpeg2000/plane.h"
#include "jpeg2000/reference.h"
#include "support/builds.h"
#include "support/machine_state.h"

namespace tuvik::test {
namespace {

// Unscoped, so a transform streams into failure messages as its number 0 to 3.
enum Transform { kRctFwd, kRctInv, kIctFwd, kIctInv };
const Transform kTransforms[] = {kRctFwd, kRctInv, kIctFwd, kIctInv};

// Three planes sharing one row step, each inside its own poison.
struct Planes {
    // One padding for all three planes gives them the same step, which matters because Apply
    // passes a single step for all of them; a negative pad picks 0 to 7 bytes. Each plane gets a
    // margin of one sample.
    Planes(int32_t width, int32_t height, int32_t pad = -1)
        : padding(pad < 0 ? int32_t(Random()() % 8) : pad),
          p{Plane(height, width, 1, Random(), padding), Plane(height, width, 1, Random(), padding),
            Plane(height, width, 1, Random(), padding)} {}
    int32_t step() const { return p[0].step(); }
    void Seal() { for (Plane& q : p) q.Seal(); }
    int32_t padding;
    Plane p[3];
};

// Runs one of the four transforms of a build on three plane pointers.
Status Apply(int32_t build, Transform t, void* const planes[3], int32_t step, int32_t width, int32_t height) {
    // A null array leaves both views null so that the build itself must report it; otherwise the
    // void* array is reinterpreted as an int32_t* or float* array.
    int32_t* const* ints = planes ? reinterpret_cast<int32_t* const*>(planes) : nullptr;
    float* const* floats = planes ? reinterpret_cast<float* const*>(planes) : nullptr;
    switch (t) {
        case kRctFwd: return BuildEntry<Export::zubiRCTFwd_JPEG2K_32s_P3IR>(build)(ints, step, width, height);
        case kRctInv: return BuildEntry<Export::zubiRCTInv_JPEG2K_32s_P3IR>(build)(ints, step, width, height);
        case kIctFwd: return BuildEntry<Export::zubiICTFwd_JPEG2K_32f_P3IR>(build)(floats, step, width, height);
        case kIctInv: return BuildEntry<Export::zubiICTInv_JPEG2K_32f_P3IR>(build)(floats, step, width, height);
    }
    // Reached only for a value outside the four enumerators.
    return StatusOk;
}

// Runs a transform on the planes, checking the guards and the machine state.
void RunChecked(int32_t build, Transform t, Planes& planes, int32_t width, int32_t height) {
    void* const pointers[3] = {planes.p[0].data(), planes.p[1].data(), planes.p[2].data()};
    // Sealing after the caller's Set calls makes the inputs part of the baseline, so
    // OnlyRegionChanged lets the call write only the region.
    planes.Seal();
    const MachineState before = MachineState::Read();
    // A fatal assertion here leaves only RunChecked, not the calling test, so later checks in the
    // caller still run after a failure.
    ASSERT_EQ(Apply(build, t, pointers, planes.step(), width, height), StatusOk);
    ExpectStateKept(before, MachineState::Read());
    for (const Plane& q : planes.p) ASSERT_TRUE(q.OnlyRegionChanged());
}

// Copying the bytes compares exact bit patterns, so 0 and -0, or different NaNs, count as
// different.
uint32_t BitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class ColourTest : public testing::TestWithParam<int32_t> {
protected:
    int32_t build = GetParam();
    // Builds other than kPx expect the vector columns of WorkedValues and the single-precision
    // model of IctExpected.
    bool vector = GetParam() != kPx;
};

TEST_P(ColourTest, ChecksArgumentsInOrderAndWritesNothingOnFailure) {
    struct Case {
        bool noArray;
        // Index of the plane pointer replaced by null.
        int32_t nullPlane;  // -1: none
        int32_t step, width, height;
        Status expected;
    };
    // Each expected status is the first failing check, which pins down the order. {false, 2, 0, 0,
    // 2} has a bad step and width yet expects StatusNullPointer, so pointers come first. {false,
    // -1, 0, 0, 2} has width 0 yet expects StatusBadStep, so the step comes before the sizes.
    const Case cases[] = {
        {true, -1, 0, 0, 0, StatusNullPointer},   {false, 0, 40, 2, 2, StatusNullPointer},
        {false, 1, 40, 2, 2, StatusNullPointer},  {false, 2, 0, 0, 2, StatusNullPointer},
        {false, -1, 0, 0, 2, StatusBadStep},      {false, -1, -40, 2, 2, StatusBadStep},
        {false, -1, 40, 0, 2, StatusBadSize},     {false, -1, 40, 2, 0, StatusBadSize},
        {false, -1, 40, -5, -5, StatusBadSize},
    };
    for (Transform t : kTransforms) {
        for (const Case& c : cases) {
            Planes planes(2, 2);
            // Sealing before the call lets Unchanged treat any byte written, even inside the
            // region, as a fault.
            planes.Seal();
            void* pointers[3] = {planes.p[0].data(), planes.p[1].data(), planes.p[2].data()};
            if (c.nullPlane >= 0) pointers[c.nullPlane] = nullptr;
            EXPECT_EQ(Apply(build, t, c.noArray ? nullptr : pointers, c.step, c.width, c.height), c.expected)
                << "transform " << t;
            for (const Plane& q : planes.p) EXPECT_TRUE(q.Unchanged()) << "a failed call wrote";
        }
    }
}

// The worked values, in a region wide enough for whole vectors and single
// samples (9 columns) and in a single sample.
TEST_P(ColourTest, WorkedValues) {
    struct Case {
        Transform t;
        uint32_t in[3];
        uint32_t px[3];
        uint32_t vector[3];
    };
    // Worked RCT rows: with R=1, G=0, B=0, Y0 is floor(1/4)=0, Y1=B-G=0 and Y2=R-G=1. With input
    // 0xFFFFFFFF, which is -1, and zeros, Y0 is floor(-1/4)=-1 and Y2=-1, both 0xFFFFFFFF.
    const Case cases[] = {
        {kRctFwd, {255, 255, 255}, {255, 0, 0}, {255, 0, 0}},
        {kRctFwd, {1, 0, 0}, {0, 0, 1}, {0, 0, 1}},
        {kRctInv, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}},
        {kRctFwd, {0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0, 0xFFFFFFFF}, {0xFFFFFFFF, 0, 0xFFFFFFFF}},
        {kRctInv, {0xFFFFFFFF, 0, 0xFFFFFFFF}, {0xFFFFFFFF, 0, 0}, {0xFFFFFFFF, 0, 0}},
        {kRctFwd, {0x40000000, 0x40000000, 0x40000000}, {0, 0, 0}, {0, 0, 0}},  // R + 2G + B wraps to 0
        {kIctFwd, {BitsOf(1), BitsOf(1), BitsOf(1)}, {BitsOf(1), 0xB727C5AC, 0}, {BitsOf(1), 0xB7280000, 0x32000000}},
        {kIctFwd, {BitsOf(100), BitsOf(50), BitsOf(25)}, {0x42786666, 0xC1A78106, 0x41D84312},
         {0x42786666, 0xC1A78106, 0x41D84313}},
        {kIctInv, {BitsOf(1), 0, 0}, {BitsOf(1), BitsOf(1), BitsOf(1)}, {BitsOf(1), BitsOf(1), BitsOf(1)}},
    };
    for (const Case& c : cases) {
        for (int32_t width : {9, 1}) {
            SCOPED_TRACE(testing::Message() << "transform " << c.t << ", input " << c.in[0] << ", width " << width);
            Planes planes(width, 2);
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t x = 0; x < width; ++x) planes.p[k].Set(r, x, c.in[k]);
            RunChecked(build, c.t, planes, width, 2);
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t r = 0; r < 2; ++r)
                    for (int32_t x = 0; x < width; ++x) EXPECT_EQ(planes.p[k].Bits(r, x), (vector ? c.vector : c.px)[k]);
        }
    }
}

// Keeps the low 32 bits and reads them as signed: 2^32+5 gives 5, and 2^31 gives INT32_MIN.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// RCT on every 32-bit input: sums modulo 2^32, then the floor of the quarter.
TEST_P(ColourTest, RctEqualsTheFormulasOnAnyInputAndRoundTrips) {
    TUVIK_SEED_TRACE();
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX), bounded(-(1 << 29), 1 << 29);
    for (int32_t width = 1; width <= 19; ++width) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        const int32_t height = 3;
        Planes planes(width, height);
        // Sized for the largest width, 19, and height 3. int64_t lets the formulas below form sums
        // before wrapping them.
        int64_t in[3][3][19];
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t r = 0; r < height; ++r)
                for (int32_t x = 0; x < width; ++x) planes.p[k].Set(r, x, uint32_t(in[k][r][x] = any(Random())));
        RunChecked(build, kRctFwd, planes, width, height);
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t x = 0; x < width; ++x) {
                const int64_t R = in[0][r][x], G = in[1][r][x], B = in[2][r][x];
                // The sum is formed in 64 bits, wrapped, and only then floor-divided. For
                // R=G=B=2^30 the sum 2^32 wraps to 0, so Y0 is 0.
                ASSERT_EQ(planes.p[0].Get(r, x), reference::FloorDiv(Wrap(R + 2 * G + B), 4));
                ASSERT_EQ(planes.p[1].Get(r, x), Wrap(B - G));
                ASSERT_EQ(planes.p[2].Get(r, x), Wrap(R - G));
            }
        }
        // The same planes, now read as Y0, Y1, Y2.
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t r = 0; r < height; ++r)
                for (int32_t x = 0; x < width; ++x) in[k][r][x] = planes.p[k].Get(r, x);
        // The inverse runs on the forward outputs, which may have wrapped, so this checks the
        // inverse formulas on arbitrary words rather than a round trip.
        RunChecked(build, kRctInv, planes, width, height);
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t x = 0; x < width; ++x) {
                // The same order as the forward check: wrap Y1+Y2, floor the quarter, then wrap
                // the difference.
                const int64_t g = Wrap(in[0][r][x] - reference::FloorDiv(Wrap(in[1][r][x] + in[2][r][x]), 4));
                ASSERT_EQ(planes.p[0].Get(r, x), Wrap(in[2][r][x] + g));
                ASSERT_EQ(planes.p[1].Get(r, x), g);
                ASSERT_EQ(planes.p[2].Get(r, x), Wrap(in[1][r][x] + g));
            }
        }
        // Without overflow the inverse restores the input.
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t r = 0; r < height; ++r)
                for (int32_t x = 0; x < width; ++x) planes.p[k].Set(r, x, uint32_t(in[k][r][x] = bounded(Random())));
        RunChecked(build, kRctFwd, planes, width, height);
        for (int32_t r = 0; r < height; ++r) {
            for (int32_t x = 0; x < width; ++x) {
                int64_t y[3];
                // The reference works exactly in int64_t and is compared without wrapping.
                reference::RctForward(in[0][r][x], in[1][r][x], in[2][r][x], y);
                for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(planes.p[k].Get(r, x), y[k]);
            }
        }
        // On the bounded inputs the inverse must restore every original sample exactly.
        RunChecked(build, kRctInv, planes, width, height);
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t r = 0; r < height; ++r)
                for (int32_t x = 0; x < width; ++x) ASSERT_EQ(planes.p[k].Get(r, x), in[k][r][x]);
    }
}

// The ICT as the builds promise to evaluate it: px in double with one
// rounding per result, the vector builds rounding every operation to single
// precision, each with the sums grouped as stated.
template <typename T>
void IctExpected(bool forward, bool greenChromaFirst, const float in[3], float out[3]) {
    const T a = in[0], b = in[1], c = in[2];
    const bool single = sizeof(T) == 4;
    // The single-precision model uses the float literal, so each coefficient is rounded to float
    // before it multiplies; the double model keeps the double coefficient.
    auto k = [single](double d, float f) { return single ? T(f) : T(d); };
    if (forward) {
        // The parentheses fix the order of the additions. Floating addition is not associative, so
        // another grouping can change the last bits that the test compares.
        out[0] = float((k(0.299, 0.299f) * a + k(0.587, 0.587f) * b) + k(0.114, 0.114f) * c);
        out[1] = float((k(-0.16875, -0.16875f) * a + k(-0.33126, -0.33126f) * b) + k(0.5, 0.5f) * c);
        out[2] = float((k(0.5, 0.5f) * a + k(-0.41869, -0.41869f) * b) + k(-0.08131, -0.08131f) * c);
    } else {
        const T fromCb = k(-0.34413, -0.34413f) * b, fromCr = k(-0.71414, -0.71414f) * c;
        out[0] = float(k(1.402, 1.402f) * c + a);
        // With greenChromaFirst the two chroma terms are added before the luma; otherwise the Cb
        // term is added to the luma first.
        out[1] = float(greenChromaFirst ? (fromCb + fromCr) + a : (fromCb + a) + fromCr);
        out[2] = float(k(1.772, 1.772f) * b + a);
    }
}

TEST_P(ColourTest, IctRoundsAsTheBuildPromises) {
    TUVIK_SEED_TRACE();
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (Transform t : {kIctFwd, kIctInv}) {
        for (int32_t width = 1; width <= 11; ++width) {
            SCOPED_TRACE(testing::Message() << "transform " << t << ", width " << width);
            const int32_t height = 4;
            Planes planes(width, height);
            // Stored plane by plane: index (k * height + r) * width + x.
            std::vector<float> in(size_t(3 * height * width));
            for (int32_t k = 0; k < 3; ++k)
                for (int32_t r = 0; r < height; ++r)
                    for (int32_t x = 0; x < width; ++x)
                        planes.p[k].SetFloat(r, x, in[size_t((k * height + r) * width + x)] = value(Random()));
            RunChecked(build, t, planes, width, height);
            for (int32_t r = 0; r < height; ++r) {
                for (int32_t x = 0; x < width; ++x) {
                    const float triple[3] = {in[size_t(r * width + x)], in[size_t((height + r) * width + x)],
                                             in[size_t((2 * height + r) * width + x)]};
                    float expected[3];
                    // Vector builds are modelled in float with chroma-first grouping, the px build
                    // in double with a single rounding to float.
                    if (vector) IctExpected<float>(t == kIctFwd, true, triple, expected);
                    else IctExpected<double>(t == kIctFwd, false, triple, expected);
                    for (int32_t k = 0; k < 3; ++k)
                        ASSERT_EQ(planes.p[k].Bits(r, x), BitsOf(expected[k])) << "plane " << k << " at " << r << ", " << x;
                }
            }
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(ColourTest);

}  // namespace
}  // namespace tuvik::test
