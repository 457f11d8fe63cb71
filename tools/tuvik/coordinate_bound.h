// The coordinate bound: the decoder holds positions on the reference grid
// and each tile's precincts in 32-bit signed integers.
#pragma once

#include <string>

#include "header_walk.h"

namespace tuvik {

// Why the decoder cannot lay out some tile's precincts: it works them out
// in 32-bit signed coordinates, so a picture whose precincts, rounded up,
// reach past 2^31 - 1 fails it, and so does one that reaches past it on the
// reference grid, whatever its components' steps. Nothing where none does.
std::string UnhandledCoordinates(const Codestream& cs);

}  // namespace tuvik
