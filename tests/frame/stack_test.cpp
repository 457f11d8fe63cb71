// The stack an export needs does not grow with its arguments: callers are
// promised at most kStackBound bytes per call, so that a thread with a small
// stack (64 KiB is a legal size) can call any export on planes of any width.
// Each export whose working set grows with its arguments runs at widths of
// 2048 and 4355 columns on a thread whose stack is measured, and then, if the
// measure leaves room, on a 64 KiB thread, where it must give the bytes of the
// same call on the main thread. A call over the bound is never run on the
// small stack: the overflow would kill the test program, not fail the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

#include "frame/exports.h"
#include "support/builds.h"
#include "support/stack.h"

namespace tuvik::test {
namespace {

constexpr size_t kStackBound = 16 * 1024;
constexpr size_t kSmallStack = 64 * 1024;
constexpr size_t kMeasuringStack = 1024 * 1024;

using Bytes = std::vector<uint8_t>;
using Call = std::function<void()>;
// Makes the call wherever the test wants it.
using Runner = std::function<void(const Call&)>;

template <typename T>
void Append(Bytes& out, const T* data, size_t count) {
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + count * sizeof(T));
}

// rows x cols samples of T with kMargin samples of random border on every
// side, random inside; the same for every generator seeded alike.
template <typename T>
class Samples {
public:
    static constexpr int32_t kMargin = 5;
    Samples(int32_t rows, int32_t cols, std::mt19937& rng)
        : stride_(cols + 2 * kMargin), v_(size_t(stride_) * size_t(rows + 2 * kMargin)) {
        std::uniform_int_distribution<int32_t> value(-1000, 1000);
        for (T& s : v_) s = T(value(rng));
    }
    T* data() { return v_.data() + size_t(kMargin) * size_t(stride_) + kMargin; }
    int32_t step() const { return int32_t(sizeof(T)) * stride_; }
    void AppendTo(Bytes& out) const { Append(out, v_.data(), v_.size()); }

private:
    int32_t stride_;
    std::vector<T> v_;
};

// A case makes fresh inputs, has `run` make its call, and gives what the call
// wrote and returned.
using Case = Bytes (*)(int32_t build, int32_t width, const Runner& run);

constexpr int32_t kBandRows = 5;  // enough for the row-pair steps of a column pass

// Both phases of a forward wavelet pass. A column pass takes `width` columns
// of kBandRows band rows; a row pass `width` samples per band row.
template <Export E, typename T, bool kColumns>
Bytes ForwardPass(int32_t build, int32_t width, const Runner& run) {
    std::mt19937 rng(Seed());
    const int32_t rows = kColumns ? kBandRows : 3;
    Samples<T> src(kColumns ? 2 * rows : rows, kColumns ? width : 2 * width, rng);
    std::vector<Samples<T>> low, high;
    for (WaveletPhase phase = 0; phase < 2; ++phase) {
        low.emplace_back(rows, width, rng);
        high.emplace_back(rows, width, rng);
    }
    Status status[2] = {};
    run([&] {
        for (WaveletPhase phase = 0; phase < 2; ++phase)
            status[phase] = BuildEntry<E>(build)(src.data(), src.step(), low[phase].data(), low[phase].step(),
                                                 high[phase].data(), high[phase].step(), width, rows, phase);
    });
    Bytes out;
    Append(out, status, 2);
    for (WaveletPhase phase = 0; phase < 2; ++phase) {
        EXPECT_EQ(status[phase], StatusOk);
        low[phase].AppendTo(out);
        high[phase].AppendTo(out);
    }
    return out;
}

template <Export E, typename T, bool kColumns>
Bytes InversePass(int32_t build, int32_t width, const Runner& run) {
    std::mt19937 rng(Seed());
    const int32_t rows = kColumns ? kBandRows : 3;
    Samples<T> low(rows, width, rng), high(rows, width, rng);
    std::vector<Samples<T>> dst;
    for (WaveletPhase phase = 0; phase < 2; ++phase) dst.emplace_back(kColumns ? 2 * rows : rows, kColumns ? width : 2 * width, rng);
    Status status[2] = {};
    run([&] {
        for (WaveletPhase phase = 0; phase < 2; ++phase)
            status[phase] = BuildEntry<E>(build)(low.data(), low.step(), high.data(), high.step(), width, rows,
                                                 dst[phase].data(), dst[phase].step(), phase);
    });
    Bytes out;
    Append(out, status, 2);
    for (WaveletPhase phase = 0; phase < 2; ++phase) {
        EXPECT_EQ(status[phase], StatusOk);
        dst[phase].AppendTo(out);
    }
    return out;
}

constexpr InterpolationMode kModes[] = {InterpolationNearest, InterpolationLinear, InterpolationCubic,
                                        InterpolationSuper, InterpolationLanczos};
constexpr int32_t kModeCount = int32_t(std::size(kModes));

// Every interpolation, halving an image twice as wide as `width` pixels.
template <Export E>
Bytes Resize(int32_t build, int32_t width, const Runner& run) {
    constexpr bool kThree = E == Export::zubiResize_32f_C3R;
    constexpr int32_t kValues = kThree ? 3 : 1, kHeight = 8;
    std::mt19937 rng(Seed());
    Samples<float> src(2 * kHeight, kValues * 2 * width, rng);
    std::vector<Samples<float>> dst;
    for (int32_t m = 0; m < kModeCount; ++m) dst.emplace_back(kHeight, kValues * width, rng);
    Status status[kModeCount] = {};
    run([&] {
        for (int32_t m = 0; m < kModeCount; ++m) {
            if constexpr (kThree) {
                status[m] = BuildEntry<E>(build)(src.data(), 2 * width, 2 * kHeight, src.step(), 0, 0, 2 * width,
                                                 2 * kHeight, dst[size_t(m)].data(), dst[size_t(m)].step(), width,
                                                 kHeight, 0.5, 0.5, kModes[m]);
            } else {
                status[m] = BuildEntry<E>(build)(src.data(), 2 * width, 2 * kHeight, src.step(), 0, 0, 2 * width,
                                                 2 * kHeight, dst[size_t(m)].data(), dst[size_t(m)].step(), width,
                                                 kHeight, 0.5, 0.5, width, kHeight, kModes[m]);
            }
        }
    });
    Bytes out;
    Append(out, status, kModeCount);
    for (int32_t m = 0; m < kModeCount; ++m) {
        EXPECT_EQ(status[m], StatusOk) << "interpolation " << kModes[m];
        dst[size_t(m)].AppendTo(out);
    }
    return out;
}

// A square code-block of `width` samples per side: dense random
// sign-magnitude coefficients.
std::vector<int32_t> RandomCodeBlock(int32_t width) {
    std::mt19937 rng(Seed());
    std::vector<int32_t> block(size_t(width) * size_t(width));
    for (int32_t& w : block) w = int32_t(rng() & 0x80000FFFu);
    return block;
}

struct Encoded {
    Status status[3] = {};
    int32_t significantBits = 0, passes = 0, segments = 0, more = 1;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 16);
    int32_t size = int32_t(bytes.size());
};

