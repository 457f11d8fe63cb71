/*
 * For the a6 build, ANDs each 32-bit element with a constant using MMX. AndRow processes a row and
 * AndDone clears the MMX state. The shared ops code makes use of both.
 */
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "jpeg2000/and_c.h"

namespace tuvik::a6 {
namespace {

#include "frame/mmx_moves.inc"
#include "jpeg2000/and_c_one.inc"

template <int kPairs>
inline void Pairs(const uint8_t* s, uint8_t* d, __m64 mask) {
    for (int k = 0; k < kPairs; ++k) Store8(d + 8 * k, _mm_and_si64(Load8(s + 8 * k), mask));
}

void AndRow(const uint8_t* s, uint8_t* d, int32_t n, uint32_t value) {
    const __m64 mask = _mm_set1_pi32(int32_t(value));
    // A source on a 4-byte but not 8-byte boundary: one element brings it to 8.
    if (n > 0 && (reinterpret_cast<uintptr_t>(s) & 7) == 4) {
        AndOne(s, d, value);
        s += 4; d += 4; --n;
    }
    // Each step handles eight elements (32 bytes) and prefetches 128 bytes ahead of the source.
    for (; n >= 8; n -= 8, s += 32, d += 32) {
        _mm_prefetch(reinterpret_cast<const char*>(s + 128), _MM_HINT_T0);
        Pairs<4>(s, d, mask);
    }
    // The bits of the remaining count select pieces of 4, 2 and 1 elements. For example, 7 left
    // runs all three.
    if (n & 4) { Pairs<2>(s, d, mask); s += 16; d += 16; }
    if (n & 2) { Pairs<1>(s, d, mask); s += 8; d += 8; }
    if (n & 1) AndOne(s, d, value);
}
// _mm_empty frees the shared x87 registers once the MMX work is finished.
void AndDone() { _mm_empty(); }

}  // namespace

#include "jpeg2000/and_c_ops.inc"

}  // namespace tuvik::a6
