#include <mmintrin.h>

#include <cstring>

#include "jpeg2000/wt53.h"

namespace tuvik::a6 {

#include "jpeg2000/lanes_scalar.inc"
#include "jpeg2000/lanes_mmx.inc"
#include "jpeg2000/wt53.inc"

}  // namespace tuvik::a6
