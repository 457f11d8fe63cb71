// A bitmap coded as a .jp2.
#pragma once

#include "options.h"

namespace tuvik {

void Encode(const Options& o);

}  // namespace tuvik
