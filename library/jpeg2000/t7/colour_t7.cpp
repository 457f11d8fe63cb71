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

namespace {
// The ICT in single precision, every product and sum rounded.
using IctReal = float;
using RealVec = FloatVec;
using RealTail = RealLane<float>;
constexpr bool kGreenChromaFirst = true;
}  // namespace

#include "jpeg2000/colour.inc"

}  // namespace tuvik::t7
