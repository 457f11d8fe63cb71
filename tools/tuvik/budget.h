// The memory a conversion will hold, told from the input's headers before it
// is taken. A file that needs more than the process can have is refused with
// the out-of-memory line at once, instead of growing until the system ends
// tuvik, or other programs, for want of memory: a small damaged file can
// declare an image of many gigabytes.
#pragma once

#include <cstdint>
#include <string>

#include "bmp.h"
#include "memory_left.h"

namespace tuvik {

// The peak bytes of converting the JPEG 2000 file at path (a .jp2 when jp2,
// else a bare codestream) into a bitmap, from its main header and, in a .jp2,
// its palette: the whole decoded image, or the largest tile when tileWise
// (the file's colours allow it) and no component is subsampled, with the
// library's data for every tile and what tuvik holds beside. 0 when the
// headers are not what the library reads: it tells what is wrong with them.
uint64_t DecodeBytes(const std::string& path, bool jp2, bool tileWise);

// The peak bytes of coding a bitmap in tiles of tileSide at most: its
// run-length indices, held whole, and one tile.
uint64_t EncodeBytes(const BitmapInfo& bitmap, int tileSide);

}  // namespace tuvik
