// What the decoder sets up and reads of each tile, told from the headers
// the walk read: where its precincts lie, and which packets its progression
// changes lead it to.
#pragma once

#include <string>

#include "codestream.h"

namespace tuvik {

// Why the decoder cannot lay out some tile's precincts: it works them out
// in 32-bit signed coordinates, so a picture whose precincts, rounded up,
// reach past 2^31 - 1 fails it, and so does one that reaches past it on the
// reference grid, whatever its components' steps. Nothing where none does.
std::string UnhandledCoordinates(const Codestream& cs);

// With progression changes the decoder reads a tile's packets only as far
// as the changes reach, each change from the first layer up to its end,
// over whole precincts, the changes of the main header before the tile's
// own. Why a tile whose changes reach none of its packets, or none of a
// component's finest resolution, cannot be decoded as it was coded (where
// the changes as meant would reach them, a component end of 0 of 256
// components, which the decoder reads as none, is named instead); where
// they leave out only some, the first such tile and their number go to
// cs.incompleteTile and cs.incompleteTiles. Told by component and
// resolution, as every precinct of one is read alike.
std::string LeftOutPackets(Codestream& cs);

// What is said of the tiles LeftOutPackets found incomplete.
std::string IncompleteTiles(const Codestream& cs);

}  // namespace tuvik
