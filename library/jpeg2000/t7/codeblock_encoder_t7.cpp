#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/copy.h"
#include "frame/memory.h"
#include "jpeg2000/codeblock_encoder.h"

namespace tuvik::t7 {

namespace {
// GetDist adds in double precision.
using DistortionSum = double;
}  // namespace

#include "jpeg2000/codeblock_encoder.inc"

}  // namespace tuvik::t7
