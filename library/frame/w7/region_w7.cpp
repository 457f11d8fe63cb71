#include <emmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"

namespace tuvik::w7 {

#include "frame/sse_region.inc"

}  // namespace tuvik::w7
