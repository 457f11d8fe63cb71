// Calling the code-block decoder of one build the way a client does: a work
// buffer of exactly the reported size at a chosen alignment, canaries after
// it, and a guarded destination.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/exports.h"
#include "frame/operations.h"
#include "support/guarded.h"
#include "support/machine_state.h"

namespace tuvik::test {

// Sign-magnitude word of a signed value and back.
inline uint32_t SignMagnitude(int64_t v) { return v < 0 ? 0x80000000u | uint32_t(-v) : uint32_t(v); }
inline int64_t SignedValue(uint32_t w) { return (w & 0x80000000u) ? -int64_t(w & 0x7FFFFFFFu) : int64_t(w); }

struct DecodeCall {
    std::vector<uint8_t> bytes;
    std::vector<int32_t> lengths;
    int32_t width = 4, height = 4, subband = 0, bitPlanes = 0, passes = 0, options = 0;
    int32_t alignment = 0;            // of the work buffer, 0 to 31 bytes past a 32-byte boundary
    const std::vector<uint32_t>* prior = nullptr;  // destination content before the call (default: 0xA5 bytes)
};

struct DecodeResult {
    Status status = 0;
    int32_t errorPlane = -999;  // untouched unless reported
    std::vector<uint32_t> words;  // row by row
    // Signed values of the words, for tables written with signs.
    std::vector<int64_t> Values() const {
        std::vector<int64_t> v;
        for (uint32_t w : words) v.push_back(SignedValue(w));
        return v;
    }
};

constexpr uint8_t kBufferCanary = 0x5C;
constexpr int32_t kBufferCanaryBytes = 64;

// A work buffer of exactly `size` bytes `alignment` bytes past a 32-byte
// boundary, with canaries behind it.
class WorkBuffer {
public:
    WorkBuffer(int32_t size, int32_t alignment)
        : size_(size), storage_(size_t(size) + kBufferCanaryBytes + 64, kBufferCanary) {
        const uintptr_t a = reinterpret_cast<uintptr_t>(storage_.data());
        start_ = ((32 - (a & 31)) & 31) + size_t(alignment);
    }
    DecoderWorkBuffer* get() { return reinterpret_cast<DecoderWorkBuffer*>(storage_.data() + start_); }
    uint8_t* bytes() { return storage_.data() + start_; }
    testing::AssertionResult CanariesIntact() const {
        for (size_t i = 0; i < storage_.size(); ++i) {
            if (i >= start_ && i < start_ + size_t(size_)) continue;
            if (storage_[i] != kBufferCanary)
                return testing::AssertionFailure() << "byte " << int64_t(i) - int64_t(start_) << " of the work buffer";
        }
        return testing::AssertionSuccess();
    }

private:
    int32_t size_;
    std::vector<uint8_t> storage_;
    size_t start_;
};

inline int32_t BufferSize(int32_t build, int32_t width, int32_t height) {
    int32_t size = -1;
    EXPECT_EQ(BuildEntry<Export::zubiDecodeGetBufSize_JPEG2K>(build)(width, height, &size), StatusOk);
    return size;
}

// Decodes with build `build` and checks the guards around everything the
// call was given.
inline DecodeResult Decode(int32_t build, const DecodeCall& call) {
    const auto decode = BuildEntry<Export::zubiDecodeCodeBlock_JPEG2K_1u32s_C1R>(build);
    WorkBuffer buffer(BufferSize(build, call.width, call.height), call.alignment);
    const int32_t rowBytes = 4 * call.width;
    GuardedRegion dst(rowBytes, call.height, rowBytes + 12, 4);
    if (call.prior) {
        for (int32_t r = 0; r < call.height; ++r)
            std::memcpy(dst.row(r), call.prior->data() + size_t(r) * call.width, size_t(rowBytes));
    }
    std::vector<uint8_t> src = call.bytes;
    if (src.empty()) src.push_back(0xEE);  // a valid pointer, never read
    std::vector<int32_t> lengths = call.lengths;
    if (lengths.empty()) lengths.push_back(1);  // likewise
    DecodeResult result;
    const MachineState before = MachineState::Read();
    result.status = decode(src.data(), dst.as<int32_t>(), dst.step(), call.width, call.height, call.subband,
                           call.bitPlanes, call.passes, lengths.data(), int32_t(call.lengths.size()),
                           call.options, &result.errorPlane, buffer.get());
    ExpectStateKept(before, MachineState::Read());
    EXPECT_TRUE(dst.GuardsIntact());
    EXPECT_TRUE(buffer.CanariesIntact());
    for (int32_t r = 0; r < call.height; ++r)
        for (int32_t c = 0; c < call.width; ++c) result.words.push_back(dst.at<uint32_t>(r, c));
    return result;
}

}  // namespace tuvik::test
