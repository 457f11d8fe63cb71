#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "frame/arith.h"
#include "frame/checks.h"

namespace tuvik::a6 {
namespace {

constexpr int32_t kPrefetchAbove = 131072;

#include "frame/mmx_moves.inc"

// (x AND sign) OR |x|, with |-2^31| = 0x80000000.
inline __m64 Complement(__m64 x) {
    const __m64 m = _mm_srai_pi32(x, 31);
    return _mm_or_si64(_mm_sub_pi32(_mm_xor_si64(x, m), m), _mm_and_si64(x, _mm_set1_pi32(int32_t(0x80000000u))));
}

// Eight elements in one block: the MMX pipes are the limit on this work, so
// each pair is loaded once and copied in a register rather than loaded again,
// and the sign mask is a memory operand.
#define TUVIK_COMPLEMENT_PAIR(at, x, m)                                                           \
    "movq " at "(%0), " x "\n\tmovq " x ", " m "\n\tpsrad $31, " m "\n\tpxor " m ", " x "\n\t" \
    "psubd " m ", " x "\n\tpand %1, " m "\n\tpor " m ", " x "\n\tmovq " x ", " at "(%0)\n\t"
inline void ComplementEight(uint8_t* p) {
    static const uint64_t kSigns = 0x8000000080000000u;
    asm volatile(TUVIK_COMPLEMENT_PAIR("0", "%%mm0", "%%mm1") TUVIK_COMPLEMENT_PAIR("8", "%%mm2", "%%mm3")
                 TUVIK_COMPLEMENT_PAIR("16", "%%mm4", "%%mm5") TUVIK_COMPLEMENT_PAIR("24", "%%mm6", "%%mm7")
                 :
                 : "r"(p), "m"(kSigns)
                 : "memory", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
}
#undef TUVIK_COMPLEMENT_PAIR

inline void ComplementOne(uint8_t* p) {
    uint32_t x;
    std::memcpy(&x, p, 4);
    x = (x & 0x80000000u) | ((x & 0x80000000u) ? 0u - x : x);
    std::memcpy(p, &x, 4);
}

}  // namespace

#include "frame/vector_mulc.inc"

Status zubiComplement_32s_C1IR(int32_t* srcDst, int32_t step, int32_t width, int32_t height) {
    if (Status s = checks::StepBeforeSize(srcDst == nullptr, width, height, step, 1)) return s;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* p = reinterpret_cast<uint8_t*>(srcDst) + int64_t(r) * step;
        int32_t n = width;
        for (; n >= 8; n -= 8, p += 32) ComplementEight(p);
        if (n >= 4) {
            Store8(p, Complement(Load8(p)));
            Store8(p + 8, Complement(Load8(p + 8)));
            n -= 4; p += 16;
        }
        for (; n > 0; --n, p += 4) ComplementOne(p);
    }
    _mm_empty();
    return StatusOk;
}

}  // namespace tuvik::a6
