/*
 * SSE3 copy and zero: sets the constants and the lddqu unaligned load that the included copy
 * routines use.
 */
#include <pmmintrin.h>

#include <cstring>

#include "frame/copy.h"

namespace tuvik::t7 {
namespace {

constexpr int32_t kStreamCopyAbove = 524287;
constexpr bool kCheckDistance = false;

inline __m128i LoadUnaligned(const uint8_t* p) { return _mm_lddqu_si128(reinterpret_cast<const __m128i*>(p)); }

}  // namespace

#include "frame/sse_copy.inc"

}  // namespace tuvik::t7
