#include <cstring>

#include "jpeg2000/wt53.h"

namespace tuvik::px {

#include "jpeg2000/lanes_scalar.inc"

namespace {
using IntVec = IntLane;
}  // namespace

#include "jpeg2000/wt53.inc"

}  // namespace tuvik::px
