#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/copy.h"
#include "frame/memory.h"
#include "jpeg2000/codeblock_encoder.h"

namespace tuvik::a6 {

namespace {
// GetDist adds on the x87 unit, at the precision the calling thread has set.
using DistortionSum = long double;
}  // namespace

#include "jpeg2000/codeblock_encoder.inc"

}  // namespace tuvik::a6
