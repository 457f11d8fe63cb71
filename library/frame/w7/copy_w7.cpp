/*
 * Instantiates the shared SSE copy code for w7, with its streaming threshold and distance
 * checking.
 */
#include <emmintrin.h>

#include <cstring>

#include "frame/copy.h"

namespace tuvik::w7 {
namespace {

constexpr int32_t kStreamCopyAbove = 262144;
constexpr bool kCheckDistance = true;

#include "frame/sse2_loads.inc"

}  // namespace

#include "frame/sse_copy.inc"

}  // namespace tuvik::w7
