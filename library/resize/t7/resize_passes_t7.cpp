// t7's row roles are w7's forms, the very functions.
#include "resize/resize_passes.h"
#include "resize/vector_passes.h"

namespace tuvik::t7 {

constinit const resize::Passes kResizePasses = w7::kVectorPasses;

}  // namespace tuvik::t7
