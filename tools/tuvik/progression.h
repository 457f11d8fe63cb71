// The progression changes as the decoder applies them: how far each tile's
// changes lead it into the tile's packets.
#pragma once

#include <cstdint>
#include <string>

#include "header_walk.h"

namespace tuvik {

// With progression changes the decoder reads a tile's packets only as far
// as the changes reach, each change from the first layer up to its end,
// over whole precincts, the changes of the main header before the tile's
// own. Told by component and resolution, as every precinct of one is read
// alike: the first tile whose changes reach none of its packets, the first
// whose changes reach none of a component's finest resolution (the decoder
// then gives the tile at the coarser resolution it read), and the first
// they reach only in part, with how many such tiles there are. With the
// changes read as the decoder reads them, or asMeant, with a component end
// of 0 reaching every component. The decoder refuses a main header of 32
// changes or more, which reach nothing here.
struct PacketReach {
  uint64_t none = UINT64_MAX, coarser = UINT64_MAX, incomplete = UINT64_MAX, incompletes = 0;
  bool Refused() const { return none != UINT64_MAX || coarser != UINT64_MAX; }
};
PacketReach ReachOf(const Codestream& cs, bool asMeant);

// Why a tile whose changes, as the decoder reads them (read), reach none of
// its packets or none of a component's finest resolution cannot be decoded
// as it was coded; where the changes as meant would reach them, a component
// end of 0 of 256 components, which the decoder reads as none, is named
// instead. Nothing where no tile is so.
std::string LeftOutPackets(const Codestream& cs, const PacketReach& read);

// What is said of the tiles the changes reach only in part; nothing where
// there are none.
std::string IncompleteTiles(const Codestream& cs, const PacketReach& read);

}  // namespace tuvik
