// The code-block encoder: a state created once for the largest block, then per
// block a load that models every coding pass into decision and context
// streams, and resumable calls that MQ-code and raw-pack them into the
// caller's buffer, with the rate and distortion of every pass.
#pragma once

#include <cstdint>

#include "frame/builds.h"
#include "jpeg2000/codeblock_model.h"

namespace tuvik::codeblock {

inline constexpr uint32_t kEncoderIdentity = 0x4C4D5344u;
inline constexpr int32_t kMaxPasses = 91;          // 3 × 30 + 1
inline constexpr int32_t kStreamBytesPerColumn = 1090;  // per stripe column
inline constexpr int32_t kFifoSlots = 16;

// Coder half of the state: the streams, the per-pass records, the MQ and raw
// coders and the delivery counters.
struct EncoderCoder {
    uint32_t fifo[kFifoSlots];
    int32_t fifoCount;
    int32_t fifoRead;
    uint32_t mqB;
    int32_t dropFirstByte;
    uint32_t mqA;
    uint32_t mqC;
    int32_t mqCT;
    int32_t contextState[kContextCount];
    int32_t contextMps[kContextCount];
    int32_t bytesFormed;
    int32_t rawAfterFF;
    int32_t rawByte;
    int32_t rawBitPos;
    const uint8_t* passDecisions;
    int32_t passSymbols;
    int32_t passSymbolsDone;
    int32_t passBytes;
    int32_t codedSinceRestart;
    int32_t terminationKind;
    int32_t passMode;
    uint8_t* contexts;  // the load's per-column facts
    // One byte per decision: context × 2 + bit, or the bare bit when raw.
    uint8_t* decisions;
    int32_t passCount;
    int32_t passSymbolCount[110];
    int32_t passModes[110];
    int32_t passRate[110];
    int32_t totalBytes;
    int32_t symbolCount;
    int32_t passStart;
    int32_t currentPass;
    int32_t resetContexts;
    int32_t terminateEveryPass;
};

// Distortion tables: 8192 stands for one squared step of the coded plane.
struct DistortionTables {
    int32_t significanceMid[64];
    int32_t significanceExact[64];
    int32_t refinementMid[128];
    int32_t refinementExact[128];
};
consteval DistortionTables MakeDistortionTables() {
    DistortionTables t{};
    for (int32_t i = 0; i < 64; ++i) {
        t.significanceMid[i] = 384 * (16 + i);
        t.significanceExact[i] = 2 * (64 + i) * (64 + i);
    }
    for (int32_t i = 0; i < 128; ++i) {
        t.refinementMid[i] = i < 64 ? 6144 - 128 * i : 128 * (i - 64) - 2048;
        t.refinementExact[i] = 2 * (i - 64) * (i - 64);
    }
    return t;
}
inline constexpr DistortionTables kDistortionTables = MakeDistortionTables();

}  // namespace tuvik::codeblock

// The client's handle. The identity word stays the first 32 bits.
struct EncoderState {
    uint32_t identity;
    tuvik::codeblock::EncoderCoder* coder;
    // 64 bits: a pass of 66,000 samples can exceed 2^31 table units. The
    // largest state's sums stay below 2^38, which a double holds exactly.
    int64_t passDistortion[109];
    int32_t passExponent[109];
    int32_t planeExponent;
    const int32_t* distortionTable;
    int32_t distortionMask;
    int32_t passIndex;
    int32_t losslessLastPlane;
    int32_t distortionRightShift;
    int32_t distortionLeftShift;
    int32_t lowestPlane;
    uint32_t* flags;
    // The size the state was created for; larger blocks are refused.
    int32_t maxWidth;
    int32_t maxHeight;
};

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubiEncodeInitAlloc_JPEG2K(EncoderState** state, int32_t width, int32_t height);
    Status zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R(const int32_t* src, int32_t srcStep, int32_t width,
                                                  int32_t height, EncoderState* state, int32_t subband,
                                                  int32_t magnitudeBits, int32_t termination, int32_t reserved,
                                                  int32_t options, int32_t* significantBits, int32_t* passes,
                                                  int32_t* segments);
    Status zubiEncodeStoreBits_JPEG2K_1u(uint8_t* dst, int32_t* size, EncoderState* state, int32_t* more);
    Status zubiEncodeGetDist_JPEG2K(const EncoderState* state, int32_t pass, double* dist);
)
// One function for px and a6, another for w7 and t7.
namespace px {
Status zubiEncodeGetRate_JPEG2K(const EncoderState* state, int32_t pass, int32_t* rate);
}
namespace w7 {
Status zubiEncodeGetRate_JPEG2K(const EncoderState* state, int32_t pass, int32_t* rate);
}
namespace shared {
Status zubiEncodeFree_JPEG2K(EncoderState* state);
}
}  // namespace tuvik
