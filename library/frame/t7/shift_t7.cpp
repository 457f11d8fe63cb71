/*
 * SSE3 shifts: supplies the lddqu unaligned load that the included shift helpers use, with the
 * exports coming from shift_ops.inc.
 */
#include <pmmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"
#include "frame/shift.h"

namespace tuvik::t7 {
namespace {

inline __m128i LoadUnaligned(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }

#include "frame/sse_shift.inc"

}  // namespace

#include "frame/shift_ops.inc"

}  // namespace tuvik::t7
