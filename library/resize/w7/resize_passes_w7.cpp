// w7's row roles: its SSE2 forms of every role.
#include "resize/resize_passes.h"
#include "resize/vector_passes.h"

namespace tuvik::w7 {

constinit const resize::Passes kResizePasses = kVectorPasses;

}  // namespace tuvik::w7
