// What the decoding tells of a file's colours from its headers alone, before
// the library reads it.
#pragma once

#include <openjpeg.h>

#include <optional>
#include <string>

#include "header_walk.h"

namespace tuvik {

// The colour space of a JP2 file whose tiles can be converted one by one:
// no palette or channel definitions, which the library applies to a whole
// decoded image only, and colours given as sRGB or grey, which a tile's
// header tells nothing of. Nothing for any other file.
std::optional<OPJ_COLOR_SPACE> TileWiseColourSpace(const Jp2Colours& jp2);

// Whether the file is decoded tile by tile, so that memory follows the tile
// size: its colours can be converted tile by tile (a bare codestream, or a
// .jp2 with TileWiseColourSpace) and every component lies on the reference
// grid. Otherwise the library decodes the whole image.
bool DecodedTileByTile(const Geometry& cs, bool coloursPerTile);

// Refuses, before it is decoded, a file whose picture cannot be written, with
// the line its conversion would end with: as ToDisplay, a colour channel
// deeper than it takes ("unusable components") or a side past a bitmap's
// ("an unusable size"), then the bitmap writer's limit. The picture is told
// from the headers as the library and ToDisplay will make it: a palette's
// channels, the channels its definitions leave colour, and the space of the
// first colour box (a bare codestream's as the library reads it; without
// one, the channels' grids tell). Only what is sure is refused: the picture
// is taken at its least where the headers leave it open (a colour profile
// may make it grey, definitions reorder the channels, the grid is the finest
// of the channels shown), and files whose colours ToDisplay refuses
// otherwise, or whose boxes the library may not take, are left to it.
void RefuseUnwritable(const Codestream& cs, bool jp2, OPJ_COLOR_SPACE bareSpace, const std::string& input);

}  // namespace tuvik
