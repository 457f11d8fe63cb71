// w7's row roles. Roles without a w7 form of their own run the generic one.
// The vector forms replace entries of the copy below.
#include "resize/resize_passes.h"

namespace tuvik::w7 {

constinit const resize::Passes kResizePasses = [] {
    resize::Passes p = px::kGenericPasses;
    return p;
}();

}  // namespace tuvik::w7
