#include <xmmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"

// Fills and copies move 16 bytes at a time through SSE registers: their loads
// and stores carry any bit pattern unchanged, and they store twice as much per
// instruction as the MMX registers.
namespace tuvik::a6 {
namespace {

#include "frame/run_pattern.inc"

inline float* Floats(uint8_t* p) { return reinterpret_cast<float*>(p); }
inline const float* Floats(const uint8_t* p) { return reinterpret_cast<const float*>(p); }

// Four 16-byte stores to a 16-byte aligned d.
template <bool kStream>
inline void Store64(uint8_t* d, __m128 a, __m128 b, __m128 c, __m128 e) {
    if constexpr (kStream) {
        _mm_stream_ps(Floats(d), a); _mm_stream_ps(Floats(d + 16), b); _mm_stream_ps(Floats(d + 32), c); _mm_stream_ps(Floats(d + 48), e);
    } else {
        _mm_store_ps(Floats(d), a); _mm_store_ps(Floats(d + 16), b); _mm_store_ps(Floats(d + 32), c); _mm_store_ps(Floats(d + 48), e);
    }
}

template <bool kStream, bool kAlignedSource>
void CopyBlocks(const uint8_t*& s, uint8_t*& d, int64_t& n) {
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        if constexpr (kAlignedSource) {
            Store64<kStream>(d, _mm_load_ps(Floats(s)), _mm_load_ps(Floats(s + 16)), _mm_load_ps(Floats(s + 32)), _mm_load_ps(Floats(s + 48)));
        } else {
            Store64<kStream>(d, _mm_loadu_ps(Floats(s)), _mm_loadu_ps(Floats(s + 16)), _mm_loadu_ps(Floats(s + 32)), _mm_loadu_ps(Floats(s + 48)));
        }
    }
}

template <bool kStream>
void CopyBlocksBySource(const uint8_t*& s, uint8_t*& d, int64_t& n) {
    if ((Address(s) & 15) == 0) CopyBlocks<kStream, true>(s, d, n);
    else CopyBlocks<kStream, false>(s, d, n);
}

// The pattern in a register, loaded from memory so no float conversion can
// touch its bits.
inline __m128 Pattern(uint32_t pattern) {
    alignas(16) const uint32_t words[4] = {pattern, pattern, pattern, pattern};
    return _mm_load_ps(reinterpret_cast<const float*>(words));
}

}  // namespace

void CopyRun(const uint8_t* src, uint8_t* dst, int64_t bytes, bool stream) {
    const uint8_t* s = src;
    uint8_t* d = dst;
    int64_t n = bytes;
    if (n >= 16) {
        if (const int32_t misaligned = int32_t(Address(d) & 15)) {
            _mm_storeu_ps(Floats(d), _mm_loadu_ps(Floats(s)));
            s += 16 - misaligned; d += 16 - misaligned; n -= 16 - misaligned;
        }
        if (stream) {
            CopyBlocksBySource<true>(s, d, n);
            _mm_sfence();
        } else {
            CopyBlocksBySource<false>(s, d, n);
        }
        for (; n >= 16; n -= 16, s += 16, d += 16) _mm_store_ps(Floats(d), _mm_loadu_ps(Floats(s)));
    }
    CopyTail(s, d, n);
}

void FillRun(uint32_t value, uint8_t* dst, int64_t bytes, bool stream) {
    uint8_t* d = dst;
    int64_t n = bytes;
    uint32_t rotated = value;
    if (n >= 16) {
        if (const int32_t misaligned = int32_t(Address(d) & 15)) {
            _mm_storeu_ps(Floats(d), Pattern(value));
            d += 16 - misaligned; n -= 16 - misaligned;
        }
        // Every later store starts on a 16-byte boundary, (d - dst) mod 4 bytes
        // into an element.
        rotated = Rotated(value, uint32_t(d - dst) & 3);
        const __m128 v = Pattern(rotated);
        if (stream) {
            for (; n >= 64; n -= 64, d += 64) Store64<true>(d, v, v, v, v);
            _mm_sfence();
        } else {
            for (; n >= 64; n -= 64, d += 64) Store64<false>(d, v, v, v, v);
        }
        for (; n >= 16; n -= 16, d += 16) _mm_store_ps(Floats(d), v);
    }
    FillTail(rotated, d, n);
}

#include "frame/region_ops.inc"

}  // namespace tuvik::a6
