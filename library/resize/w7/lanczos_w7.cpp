// w7 Lanczos passes: single-precision horizontal passes in runs, the 8u and
// 16u combines in double precision as the generic forms, the contiguous 32f
// combine eight values per step.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "resize/vector_passes.h"

namespace tuvik::w7 {
namespace {
constexpr bool kDoubleCombine = true;
constexpr bool kPrefetchRows = false;
}  // namespace

#include "resize/lanczos_vector.inc"

}  // namespace tuvik::w7
