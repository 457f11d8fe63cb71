// a6 Lanczos passes: single precision throughout (the 8u and 16u combines
// add 1e-7 to the single-precision sum in the x87 unit), the contiguous 32f
// combine eight values per step with the rows prefetched.
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "resize/vector_passes.h"

namespace tuvik::a6 {
namespace {
constexpr bool kDoubleCombine = false;
constexpr bool kPrefetchRows = true;
}  // namespace

#include "resize/lanczos_vector.inc"

}  // namespace tuvik::a6
