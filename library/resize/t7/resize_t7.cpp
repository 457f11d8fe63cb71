// t7's resize operations, engine and supersampling driver.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "frame/memory.h"
#include "resize/double_pairs.h"
#include "resize/resize.h"
#include "resize/saturate.h"

namespace tuvik::t7 {

#include "resize/resize_engine.inc"

}  // namespace tuvik::t7
