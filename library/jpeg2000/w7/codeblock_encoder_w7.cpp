#include <algorithm>
#include <cstdint>
#include <cstring>

#include "frame/copy.h"
#include "frame/memory.h"
#include "jpeg2000/codeblock_encoder.h"

namespace tuvik::w7 {

namespace {
// GetDist adds in double precision.
using DistortionSum = double;
}  // namespace

// w7 holds the GetRate shared with t7.
#define TUVIK_CODEBLOCK_GET_RATE
#include "jpeg2000/codeblock_encoder.inc"
#undef TUVIK_CODEBLOCK_GET_RATE

}  // namespace tuvik::w7
