// The fuzzer's input: a header of decoder parameters, then the codeword
// bytes. Shared by the fuzzer and the seed writer so the two agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tuvik::fuzz {

struct Header {
    uint8_t width;       // 1 + width % 64
    uint8_t height;      // 1 + height % 64
    uint8_t subband;     // any value: only 2 and 3 select their own tables
    int8_t bitPlanes;    // -2 to 33 after the fold below: beyond 31 is refused
    uint8_t passes;
    uint8_t segments;    // 0 to 40 entries follow
    uint8_t padding;     // destination row padding in bytes, 0 to 15
    uint8_t alignment;   // work buffer start past a 32-byte boundary, 0 to 31
    uint32_t options;    // little-endian
};
inline constexpr size_t kHeaderBytes = 12;
inline constexpr int32_t kMaxSegments = 40;

inline int32_t Width(const Header& h) { return 1 + h.width % 64; }
inline int32_t Height(const Header& h) { return 1 + h.height % 64; }
inline int32_t BitPlanes(const Header& h) { return int32_t(uint8_t(h.bitPlanes)) % 36 - 2; }
inline int32_t Segments(const Header& h) { return h.segments % (kMaxSegments + 1); }

inline bool ReadHeader(const uint8_t* data, size_t size, Header& h) {
    if (size < kHeaderBytes) return false;
    h.width = data[0];
    h.height = data[1];
    h.subband = data[2];
    h.bitPlanes = int8_t(data[3]);
    h.passes = data[4];
    h.segments = data[5];
    h.padding = data[6];
    h.alignment = data[7];
    h.options = uint32_t(data[8]) | uint32_t(data[9]) << 8 | uint32_t(data[10]) << 16 | uint32_t(data[11]) << 24;
    return true;
}

inline void WriteHeader(const Header& h, std::vector<uint8_t>& out) {
    const uint8_t b[kHeaderBytes] = {h.width, h.height, h.subband, uint8_t(h.bitPlanes), h.passes, h.segments,
                                     h.padding, h.alignment, uint8_t(h.options), uint8_t(h.options >> 8),
                                     uint8_t(h.options >> 16), uint8_t(h.options >> 24)};
    out.insert(out.end(), b, b + kHeaderBytes);
}

// Segment lengths follow the header as signed 16-bit little-endian words;
// then the codeword bytes.
inline void WriteLength(int16_t length, std::vector<uint8_t>& out) {
    out.push_back(uint8_t(length));
    out.push_back(uint8_t(uint16_t(length) >> 8));
}

}  // namespace tuvik::fuzz
