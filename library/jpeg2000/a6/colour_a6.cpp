#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "jpeg2000/colour.h"

namespace tuvik::a6 {

#include "jpeg2000/lanes_scalar.inc"
#include "jpeg2000/lanes_mmx.inc"
#include "jpeg2000/lanes_sse_float.inc"

namespace {
// The ICT in single precision, every product and sum rounded.
using IctReal = float;
using RealVec = FloatVec;
using RealTail = RealLane<float>;
constexpr bool kGreenChromaFirst = true;
}  // namespace

#include "jpeg2000/colour.inc"

}  // namespace tuvik::a6