// Loads and stores the block through build `build` in one piece.
void Encode(int32_t build, const std::vector<int32_t>& block, int32_t width, Encoded& e) {
    EncoderState* state = nullptr;
    e.status[0] = BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(build)(&state, width, width);
    e.status[1] = BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(build)(
        block.data(), 4 * width, width, width, state, SubbandHH, 31, TerminationFlush, 0, 0, &e.significantBits,
        &e.passes, &e.segments);
    e.status[2] = BuildEntry<Export::zubiEncodeStoreBits_JPEG2K_1u>(build)(e.bytes.data(), &e.size, state, &e.more);
    BuildEntry<Export::zubiEncodeFree_JPEG2K>(build)(state);
}

Bytes EncodeCodeBlock(int32_t build, int32_t width, const Runner& run) {
    const std::vector<int32_t> block = RandomCodeBlock(width);
    Encoded e;
    run([&] { Encode(build, block, width, e); });
    for (Status s : e.status) EXPECT_EQ(s, StatusOk);
    EXPECT_EQ(e.more, 0);
    Bytes out;
    Append(out, e.status, 3);
    Append(out, &e.passes, 1);
    Append(out, e.bytes.data(), size_t(e.size));
    return out;
}

Bytes DecodeCodeBlock(int32_t build, int32_t width, const Runner& run) {
    Encoded e;
    Encode(build, RandomCodeBlock(width), width, e);
    int32_t size = 0;
    EXPECT_EQ(BuildEntry<Export::zubiDecodeGetBufSize_JPEG2K>(build)(width, width, &size), StatusOk);
    std::vector<uint8_t> work(size_t(size) + 32);
    auto* buffer = reinterpret_cast<DecoderWorkBuffer*>(work.data() + (-reinterpret_cast<uintptr_t>(work.data()) & 31));
    std::vector<int32_t> block(size_t(width) * size_t(width));
    Status status = 0;
    int32_t errorPlane = 0;
    run([&] {
        status = BuildEntry<Export::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R>(build)(
            e.bytes.data(), block.data(), 4 * width, width, width, SubbandHH, e.significantBits, e.passes, &e.size, 1,
            0, &errorPlane, buffer);
    });
    EXPECT_EQ(status, StatusOk);
    Bytes out;
    Append(out, &status, 1);
    Append(out, block.data(), block.size());
    return out;
}

