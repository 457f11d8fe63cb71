// The memory a conversion will hold, told from the input's headers before it
// is taken. A file that needs more than the process can have is refused with
// the out-of-memory line at once, instead of growing until the system ends
// tuvik, or other programs, for want of memory: a small damaged file can
// declare an image of many gigabytes.
#pragma once

#include <cstdint>
#include <string>

#include "bmp.h"
#include "codestream.h"
#include "memory_left.h"

namespace tuvik {

// What decoding a codestream asks for, told from its headers.
struct DecodeDemand {
  // The packets its tiles declare, each of which takes at least a byte of a
  // complete codestream; a lower bound where the memory already refuses it.
  double packets = 0;
  // The peak bytes of converting it into a bitmap: the whole decoded image,
  // or the largest tile when tileWise (the file's colours allow it) and no
  // component is subsampled, with the library's data for every tile, the
  // code-blocks, precincts and packet iterator of the tile it decodes, and
  // what tuvik holds beside.
  uint64_t bytes = 0;
};

// The demand of a codestream whose main header could be read. Once the
// packets pass what its bytes can carry, or the memory passes memoryLeft,
// the rest is not worked out.
DecodeDemand Demand(const Codestream& cs, bool tileWise, uint64_t memoryLeft);

// Packets a complete codestream's byte may carry: one, with room for a file
// whose later layers were dropped down to its first, of up to 128 layers
// (OpenJPEG's encoder writes 100 at most). The decoder passes an empty
// packet in some 34 ns, so a file at the bound takes about 4.4 us a byte.
constexpr double PacketsPerByte = 128;

// Whether a file of fileBytes can carry the packets.
inline bool CanCarry(double packets, uint64_t fileBytes) {
  return packets <= PacketsPerByte * static_cast<double>(fileBytes);
}

// The peak bytes of coding a bitmap in tiles of tileSide at most: its
// run-length indices, held whole, and one tile.
uint64_t EncodeBytes(const BitmapInfo& bitmap, int tileSide);

}  // namespace tuvik
