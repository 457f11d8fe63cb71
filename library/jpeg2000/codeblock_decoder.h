// The code-block decoder: its work buffer, the two exports, and the internal
// steps that the tests reach per build (MQ decoder, raw reader, segment-end
// checks, concealment, final low-bit clearing).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/builds.h"

// The work buffer's fixed part, completing the type the public header
// leaves opaque. Only the identity word (first) and the grid's place are
// seen from outside; pointers into the buffer itself are kept as offsets and
// the scan position lives in the passes' locals, so that the part fits into
// its 356 bytes with 8-byte pointers too. Packed: the client may place the
// buffer at any address.
struct __attribute__((packed)) DecoderWorkBuffer {
    int32_t identity;
    int32_t width;
    int32_t height;
    int32_t dstStep;
    int32_t* dst;
    int32_t plane;
    uint32_t planeMid;   // (3 << plane) >> 1
    uint32_t planeHalf;  // (1 << plane) >> 1
    uint32_t keepMask;   // all ones << (plane + 1)
    int32_t flagsOffset;  // from the buffer start to the grid: 356 to 387
    int32_t flagsPitch;
    int32_t zeroCodingTable;  // index of the subband's zero-coding table
    // MQ decoder. A context is one word: Qe, MPS and the words that follow.
    const uint8_t* mqData;
    int32_t mqLength;
    uint32_t mqPosition;
    uint32_t mqA;
    uint32_t mqC;  // held complemented
    int32_t mqCT;
    int32_t markerSeen;
    uint32_t contexts[19];
    // Raw reader.
    uint8_t rawByte;
    const uint8_t* rawData;
    int32_t rawLength;
    uint32_t rawPosition;
    int32_t rawBitPos;
    // Pass state machine.
    int32_t passState;
    int32_t passesLeft;
    int32_t bypassPlane;
    int32_t options;
    int32_t damaged;
    int32_t setUpDone;
};

namespace tuvik {

inline constexpr int32_t kDecoderIdentity = -123456;
// The fixed part of the work buffer; the CodingFlags grid starts at the first
// 32-byte boundary at or after it, and the size rule adds 32 more for the
// worst alignment.
inline constexpr int32_t kDecoderFixedBytes = 356;
inline constexpr int32_t kDecoderSizeExtra = kDecoderFixedBytes + 32;

// Which pass comes next.
enum PassState : int32_t {
    PassCleanup = 0,
    PassRefinement = 1,
    PassSignificance = 2,
    PassCleanupAfterRaw = 3,
    PassRefinementRaw = 4,
    PassSignificanceRaw = 5,
};

static_assert(offsetof(DecoderWorkBuffer, identity) == 0);
static_assert(sizeof(DecoderWorkBuffer) <= size_t(kDecoderFixedBytes), "the fixed part outgrows the size rule");

// Work buffer bytes for a block of at least 1 x 1, unsigned 64-bit (the
// product of the largest pitch and row count still fits): above 2^31 - 1 the
// size is refused.
inline constexpr uint64_t DecodeBufferBytes(int32_t width, int32_t height) {
    const uint64_t pitch = (4 * uint64_t(uint32_t(width)) + 8 + 31) & ~uint64_t(31);
    const uint64_t rows = (uint64_t(uint32_t(height)) + 1) / 2 + 2;
    return pitch * rows + kDecoderSizeExtra;
}

TUVIK_IN_EVERY_BUILD(
    Status zubiDecodeGetBufSize_JPEG2K(int32_t width, int32_t height, int32_t* size);
    Status zubiDecodeCodeBlock_JPEG2K_1u32s_C1R(const uint8_t* src, int32_t* dst, int32_t dstStep, int32_t width,
                                                int32_t height, int32_t subband, int32_t bitPlanes, int32_t passes,
                                                const int32_t* segmentLengths, int32_t segments, int32_t options,
                                                int32_t* errorPlane, DecoderWorkBuffer* workBuffer);

    // Internal steps, reached by the tests.
    Status InitWorkBuffer(DecoderWorkBuffer* buffer);
    Status ReportErrorPlane(DecoderWorkBuffer* buffer, int32_t* plane);
    Status ConcealErrors(DecoderWorkBuffer* buffer);
    Status ClearLowBits(DecoderWorkBuffer* buffer);
    void ResetContexts(DecoderWorkBuffer* buffer);
    void MqInitDecoder(DecoderWorkBuffer* buffer, const uint8_t* data, int32_t length);
    int32_t MqDecode(DecoderWorkBuffer* buffer, int32_t context);
    int32_t CheckPredictableTermination(DecoderWorkBuffer* buffer);
    void RawInitReader(DecoderWorkBuffer* buffer, const uint8_t* data, int32_t length);
    int32_t RawReadBit(DecoderWorkBuffer* buffer);
    int32_t CheckRawPadding(DecoderWorkBuffer* buffer);
)

}  // namespace tuvik
