/*
 * Instantiates the shared SSE AND-with-constant code for t7, with its unaligned 16-byte loads done
 * through lddqu.
 */
#include <pmmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "jpeg2000/and_c.h"

namespace tuvik::t7 {
namespace {

inline __m128i LoadUnaligned(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }

#include "jpeg2000/and_c_sse.inc"

}  // namespace

#include "jpeg2000/and_c_ops.inc"

}  // namespace tuvik::t7
