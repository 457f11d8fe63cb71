// What a file's colours are shown as: decided once, from what the file
// describes and the grids of its colour channels, for the conversion
// (ToDisplay), the refusal before decoding (RefuseUnwritable) and, by the
// description alone, the estimate (budget.cpp).
#pragma once

#include <openjpeg.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "header_walk.h"

namespace tuvik {

// What a file says of its colours.
enum class Described {
  None,     // nothing: a bare codestream, or a .jp2 without a colour box
  Profile,  // an embedded profile
  Lab,      // CIELab
  Cmyk,
  Grey,
  Ycc,      // sYCC or e-sYCC
  Other,    // sRGB, or a space the library does not tell
};

// The description of a .jp2 from its first colour box (nothing for a bare
// codestream); of a bare codestream as the library reads it (CMYK, grey or
// nothing); and of a decoded image as the library hands it over: CIELab as
// a profile of no bytes, the enumerated spaces it knows as its own, a
// profile only where it is used (profiled), CMYK and grey whether a colour
// box (described) gave them or not.
Described DescribedBy(const Jp2Colours& jp2);
Described DescribedBy(OPJ_COLOR_SPACE bareSpace);
Described DescribedBy(const opj_image_t& image, bool described, bool profiled);

// The spaces colours are converted from.
enum class Shown { Grey, Rgb, Ycc, Cmyk, Lab, Profile };

struct ColourDescription {
  Described described = Described::None;
  // With a profile: the colour channels it describes, and whether it makes
  // grey.
  size_t profileChannels = 0;
  bool profileGrey = false;
  // The grids (dx, dy) of the colour channels, in order.
  std::vector<std::array<uint32_t, 2>> grids;
};

struct Showing {
  Shown space;
  size_t channels;  // the first colour channels it converts; a file with fewer is refused
  size_t planes;    // of the picture: 1 grey, 3 colour
};

// Described colours are shown as they are described, unknown ones as RGB
// (or as luma and colour differences where the grids can hold nothing
// else), fewer than three channels in grey. Undescribed channels show, from
// their grids: exactly three whose second and third share a grid coarser
// than the first's as luma and colour differences (sYCC); the first three as
// red, green and blue where they share one grid; otherwise the first alone
// in grey, as OpenJPEG's own tool shows such files.
Showing ShowColours(const ColourDescription& d);

}  // namespace tuvik
