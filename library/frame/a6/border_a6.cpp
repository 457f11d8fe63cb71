/*
 * Defines two size thresholds in this namespace, then includes the shared vector border routines.
 */
#include <cstring>

#include "frame/border.h"
#include "frame/checks.h"
#include "frame/region.h"

namespace tuvik::a6 {
namespace {

constexpr int32_t kFillAbove = 2;
constexpr int32_t kCopyAbove = 8;

}  // namespace

#include "frame/vector_border.inc"

}  // namespace tuvik::a6
