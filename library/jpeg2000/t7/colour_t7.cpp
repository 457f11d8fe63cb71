/*
 * Builds the t7 colour transforms from the shared single-precision code over scalar, SSE2 and SSE
 * float lanes, with unaligned loads through lddqu.
 */
#include <pmmintrin.h>

#include <cstring>

#include "jpeg2000/colour.h"

namespace tuvik::t7 {
namespace {
inline __m128i LoadUnaligned(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }
}  // namespace

#include "jpeg2000/lanes_scalar.inc"
#include "jpeg2000/lanes_sse2.inc"
#include "jpeg2000/lanes_sse_float.inc"

#include "jpeg2000/colour_single.inc"

}  // namespace tuvik::t7
