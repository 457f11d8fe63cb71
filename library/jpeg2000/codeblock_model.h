// The code-block coding model shared by the encoder and the decoder: the
// coefficient format, the CodingFlags grid, the 19 contexts with their tables
// and initial states, and the MQ state table.
//
// Everything here is constant data or a constant expression; nothing is
// compiled into code, so one copy serves every build namespace.
#pragma once

#include <cstdint>

#include "tuvikDll.h"

namespace tuvik::codeblock {

// Coefficient: sign-magnitude, bit 31 the sign, bits 0 to 30 the magnitude.
inline constexpr uint32_t kSignBit = 0x80000000u;
inline constexpr uint32_t kMagnitudeMask = 0x7FFFFFFFu;
inline constexpr int32_t kTopPlane = 30;

// Bits of one sample's 16-bit CodingFlags state. Two vertically adjacent
// samples share a 32-bit word: the even row in bits 0-15, the odd row in 16-31.
enum CodingFlag : uint32_t {
    kFlagSigBelowRight = 1u << 0,
    kFlagSigBelowLeft = 1u << 1,
    kFlagSigAboveRight = 1u << 2,
    kFlagSigAboveLeft = 1u << 3,
    kFlagSigBelow = 1u << 4,
    kFlagSigAbove = 1u << 5,
    kFlagSigRight = 1u << 6,
    kFlagSigLeft = 1u << 7,
    kFlagRefined = 1u << 8,
    kFlagNegBelow = 1u << 9,
    kFlagNegAbove = 1u << 10,
    kFlagNegRight = 1u << 11,
    kFlagNegLeft = 1u << 12,
    kFlagNeighbour = 1u << 13,  // any of bits 0-7
    kFlagVisited = 1u << 14,
    kFlagSignificant = 1u << 15,
};
inline constexpr uint32_t kOddRowShift = 16;
// Both samples of a word at once.
inline constexpr uint32_t kBothSignificant = kFlagSignificant | (kFlagSignificant << kOddRowShift);
inline constexpr uint32_t kBothVisited = kFlagVisited | (kFlagVisited << kOddRowShift);
inline constexpr uint32_t kBothNeighbour = kFlagNeighbour | (kFlagNeighbour << kOddRowShift);

// Geometry of the grid for a block of width × height: one border word left and
// right of every word row, one border word row above and below.
inline constexpr int32_t kStripeRows = 4;
inline constexpr int32_t FlagsPitchBytes(int32_t width) { return (4 * width + 8 + 31) & ~31; }
inline constexpr int32_t FlagsWordRows(int32_t height) { return (height + 1) / 2 + 2; }
inline constexpr int32_t FlagsUsedRowBytes(int32_t width) { return 4 * width + 8; }
inline constexpr int64_t FlagsGridBytes(int64_t width, int64_t height) {
    return ((4 * width + 8 + 31) & ~int64_t(31)) * ((height + 1) / 2 + 2);
}
// The word of column x and row pair r: word row r + 1, word x + 1.
inline uint32_t* FlagsWord(uint32_t* grid, int32_t pitchBytes, int32_t x, int32_t rowPair) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(grid) + intptr_t(rowPair + 1) * pitchBytes) + x + 1;
}

// The 19 contexts.
enum Context : int32_t {
    kContextUniform = 0,         // run-length positions and segmentation symbols
    kContextRunLength = 1,
    kContextZeroCodingFirst = 2,  // 2-10
    kContextSignFirst = 11,       // 11-15
    kContextRefinementFirst = 16, // 16-18
    kContextCount = 19,
};

