// Every vector build against px on random regions: the same bytes, nothing
// written outside the region, and px itself against the element rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "basic_ops.h"

namespace tuvik::test {
namespace {

// The order of these members must match the names in Name, which indexes by the enum's value.
enum class Op { Set8u, Set32s, Copy, MulC, Complement, LShift, RShift, LShiftInPlace, RShiftInPlace };

// Layout of the source and destination regions of one run.
struct Shape {
    int32_t width, height;
    int32_t srcPad, dstPad;        // step = row bytes + pad
    int32_t srcOffset, dstOffset;  // row start past a 64-byte boundary
};

// Snapshots taken by RunOp; before and after are the destination, source the source, all with the
// gaps between rows left out.
struct Outcome {
    Status status;
    std::vector<uint8_t> source, before, after;  // region bytes
    bool guardsIntact, sourceIntact;
};

// Only these three read the source region; for the others it is filled but never passed, so its
// check is skipped.
bool HasSource(Op op) { return op == Op::Copy || op == Op::LShift || op == Op::RShift; }

// The generator is seeded from seed and fills the source before the destination, so two runs with
// the same seed and shape start from identical bytes. rowBytes counts one byte per element for
// Set8u and four otherwise; for example Set8u width 5 with pad 3 gives a step of 8.
Outcome RunOp(Op op, int32_t build, const Shape& s, uint32_t value, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t rowBytes = (op == Op::Set8u ? 1 : 4) * s.width;
    GuardedRegion src(rowBytes, s.height, rowBytes + s.srcPad, s.srcOffset);
    GuardedRegion dst(rowBytes, s.height, rowBytes + s.dstPad, s.dstOffset);
    FillRandom(src, rowBytes, s.height, rng);
    FillRandom(dst, rowBytes, s.height, rng);
    Outcome out;
    out.source = RegionBytes(src, rowBytes, s.height);
    out.before = RegionBytes(dst, rowBytes, s.height);
    const int32_t v = int32_t(value), w = s.width, h = s.height, ss = src.step(), ds = dst.step();
    int32_t* d32 = dst.as<int32_t>();
    const int32_t* s32 = src.as<int32_t>();
    out.status = Observed([&] {
        switch (op) {
            // v carries all 32 bits; only its low byte can reach a byte element, as Expected
            // assumes.
            case Op::Set8u: return BuildEntry<Export::zubiSet_8u_C1R>(build)(v, dst.data(), ds, w, h);
            // The out-of-place operations with no export entry are called through the per-build
            // tables of basic_ops.h.
            case Op::Set32s: return kSet32s[build](v, d32, ds, w, h);
            case Op::Copy: return BuildEntry<Export::zubiCopy_32f_C1R>(build)(src.as<float>(), ss, dst.as<float>(), ds, w, h);
            case Op::MulC: {
                float f;
                // Copying the bits, not converting, keeps special values such as NaN payloads and
                // denormals exact.
                std::memcpy(&f, &value, 4);
                return BuildEntry<Export::zubiMulC_32f_C1IR>(build)(f, dst.as<float>(), ds, w, h);
            }
            case Op::Complement: return BuildEntry<Export::zubiComplement_32s_C1IR>(build)(d32, ds, w, h);
            case Op::LShift: return kLShift[build](s32, ss, v, d32, ds, w, h);
            case Op::RShift: return kRShift[build](s32, ss, v, d32, ds, w, h);
            case Op::LShiftInPlace: return BuildEntry<Export::zubiLShiftC_32s_C1IR>(build)(v, d32, ds, w, h);
            case Op::RShiftInPlace: return BuildEntry<Export::zubiRShiftC_32s_C1IR>(build)(v, d32, ds, w, h);
        }
        return Status(1);
    });
    out.after = RegionBytes(dst, rowBytes, s.height);
    out.guardsIntact = dst.GuardsIntact() && src.GuardsIntact();
    // Compares the source after the call with its snapshot from before.
    out.sourceIntact = RegionBytes(src, rowBytes, s.height) == out.source;
    return out;
}

// What px must produce, element by element.
std::vector<uint8_t> Expected(Op op, const Outcome& o, uint32_t value) {
    // Every byte takes the low byte of value, so 0x1FF expects 0xFF.
    if (op == Op::Set8u) return std::vector<uint8_t>(o.before.size(), uint8_t(value));
    std::vector<uint8_t> expected(o.before.size());
    // Other operations have four-byte elements, so rowBytes is a multiple of 4 and every step
    // reads a whole word.
    for (size_t i = 0; i < expected.size(); i += 4) {
        uint32_t x, s, r = 0;
        std::memcpy(&x, &o.before[i], 4);
        // The source word is read for every operation, since the source region always has the
        // destination's size.
        std::memcpy(&s, &o.source[i], 4);
        switch (op) {
            case Op::Set8u: break;
            case Op::Set32s: r = value; break;
            case Op::Copy: r = s; break;
            case Op::MulC: r = Product(x, value); break;
            case Op::Complement: r = ComplementOf(x); break;
            // Counts are unsigned here, so 0xFFFFFFFF, 0xFFFFFFFB and 0x80000000 all exceed 31: a
            // left shift gives 0 and a right shift gives all sign bits, e.g. 0xFFFFFFFF for a
            // negative element.
            case Op::LShift: r = LeftShifted(s, value); break;
            case Op::RShift: r = RightShifted(s, value); break;
            case Op::LShiftInPlace: r = LeftShifted(x, value); break;
            case Op::RShiftInPlace: r = RightShifted(x, value); break;
        }
        std::memcpy(&expected[i], &r, 4);
    }
    return expected;
}

const char* Name(Op op) {
    static const char* const names[] = {"Set8u", "Set32s", "Copy", "MulC", "Complement", "LShift", "RShift",
                                        "LShiftInPlace", "RShiftInPlace"};
    return names[int(op)];
}

// Values each operation takes: counts around 0, 31 and 32 and negative ones
// for the shifts, specials for the multiply.
std::vector<uint32_t> Values(Op op) {
    switch (op) {
        // 0x1FF checks that bits above the low byte are dropped.
        case Op::Set8u: return {0x1FF, 0x5A, 0};
        case Op::Set32s: return {0x12345678, 0xFFFFFFFF, 0};
        case Op::MulC: return {0x3F000000 /*0.5*/, 0xC0000000 /*-2*/, 0x7F800000 /*inf*/, 0x7FC00001 /*NaN*/, 0x00000001};
        // These operations take no value, so one pass suffices.
        case Op::Copy: case Op::Complement: return {0};
        // Counts around 0, 31 and 32, a large one, and words that read as -1, -5 and the most
        // negative int32.
        default: return {0, 1, 7, 31, 32, 33, 1000, 0xFFFFFFFF, 0xFFFFFFFB, 0x80000000};
    }
}

const Op kOps[] = {Op::Set8u, Op::Set32s, Op::Copy, Op::MulC, Op::Complement,
                   Op::LShift, Op::RShift, Op::LShiftInPlace, Op::RShiftInPlace};

class BasicOpsDifferential : public testing::TestWithParam<int32_t> {
protected:
    // px runs first and must succeed, keep guards and source, and match the element rules. Any
    // other build then runs with the same seed and must equal px byte for byte. An ASSERT here
    // leaves only Compare, so callers check HasFatalFailure.
    void Compare(Op op, const Shape& s, uint32_t value, uint32_t seed) {
        SCOPED_TRACE(testing::Message() << Name(op) << " " << s.width << "x" << s.height << " pads " << s.srcPad << "/"
                                        << s.dstPad << " offsets " << s.srcOffset << "/" << s.dstOffset << " value 0x"
                                        << std::hex << value);
        const Outcome reference = RunOp(op, kPx, s, value, seed);
        ASSERT_EQ(reference.status, StatusOk);
        ASSERT_TRUE(reference.guardsIntact);
        ASSERT_TRUE(reference.sourceIntact || !HasSource(op));
        ASSERT_TRUE(reference.after == Expected(op, reference, value)) << "px breaks the element rule";
        if (GetParam() == kPx) return;
        const Outcome o = RunOp(op, GetParam(), s, value, seed);
        ASSERT_EQ(o.status, StatusOk);
        ASSERT_TRUE(o.guardsIntact) << "wrote outside the region";
        ASSERT_TRUE(o.sourceIntact || !HasSource(op)) << "wrote the source";
        // Both after vectors have the same length because shape and operation are the same.
        const auto differ = std::mismatch(o.after.begin(), o.after.end(), reference.after.begin());
        ASSERT_TRUE(differ.first == o.after.end()) << "byte " << (differ.first - o.after.begin()) << " of the region differs from px";
    }
};

// Widths 1 to 20 and around the run lengths of the builds, with every row
// start alignment, steps padded by amounts that are not multiples of 4 or 16,
// and contiguous rows (pad 0) that the vector builds merge.
TEST_P(BasicOpsDifferential, SmallRegionsAtEveryAlignment) {
    TUVIK_SEED_TRACE();
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 20; ++w) widths.push_back(w);
    for (int32_t w : {31, 32, 33, 47, 48, 49, 63, 64, 65, 100}) widths.push_back(w);
    // 3 and 21 are not multiples of 4 or 16; 0 makes rows contiguous.
    const int32_t pads[] = {0, 3, 16, 21};
    for (Op op : kOps) {
        for (uint32_t value : Values(op)) {
            for (int32_t w : widths) {
                for (int32_t dstOffset = 0; dstOffset < 16; ++dstOffset) {
                    // Even destination offsets pad both steps alike, so some copies meet contiguous rows on both sides.
                    const int32_t pad = pads[(w + dstOffset) % 4], srcPad = pads[(w + dstOffset + dstOffset % 2) % 4];
                    // Heights cycle from 1 to 3. Since 7 and 16 share no factor, (dstOffset * 7 +
                    // 4) % 16 reaches all 16 source offsets as dstOffset runs from 0 to 15: 4, 11,
                    // 2 and so on.
                    const Shape s{w, 1 + (w + dstOffset) % 3, srcPad, pad, (dstOffset * 7 + 4) % 16, dstOffset};
                    Compare(op, s, value, Random()());
                    // Stops at the first fatal failure instead of repeating it across thousands of
                    // shapes.
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Regions on both sides of the streaming, row-merging and prefetch thresholds.
TEST_P(BasicOpsDifferential, RegionsAroundThresholds) {
    TUVIK_SEED_TRACE();
    struct Case { Op op; Shape shape; };
    // Each threshold gets a shape at or just below it and one just above: 4096 x 4096 bytes is
    // exactly 16 MiB and 4097 x 4096 is past it, and 1025 x 2048 words is 8,396,800 bytes, past 8
    // MiB.
    const Case cases[] = {
        {Op::Set8u, {4096, 4096, 0, 0, 0, 0}},   {Op::Set8u, {4097, 4096, 0, 0, 0, 5}},  // streaming above 16 MiB
        {Op::Set8u, {4095, 4097, 0, 3, 0, 1}},   {Op::Set8u, {513, 512, 0, 0, 0, 3}},
        {Op::Set32s, {2049, 2048, 0, 4, 0, 2}},  {Op::Set32s, {257, 256, 0, 0, 0, 1}},
        {Op::Copy, {1025, 2048, 0, 0, 8, 0}},    {Op::Copy, {1030, 2048, 5, 7, 1, 2}},    // streaming above 8 MiB
        {Op::Copy, {128, 257, 0, 0, 4, 0}},      {Op::Copy, {129, 256, 0, 0, 3, 9}},
        {Op::Copy, {301, 131, 5, 7, 1, 2}},      {Op::Copy, {1000, 40, 16, 0, 12, 4}},
        {Op::MulC, {131072 + 16, 1, 0, 0, 0, 0}}, {Op::MulC, {262144 + 24, 1, 0, 0, 0, 4}},  // prefetching rows
        {Op::MulC, {1000, 3, 0, 2, 0, 2}},       {Op::Complement, {1000, 5, 0, 0, 0, 0}},
        {Op::Complement, {999, 5, 0, 16, 0, 0}}, {Op::Complement, {257, 5, 0, 3, 0, 1}},
        {Op::LShift, {1000, 5, 4, 2, 4, 8}},     {Op::RShift, {777, 3, 1, 0, 3, 12}},
        {Op::LShiftInPlace, {300, 300, 0, 0, 0, 0}},  // counts 0 and above 31 on merged rows
        {Op::RShiftInPlace, {300, 300, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<uint32_t> values = Values(c.op);
        // More than 2^20 = 1,048,576 elements, as in 4096 x 4096, counts as large.
        const bool large = int64_t(c.shape.width) * c.shape.height > (1 << 20);  // one value is enough there
        // Large regions take only the first value, in-place shifts take all ten, and the rest
        // every second one; an out-of-place shift thus runs with counts 0, 7, 32, 1000 and
        // 0xFFFFFFFB.
        const size_t stride = large ? values.size() : (c.op == Op::LShiftInPlace || c.op == Op::RShiftInPlace) ? 1 : 2;
        for (size_t i = 0; i < values.size(); i += stride) {
            Compare(c.op, c.shape, values[i], Random()());
            if (HasFatalFailure()) return;
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(BasicOpsDifferential);

}  // namespace
}  // namespace tuvik::test
