
#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "jpeg2000/wt97.h"

namespace tuvik::px {

#include "jpeg2000/lanes_scalar.inc"
#include "jpeg2000/lanes_sse2_double.inc"

namespace {
// Every formula in double precision, rounded to single precision when stored.
using RealVec = DoublePair;
using RealTail = RealLane<double>;
constexpr bool kVectorGrouping = false;
constexpr bool kRowTailLikeColumn = false;
}  // namespace

#include "jpeg2000/wt97.inc"
#include "jpeg2000/wt97_double.inc"
#include "jpeg2000/wt97_passes.inc"

}  // namespace tuvik::px
