// px's row roles: the generic forms.
#include "resize/resize_passes.h"

namespace tuvik::px {

constinit const resize::Passes kResizePasses = kGenericPasses;

}  // namespace tuvik::px
