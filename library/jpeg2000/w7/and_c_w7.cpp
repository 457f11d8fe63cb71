#include <emmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "jpeg2000/and_c.h"

namespace tuvik::w7 {
namespace {

// Two 8-byte halves: SSE2 before SSE3 has no fast unaligned 16-byte load.
inline __m128i LoadUnaligned(const uint8_t* p) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)));
}

#include "jpeg2000/and_c_sse.inc"

}  // namespace

#include "jpeg2000/and_c_ops.inc"

}  // namespace tuvik::w7