inline constexpr int32_t kContextInitialState[kContextCount] = {46, 3, 4, 0, 0, 0, 0, 0, 0, 0,
                                                                0,  0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr int32_t kContextInitialMps[kContextCount] = {};

// MQ probability states: Qe, next state after an MPS, next state after an
// LPS, and whether an LPS exchanges MPS and LPS.
struct MqState {
    int32_t qe;
    int32_t nextMps;
    int32_t nextLps;
    int32_t switchMps;
};
inline constexpr int32_t kMqStateCount = 47;
inline constexpr MqState kMqStateTable[kMqStateCount] = {
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
};

// Zero-coding tables, indexed by bits 0-7 of a sample's state: one for LL and
// LH, one for HL (horizontal and vertical exchanged), one for HH.
enum ZeroCodingTableIndex : int32_t { kZeroCodingLLLH = 0, kZeroCodingHL = 1, kZeroCodingHH = 2 };
inline constexpr int32_t ZeroCodingTableFor(int32_t subband) {
    return subband == SubbandHL ? kZeroCodingHL : subband == SubbandHH ? kZeroCodingHH : kZeroCodingLLLH;
}

namespace detail {
struct ZeroCodingTables {
    int32_t t[3][256];
};
consteval int32_t ZeroCodingLabel(int32_t h, int32_t v, int32_t d) {
    if (h == 2) return 8;
    if (h == 1) return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2) return 4;
    if (v == 1) return 3;
    return d >= 2 ? 2 : d;
}
consteval int32_t ZeroCodingLabelHH(int32_t hv, int32_t d) {
    if (d >= 3) return 8;
    if (d == 2) return hv >= 1 ? 7 : 6;
    if (d == 1) return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
    return hv >= 2 ? 2 : hv;
}
consteval ZeroCodingTables MakeZeroCodingTables() {
    ZeroCodingTables z{};
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t h = ((i >> 6) & 1) + ((i >> 7) & 1);
        const int32_t v = ((i >> 4) & 1) + ((i >> 5) & 1);
        const int32_t d = (i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1);
        z.t[kZeroCodingLLLH][i] = kContextZeroCodingFirst + ZeroCodingLabel(h, v, d);
        z.t[kZeroCodingHL][i] = kContextZeroCodingFirst + ZeroCodingLabel(v, h, d);
        z.t[kZeroCodingHH][i] = kContextZeroCodingFirst + ZeroCodingLabelHH(h + v, d);
    }
    return z;
}

struct SignTable {
    uint32_t t[512];
};
// Index: bits 4-12 of the state. Entry: context in bits 0-3, prediction in bit 31.
consteval SignTable MakeSignContextTable() {
    SignTable s{};
    for (int32_t i = 0; i < 512; ++i) {
        const int32_t state = i << 4;
        auto contribution = [state](uint32_t sig, uint32_t neg) {
            return (state & sig) ? ((state & neg) ? -1 : 1) : 0;
        };
        int32_t h = contribution(kFlagSigLeft, kFlagNegLeft) + contribution(kFlagSigRight, kFlagNegRight);
        int32_t v = contribution(kFlagSigAbove, kFlagNegAbove) + contribution(kFlagSigBelow, kFlagNegBelow);
        h = h < -1 ? -1 : h > 1 ? 1 : h;
        v = v < -1 ? -1 : v > 1 ? 1 : v;
        uint32_t predict = 0;
        if (h < 0 || (h == 0 && v < 0)) {
            predict = 1;
            h = -h;
            v = -v;
        }
        // (1,1) 13, (1,0) 12, (1,-1) 11, (0,1) 10, (0,0) 9.
        const int32_t label = h == 1 ? 12 + v : 9 + v;
        s.t[i] = uint32_t(label + 2) | (predict << 31);
    }
    return s;
}

struct RefinementTable {
    int32_t t[512];
};
// Index: bits 0-8 of the state.
consteval RefinementTable MakeRefinementContextTable() {
    RefinementTable r{};
    for (int32_t i = 0; i < 512; ++i) r.t[i] = (i & kFlagRefined) ? 18 : (i & 0xFF) ? 17 : 16;
    return r;
}
}  // namespace detail

inline constexpr detail::ZeroCodingTables kZeroCodingTables = detail::MakeZeroCodingTables();
inline constexpr detail::SignTable kSignContextTable = detail::MakeSignContextTable();
inline constexpr detail::RefinementTable kRefinementContextTable = detail::MakeRefinementContextTable();

// Index helpers into the tables from a sample's 16-bit state.
inline constexpr uint32_t ZeroCodingIndex(uint32_t state) { return state & 0xFF; }
inline constexpr uint32_t SignIndex(uint32_t state) { return (state >> 4) & 0x1FF; }
inline constexpr uint32_t RefinementIndex(uint32_t state) { return state & 0x1FF; }
inline constexpr uint32_t kSignPredictionBit = 0x80000000u;
inline constexpr uint32_t kSignContextMask = 0xF;

// Passes of a block whose highest magnitude plane is top and lowest coded
// plane lowest (none when top < lowest), and the first raw plane under
// selective bypass: planes below top - 3.
inline constexpr int32_t PassCount(int32_t top, int32_t lowest) { return top < lowest ? 0 : 3 * (top - lowest) + 1; }
inline constexpr int32_t kBypassCodedPlanes = 4;

}  // namespace tuvik::codeblock
