#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "jpeg2000/colour.h"

namespace tuvik::a6 {

#include "jpeg2000/lanes_scalar.inc"
#include "jpeg2000/lanes_mmx.inc"
#include "jpeg2000/lanes_sse_float.inc"

#include "jpeg2000/colour_single.inc"

}  // namespace tuvik::a6
