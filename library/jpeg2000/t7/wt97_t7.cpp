/*
 * Builds the t7 9/7 wavelet passes from the shared single-precision code over scalar and SSE float
 * lanes.
 */
#include <pmmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "jpeg2000/wt97.h"

namespace tuvik::t7 {

#include "jpeg2000/lanes_scalar.inc"
#include "jpeg2000/lanes_sse_float.inc"

namespace {
// The end of a low-first row does not group its last sum the way the column pass does.
constexpr bool kRowTailLikeColumn = false;
}  // namespace

#include "jpeg2000/wt97_single.inc"

}  // namespace tuvik::t7