struct Entry {
    const char* name;
    Case run;
    std::vector<int32_t> widths;
};

const std::vector<int32_t> kPlaneWidths = {2048, 4355};
const std::vector<int32_t> kCodeBlockWidth = {64};  // the largest code-block

const Entry kEntries[] = {
    {"zubiWTFwdCol_D97", ForwardPass<Export::zubiWTFwdCol_D97_JPEG2K_32f_C1R, float, true>, kPlaneWidths},
    {"zubiWTInvCol_D97", InversePass<Export::zubiWTInvCol_D97_JPEG2K_32f_C1R, float, true>, kPlaneWidths},
    {"zubiWTFwdRow_D97", ForwardPass<Export::zubiWTFwdRow_D97_JPEG2K_32f_C1R, float, false>, kPlaneWidths},
    {"zubiWTInvRow_D97", InversePass<Export::zubiWTInvRow_D97_JPEG2K_32f_C1R, float, false>, kPlaneWidths},
    {"zubiWTFwdCol_B53", ForwardPass<Export::zubiWTFwdCol_B53_JPEG2K_32s_C1R, int32_t, true>, kPlaneWidths},
    {"zubiWTInvCol_B53", InversePass<Export::zubiWTInvCol_B53_JPEG2K_32s_C1R, int32_t, true>, kPlaneWidths},
    {"zubiWTFwdRow_B53", ForwardPass<Export::zubiWTFwdRow_B53_JPEG2K_32s_C1R, int32_t, false>, kPlaneWidths},
    {"zubiWTInvRow_B53", InversePass<Export::zubiWTInvRow_B53_JPEG2K_32s_C1R, int32_t, false>, kPlaneWidths},
    {"zubiResize_32f_C3R", Resize<Export::zubiResize_32f_C3R>, kPlaneWidths},
    {"zubiResizeCenter_32f_C1R", Resize<Export::zubiResizeCenter_32f_C1R>, kPlaneWidths},
    {"code-block encoder", EncodeCodeBlock, kCodeBlockWidth},
    {"zubiDecodeCodeBlock", DecodeCodeBlock, kCodeBlockWidth},
};

class StackTest : public testing::TestWithParam<int32_t> {};

TEST_P(StackTest, LargeCallsKeepToTheBoundAndRunOnASmallThreadStack) {
    TUVIK_SEED_TRACE();
    const int32_t build = GetParam();
    for (const Entry& e : kEntries) {
        for (int32_t width : e.widths) {
            SCOPED_TRACE(testing::Message() << e.name << ", width " << width);
            const Bytes expected = e.run(build, width, [](const Call& call) { call(); });
            StackUse measured;
            EXPECT_TRUE(e.run(build, width, [&](const Call& call) { measured = RunOnStack(kMeasuringStack, call); }) ==
                        expected)
                << "results on a thread of its own";
            ASSERT_TRUE(measured.ran) << "no thread with a stack of " << kMeasuringStack << " bytes";
            EXPECT_LE(measured.bytes, kStackBound) << "bytes of stack that the call used";
            if (measured.bytes > kSmallStack / 2) {
                ADD_FAILURE() << "not run on a " << kSmallStack << "-byte stack, which it would overflow";
                continue;
            }
            StackUse small;
            EXPECT_TRUE(e.run(build, width, [&](const Call& call) { small = RunOnStack(kSmallStack, call); }) == expected)
                << "results on a " << kSmallStack << "-byte stack";
            ASSERT_TRUE(small.ran) << "no thread with a stack of " << kSmallStack << " bytes";
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(StackTest);

}  // namespace
}  // namespace tuvik::test
