// What the decoder reads of each tile, told from the headers the walk read:
// which packets its progression changes lead it to.
#pragma once

#include <string>

#include "codestream.h"

namespace tuvik {

// With progression changes the decoder reads a tile's packets only as far
// as the changes reach, each change from the first layer up to its end,
// over whole precincts, the changes of the main header before the tile's
// own. Why a tile whose changes reach none of its packets cannot be
// decoded; where they leave out only some, the first such tile and their
// number go to cs.incompleteTile and cs.incompleteTiles. Told by component
// and resolution, as every precinct of one is read alike.
std::string LeftOutPackets(Codestream& cs);

// What is said of the tiles LeftOutPackets found incomplete.
std::string IncompleteTiles(const Codestream& cs);

}  // namespace tuvik
