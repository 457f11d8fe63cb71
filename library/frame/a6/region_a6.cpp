#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"

namespace tuvik::a6 {
namespace {

#include "frame/run_pattern.inc"

inline __m64 Load8(const uint8_t* p) {
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store8(uint8_t* p, __m64 v) { std::memcpy(p, &v, 8); }

// Eight 8-byte stores to an 8-byte aligned d.
template <bool kStream>
inline void Store64(uint8_t* d, const __m64 (&v)[8]) {
    for (int k = 0; k < 8; ++k) {
        if constexpr (kStream) _mm_stream_pi(reinterpret_cast<__m64*>(d + 8 * k), v[k]);
        else *reinterpret_cast<__m64*>(d + 8 * k) = v[k];
    }
}

// 64-byte blocks from s (any alignment) to an 8-byte aligned d.
template <bool kStream>
void CopyBlocks(const uint8_t*& s, uint8_t*& d, int64_t& n) {
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        __m64 v[8];
        for (int k = 0; k < 8; ++k) v[k] = Load8(s + 8 * k);
        Store64<kStream>(d, v);
    }
}

template <bool kStream>
void FillBlocks(__m64 pattern, uint8_t*& d, int64_t& n) {
    const __m64 v[8] = {pattern, pattern, pattern, pattern, pattern, pattern, pattern, pattern};
    for (; n >= 64; n -= 64, d += 64) Store64<kStream>(d, v);
}

}  // namespace

void CopyRun(const uint8_t* src, uint8_t* dst, int64_t bytes, bool stream) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    int64_t n = bytes;
    if (n >= 8) {
        if (const int32_t misaligned = int32_t(Address(d) & 7)) {
            Store8(d, Load8(s));
            s += 8 - misaligned; d += 8 - misaligned; n -= 8 - misaligned;
        }
        if (stream) {
            CopyBlocks<true>(s, d, n);
            _mm_sfence();
        } else {
            CopyBlocks<false>(s, d, n);
        }
        for (; n >= 8; n -= 8, s += 8, d += 8) *reinterpret_cast<__m64*>(d) = Load8(s);
    }
    CopyTail(s, d, n);
    _mm_empty();
}

void FillRun(uint32_t value, uint8_t* dst, int64_t bytes, bool stream) {
    const Pattern pattern(value);
    uint8_t* d = dst;
    int64_t n = bytes;
    const uint8_t* rotated = pattern.b;
    if (n >= 8) {
        if (const int32_t misaligned = int32_t(Address(d) & 7)) {
            Store8(d, Load8(pattern.b));
            d += 8 - misaligned; n -= 8 - misaligned;
        }
        // Every later store starts on an 8-byte boundary, (d - dst) mod 4 bytes
        // into an element.
        rotated = pattern.b + ((d - dst) & 3);
        const __m64 v = Load8(rotated);
        if (stream) {
            FillBlocks<true>(v, d, n);
            _mm_sfence();
        } else {
            FillBlocks<false>(v, d, n);
        }
        for (; n >= 8; n -= 8, d += 8) *reinterpret_cast<__m64*>(d) = v;
    }
    CopyTail(rotated, d, n);
    _mm_empty();
}

#include "frame/region_ops.inc"

}  // namespace tuvik::a6
