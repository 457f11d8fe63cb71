#include <emmintrin.h>

#include <cstring>

#include "frame/copy.h"

namespace tuvik::w7 {
namespace {

constexpr int32_t kStreamCopyAbove = 262144;
constexpr bool kCheckDistance = true;

// SSE2 before SSE3 has no cheap unaligned load: two 8-byte halves.
inline __m128i LoadUnaligned(const uint8_t* p) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8));
    return _mm_unpacklo_epi64(lo, hi);
}

}  // namespace

#include "frame/sse_copy.inc"

}  // namespace tuvik::w7
