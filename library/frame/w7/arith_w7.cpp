/*
 * Applies the Complement operation in place to every 32-bit element of an image, one row at a
 * time, with SSE2. The argument checks run first. When both the base address and the step are
 * 16-byte aligned, each row takes eight elements per step through aligned loads. Otherwise each
 * row takes four elements per step through two 8-byte halves. Any remaining elements are done one
 * at a time.
 */
#include <emmintrin.h>

#include <cstring>

#include "frame/arith.h"
#include "frame/checks.h"

namespace tuvik::w7 {
namespace {

constexpr int32_t kPrefetchAbove = 131072;

#include "frame/sse_complement.inc"

// Four elements through two 8-byte halves: any alignment.
inline void ComplementFourByHalves(uint8_t* p) {
    __m128i* v = Vector(p);
    // Joining the two halves lets a single Complement call cover all four elements. The high half
    // of the result is then stored on its own.
    const __m128i r = Complement(_mm_unpacklo_epi64(_mm_loadl_epi64(v), _mm_loadl_epi64(Vector(p + 8))));
    _mm_storel_epi64(v, r);
    _mm_storel_epi64(Vector(p + 8), _mm_unpackhi_epi64(r, r));
}

}  // namespace

#include "frame/vector_mulc.inc"

Status zubiComplement_32s_C1IR(int32_t* srcDst, int32_t step, int32_t width, int32_t height) {
    // Any nonzero status from the checks is returned before any element is read.
    if (Status s = checks::StepBeforeSize(srcDst == nullptr, width, height, step, 1)) return s;
    uint8_t* base = reinterpret_cast<uint8_t*>(srcDst);
    // Every row starts on a 16-byte boundary when the first does and the step keeps it.
    const bool aligned = (reinterpret_cast<uintptr_t>(base) & 15) == 0 && (step & 15) == 0;
    for (int32_t r = 0; r < height; ++r) {
        // The row offset is widened to 64 bits, so step times row cannot overflow. For example,
        // step 40000 at row 60000 gives 2.4e9.
        uint8_t* p = base + int64_t(r) * step;
        int32_t n = width;
        if (aligned) {
            // Each step handles 32 bytes, that is eight elements. With width 21, two steps run and
            // five elements are left for the tail.
            for (; n >= 8; n -= 8, p += 32) {
                _mm_store_si128(Vector(p), Complement(_mm_load_si128(Vector(p))));
                _mm_store_si128(Vector(p + 16), Complement(_mm_load_si128(Vector(p + 16))));
            }
        } else {
            // With width 21, five steps of four run and one element is left for the tail.
            for (; n >= 4; n -= 4, p += 16) ComplementFourByHalves(p);
        }
        for (; n > 0; --n, p += 4) ComplementOne(p);
    }
    return StatusOk;
}

}  // namespace tuvik::w7
