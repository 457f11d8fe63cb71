/*
 * Copies and zeroes byte ranges, choosing the method by length. Copies below 8192 bytes go through
 * the cache; longer ones align the destination and use non-temporal stores, and from 20480 bytes
 * each 4096-byte page is read ahead first. Streamed runs end with a store fence before any cached
 * tail, and MMX state is cleared before the copy returns.
 */
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "frame/copy.h"

namespace tuvik::a6 {
namespace {

// Byte lengths at which zubsCopy_8u and zubsZero_8u change method; kPage is the unit of the
// read-ahead loop.
constexpr int32_t kStreamCopy = 8192;
constexpr int32_t kAlignDestination = 16384;
constexpr int32_t kPagedCopy = 20480;
constexpr int32_t kPage = 4096;
constexpr int32_t kStreamZero = 20480;

#include "frame/mmx_moves.inc"
inline uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Tail of 0..63 bytes: 16, 8, 4, 2 and 1 byte pieces.
void CopyTail(const uint8_t* s, uint8_t* d, int32_t n) {
    // Example: n = 29 gives one 16-byte move, then 8, 4 and 1.
    for (; n >= 16; n -= 16, s += 16, d += 16) _mm_storeu_ps(reinterpret_cast<float*>(d), _mm_loadu_ps(reinterpret_cast<const float*>(s)));
    if (n >= 8) { Store8(d, Load8(s)); s += 8; d += 8; n -= 8; }
    if (n >= 4) { std::memcpy(d, s, 4); s += 4; d += 4; n -= 4; }
    if (n >= 2) { std::memcpy(d, s, 2); s += 2; d += 2; n -= 2; }
    if (n) *d = *s;
}

// Below 8192 bytes: cached 16-byte moves when source and destination align
// together, 8-byte moves otherwise.
void CachedCopy(const uint8_t* s, uint8_t* d, int32_t n) {
    // Bytes are moved singly until the destination is 16-byte aligned or n runs out.
    while (n > 0 && (Address(d) & 15) != 0) { *d++ = *s++; --n; }
    // Aligned loads need the source aligned too, which holds only when both pointers share their
    // low four bits.
    if ((Address(s) & 15) == 0) {
        for (; n >= 64; n -= 64, s += 64, d += 64) {
            const float* sf = reinterpret_cast<const float*>(s);
            float* df = reinterpret_cast<float*>(d);
            __m128 a = _mm_load_ps(sf), b = _mm_load_ps(sf + 4), c = _mm_load_ps(sf + 8), e = _mm_load_ps(sf + 12);
            _mm_store_ps(df, a); _mm_store_ps(df + 4, b); _mm_store_ps(df + 8, c); _mm_store_ps(df + 12, e);
        }
    } else {
        for (; n >= 64; n -= 64, s += 64, d += 64) {
            for (int k = 0; k < 64; k += 8) Store8(d + k, Load8(s + k));
        }
    }
    CopyTail(s, d, n);
}

// 64-byte blocks of 8-byte non-temporal stores; the caller fences.
void StreamBlocks(const uint8_t*& s, uint8_t*& d, int32_t& n) {
    for (; n >= 64; n -= 64, s += 64, d += 64) {
        __m64 v0 = Load8(s), v1 = Load8(s + 8), v2 = Load8(s + 16), v3 = Load8(s + 24);
        __m64 v4 = Load8(s + 32), v5 = Load8(s + 40), v6 = Load8(s + 48), v7 = Load8(s + 56);
        Stream8(d, v0); Stream8(d + 8, v1); Stream8(d + 16, v2); Stream8(d + 24, v3);
        Stream8(d + 32, v4); Stream8(d + 40, v5); Stream8(d + 48, v6); Stream8(d + 56, v7);
    }
}

// Reads the page ahead of the copy so that its loads hit the cache.
void TouchPage(const uint8_t* s, int32_t n) {
    // Reading the first and last byte through a volatile forces the page in, and the prefetches
    // fetch each 32-byte piece with a non-temporal hint; n must be at least 1.
    volatile uint8_t sink = s[0];
    for (int32_t k = 0; k < n; k += 32) _mm_prefetch(reinterpret_cast<const char*>(s + k), _MM_HINT_NTA);
    sink = s[n - 1];
    (void)sink;
}

void StreamCopy(const uint8_t* s, uint8_t* d, int32_t n) {
    StreamBlocks(s, d, n);
    _mm_sfence();
    CopyTail(s, d, n);
}

}  // namespace

Status zubsCopy_8u(const uint8_t* src, uint8_t* dst, int32_t length) {
    if (src == nullptr || dst == nullptr) return StatusNullPointer;
    if (length <= 0) return StatusBadSize;
    const uint8_t* s = src;
    uint8_t* d = dst;
    int32_t n = length;
    if (n < kStreamCopy) {
        CachedCopy(s, d, n);
    } else if (n < kAlignDestination) {
        // One unaligned 16-byte move aligns the destination, a second the source
        // when it is then not a multiple of 8.
        int32_t step = 16 - int32_t(Address(d) & 15);
        // Example: d ending in 5 gives step 11, so the destination is then 16-byte aligned; the
        // five extra bytes written are written again by the next move.
        CopyTail(s, d, 16);
        s += step; d += step; n -= step;
        if ((Address(s) & 7) != 0) {
            step = 16 - int32_t(Address(s) & 15);
            CopyTail(s, d, 16);
            s += step; d += step; n -= step;
        }
        StreamCopy(s, d, n);
    } else {
        // Above 16384 bytes the destination is aligned only to 8 bytes, one byte at a time,
        // matching the 8-byte streamed stores.
        while ((Address(d) & 7) != 0) { *d++ = *s++; --n; }
        if (n < kPagedCopy) {
            StreamCopy(s, d, n);
        } else {
            // Each pass copies one page: 4096 is a multiple of 64, so StreamBlocks leaves page at
            // zero and advances s and d by 4096.
            while (n >= kPage) {
                TouchPage(s, kPage);
                int32_t page = kPage;
                StreamBlocks(s, d, page);
                n -= kPage;
            }
            _mm_sfence();
            // The remainder below 4096 bytes goes through the cache after the fence.
            CachedCopy(s, d, n);
        }
    }
    _mm_empty();
    return StatusOk;
}

Status zubsZero_8u(uint8_t* dst, int32_t length) {
    if (dst == nullptr) return StatusNullPointer;
    if (length <= 0) return StatusBadSize;
    uint8_t* d = dst;
    int32_t n = length;
    // 16-byte SSE stores: with 8-byte ones the fill ran at half of memset.
    const __m128 zero = _mm_setzero_ps();
    // One unaligned 16-byte store covers a misaligned head, then d moves to the next boundary;
    // below 16 bytes only the byte loop runs.
    if (n >= 16 && (Address(d) & 15) != 0) {
        _mm_storeu_ps(reinterpret_cast<float*>(d), zero);
        const int32_t step = 16 - int32_t(Address(d) & 15);
        d += step; n -= step;
    }
    float* f = reinterpret_cast<float*>(d);
    // The choice uses the full length, not what remains after alignment.
    if (length >= kStreamZero) {
        for (; n >= 64; n -= 64, f += 16) {
            _mm_stream_ps(f, zero); _mm_stream_ps(f + 4, zero); _mm_stream_ps(f + 8, zero); _mm_stream_ps(f + 12, zero);
        }
        _mm_sfence();
    } else {
        for (; n >= 64; n -= 64, f += 16) {
            _mm_store_ps(f, zero); _mm_store_ps(f + 4, zero); _mm_store_ps(f + 8, zero); _mm_store_ps(f + 12, zero);
        }
    }
    for (; n >= 16; n -= 16, f += 4) _mm_store_ps(f, zero);
    d = reinterpret_cast<uint8_t*>(f);
    while (n-- > 0) *d++ = 0;
    return StatusOk;
}

}  // namespace tuvik::a6
