#include <pmmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"

namespace tuvik::t7 {

#include "frame/sse_region.inc"

}  // namespace tuvik::t7
