/*
 * Shifts rows of 32-bit elements left or right by one count, two elements per MMX register, with a
 * scalar step for single elements. ShiftRows hands each row to ShiftRow, which aligns the source,
 * runs 64-byte blocks, then the 8, 4, 2 and 1 element remainders; MMX state is cleared once after
 * all rows.
 */
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"
#include "frame/shift.h"

namespace tuvik::a6 {
namespace {

#include "frame/scalar_shift.inc"

// Pair shifts both lanes logically; a count above 31 yields zero.
struct Left : LeftOne {
    static __m64 Pair(__m64 x, __m64 n) { return _mm_sll_pi32(x, n); }
};
// Pair shifts arithmetically; a count above 31 fills each lane with its sign bit.
struct Right : RightOne {
    static __m64 Pair(__m64 x, __m64 n) { return _mm_sra_pi32(x, n); }
};

#include "frame/mmx_moves.inc"

// k pairs of elements.
template <typename Op, int kPairs>
inline void Pairs(const uint8_t* s, uint8_t* d, __m64 count) {
    for (int k = 0; k < kPairs; ++k) Store8(d + 8 * k, Op::Pair(Load8(s + 8 * k), count));
}

template <typename Op>
void ShiftRow(const uint8_t* s, uint8_t* d, int32_t n, uint32_t count) {
    const __m64 c = _mm_cvtsi32_si64(int32_t(count));
    // A source on a 4-byte but not 8-byte boundary: one element brings it to 8.
    if (n > 0 && (reinterpret_cast<uintptr_t>(s) & 7) == 4) {
        ShiftOne<Op>(s, d, count);
        s += 4; d += 4; --n;
    }
    for (; n >= 16; n -= 16, s += 64, d += 64) {
        _mm_prefetch(reinterpret_cast<const char*>(s + 256), _MM_HINT_T0);
        Pairs<Op, 8>(s, d, c);
    }
    // The remainder below 16 is taken by its bits: 13 gives 8, 4 and 1.
    if (n & 8) { Pairs<Op, 4>(s, d, c); s += 32; d += 32; }
    if (n & 4) { Pairs<Op, 2>(s, d, c); s += 16; d += 16; }
    if (n & 2) { Pairs<Op, 1>(s, d, c); s += 8; d += 8; }
    if (n & 1) ShiftOne<Op>(s, d, count);
}

template <typename Op>
void ShiftRows(const uint8_t* src, int32_t srcStep, uint8_t* dst, int32_t dstStep, int32_t width, int32_t height,
               uint32_t n) {
    for (int32_t r = 0; r < height; ++r) ShiftRow<Op>(src + int64_t(r) * srcStep, dst + int64_t(r) * dstStep, width, n);
    _mm_empty();
}

}  // namespace

#include "frame/shift_ops.inc"

}  // namespace tuvik::a6
