#include <cstring>

#include "jpeg2000/colour.h"

namespace tuvik::px {

#include "jpeg2000/lanes_scalar.inc"

namespace {
using IntVec = IntLane;
// The ICT in double precision, rounded once per result when it is stored.
using IctReal = double;
using RealVec = RealLane<double>;
using RealTail = RealLane<double>;
constexpr bool kGreenChromaFirst = false;
}  // namespace

#include "jpeg2000/colour.inc"

}  // namespace tuvik::px
