/*
 * SSE3 build of constant multiply and complement. The complement takes a vector path only when a
 * row is 4-byte aligned and more than 6 elements wide; otherwise it stays scalar.
 */
#include <pmmintrin.h>

#include <cstring>

#include "frame/arith.h"
#include "frame/checks.h"

namespace tuvik::t7 {
namespace {

constexpr int32_t kPrefetchAbove = 262144;

#include "frame/sse_complement.inc"

}  // namespace

#include "frame/vector_mulc.inc"

Status zubiComplement_32s_C1IR(int32_t* srcDst, int32_t step, int32_t width, int32_t height) {
    if (Status s = checks::StepBeforeSize(srcDst == nullptr, width, height, step, 1)) return s;
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* p = reinterpret_cast<uint8_t*>(srcDst) + int64_t(r) * step;
        int32_t n = width;
        if (n > 6 && (reinterpret_cast<uintptr_t>(p) & 3) == 0) {
            // Peels elements until p is 16-byte aligned. With p 8 bytes past a boundary and width
            // 20, 2 are peeled, two blocks of 8 leave 2, and those go scalar.
            for (; (reinterpret_cast<uintptr_t>(p) & 15) != 0; --n, p += 4) ComplementOne(p);
            for (; n >= 8; n -= 8, p += 32) {
                const __m128i a = _mm_load_si128(Vector(p)), b = _mm_load_si128(Vector(p + 16));
                _mm_store_si128(Vector(p), Complement(a));
                _mm_store_si128(Vector(p + 16), Complement(b));
            }
            if (n >= 4) {
                _mm_store_si128(Vector(p), Complement(_mm_load_si128(Vector(p))));
                n -= 4; p += 16;
            }
        }
        for (; n > 0; --n, p += 4) ComplementOne(p);
    }
    return StatusOk;
}

}  // namespace tuvik::t7
