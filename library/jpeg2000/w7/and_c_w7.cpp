#include <emmintrin.h>

#include <cstring>

#include "frame/checks.h"
#include "jpeg2000/and_c.h"

namespace tuvik::w7 {
namespace {

#include "frame/sse2_loads.inc"

#include "jpeg2000/and_c_sse.inc"

}  // namespace

#include "jpeg2000/and_c_ops.inc"

}  // namespace tuvik::w7
