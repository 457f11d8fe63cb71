#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "jpeg2000/wt97.h"

namespace tuvik::w7 {

#include "jpeg2000/lanes_scalar.inc"
#include "jpeg2000/lanes_sse_float.inc"

namespace {
// The end of a low-first row groups its last sum as the column pass does.
constexpr bool kRowTailLikeColumn = true;
}  // namespace

#include "jpeg2000/wt97_single.inc"

}  // namespace tuvik::w7
