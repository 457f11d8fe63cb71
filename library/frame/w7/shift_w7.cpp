#include <emmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "frame/region.h"
#include "frame/shift.h"

namespace tuvik::w7 {
namespace {

#include "frame/sse2_loads.inc"

#include "frame/sse_shift.inc"

}  // namespace

#include "frame/shift_ops.inc"

}  // namespace tuvik::w7
