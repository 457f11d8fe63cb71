// The structure of a JPEG 2000 file read without the library, the way its
// decoder will read it: the boxes of a .jp2, the codestream's headers, and
// every tile part to the end of the file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tuvik {

// The colour spaces a .jp2's colour box enumerates, by their codes there.
namespace Enumerated {
constexpr uint32_t None = 0;  // a profile, or a method the library ignores
constexpr uint32_t Cmyk = 12, CieLab = 14, Srgb = 16, Grey = 17, Sycc = 18, Esycc = 24;
}  // namespace Enumerated

struct Component {
  uint32_t prec, dx, dy;
};

// Code-blocks and precincts of one component: the code-block exponents, and
// per resolution, from the lowest, the precinct exponents (PPy << 4 | PPx).
struct CodingStyle {
  uint8_t resolutions = 6, cbw = 6, cbh = 6;
  std::array<uint8_t, 33> precincts;
  CodingStyle() { precincts.fill(0xFF); }
  bool operator==(const CodingStyle&) const = default;
};

// Progression orders: layer, resolution, component, position (precinct)
// first to last.
enum class Order : uint8_t { Lrcp, Rlcp, Rpcl, Pcrl, Cprl };

// One progression order change as the decoder reads it: resolutions
// [rs, re), components [cs, ce), layers up to le, in that order. The
// decoder reads a component end of 0, every component, as none, and one
// byte can tell it no more than 255 of 256: such a change reaches it one
// component short (endShort).
struct Progression {
  uint32_t rs, re, cs, ce, le;
  Order order = Order::Lrcp;
  bool endShort = false;
};

// What the main header, or a tile's part headers over the main header's,
// declare of its coding, in the order the decoder applies them: a COD sets
// the style of every component, a COC of one.
struct Coding {
  bool styled = false;  // a COD was read: style and layers are its
  bool styleUnread = false;  // a COD the decoder cannot read, which leaves its layers unknown
  uint16_t layers = 1;
  Order order = Order::Lrcp;
  CodingStyle style;
  std::vector<std::pair<uint32_t, CodingStyle>> components;  // COCs since the last COD
  std::vector<Progression> progressions;
};

// Bytes the library is given in place of the file's at `at`.
struct Patch {
  uint64_t at;
  std::vector<unsigned char> bytes;
};

// From the size marker: the image and tiles on the reference grid, and the
// components.
struct Geometry {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, tdx = 0, tdy = 0, tx0 = 0, ty0 = 0;
  std::vector<Component> comps;

  uint64_t TilesX() const { return (x1 - tx0 + tdx - 1) / tdx; }
  uint64_t TilesY() const { return (y1 - ty0 + tdy - 1) / tdy; }
};

// The coding styles, layers, orders and changes: the main header's, and
// those of tiles whose part headers code them otherwise.
struct Codings {
  Coding main;
  std::unordered_map<uint32_t, Coding> tiles;
};

// Of a .jp2's header, what decides its colours.
struct Jp2Colours {
  // The channels of its palette; colours the library applies to a whole
  // decoded image only (a palette, channel definitions, or colours other
  // than one enumerated space); the space enumerated, sRGB or grey, or
  // None.
  uint64_t paletteChannels = 0;
  bool wholeColours = false;
  uint32_t enumeratedColours = Enumerated::None;
  // What its first palette and mapping give the decoded image: each
  // channel's depth in bits, and the codestream component it indexes (the
  // library gives a channel the palette column's depth whether it maps it
  // through the palette or not). Its channel definitions, when it has any:
  // channel, type and association.
  std::vector<uint32_t> paletteDepths;
  std::vector<uint32_t> paletteSources;
  bool channelsDefined = false;
  std::vector<std::array<uint16_t, 3>> channelDefinitions;
  // The colour box the library takes, the first: whether there is one, and
  // the space it enumerates (None for a profile or any other method).
  bool coloursGiven = false;
  uint32_t firstColours = Enumerated::None;
};

// What the library is given of the file.
struct GivenToLibrary {
  // The file's first decodedBytes, and an end marker after them where
  // endSupplied: a file whose tiles are all there but that lacks its end
  // marker, which the library would otherwise refuse. A last part that
  // runs to the end of the codestream is given as it is, as the decoder's
  // own reading takes it.
  uint64_t decodedBytes = 0;
  bool endSupplied = false;
  // In order, not overlapping: segments the library would misread as they
  // stand, presented as the standard reads them.
  std::vector<Patch> patches;
};

// What the walk found against reading or decoding the file as it was
// coded, for the decisions after it (Decide).
struct Findings {
  std::string unreadable;  // why its main header cannot be read
  std::string damage;      // why its tiles cannot be decoded as they were coded
  // Where the first COD the decoder cannot read stands, in the order it
  // reads the headers: "in the main header", "in the part headers of tile
  // T"; empty where there is none.
  std::string unreadStyle;
  // It lacks its end marker (one or two stray bytes in its place count as
  // none), so nothing tells whether parts were cut off after its last.
  bool mayBeCut = false;
};

struct Codestream : Geometry, Codings, Jp2Colours, GivenToLibrary, Findings {
  uint64_t fileBytes = 0;
};

// "N of its M tiles is (are) missing or cut short".
std::string MissingTiles(uint64_t missing, uint64_t tiles);

// Reads a .jp2 file (or, jp2 false, a bare codestream) as its decoder does:
// the first image header and palette of a .jp2, the codestream from its box
// to the end of the file, the main header, and every tile part in order to
// the end marker or the end of the file. Each tile needs, in order, every
// part the decoder reads of it and no other: the decoder counts a tile's
// parts by the last count (TNsot) given, one more in every tile once the
// first tile completed shows a part numbered as its count, and decodes the
// tile at the part numbered one less. Parts each as long as their header
// says, with no header cut short. A tile whose parts are not counted is
// whole where the end marker follows the last part, or where the file ends
// there, or one or two bytes after, with every tile present (mayBeCut). A
// part running to the end of the codestream, the file's, takes whatever
// follows as data, unless that holds a part a tile still lacks. A tile that
// holds no sample of any component has no part. POCs are read, and given
// the library, as the standard defines them (see Presented), and refused
// outside its ranges. The walk only reads: what follows from what it read
// is decided after it (Decide).
Codestream ReadCodestream(const std::string& path, bool jp2);

}  // namespace tuvik
