// The colours of a decoded JPEG 2000 image as an 8-bit sRGB or grey raster.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuvik {

// Planes of 8-bit samples, row after row from the top: one plane for grey,
// three (red, green, blue) for colour.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> planes;
  // Why the colours are not those the file describes, completing a sentence
  // that starts with the file's name; empty when they are.
  std::string warning;
};

// An image whose colours cannot be shown; the text completes a sentence that
// starts with the file's name ("has ...").
class ColourError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Converts what the library decoded (palette and channel definitions already
// applied) into the sRGB colours its colour description stands for, or, where
// it has none (described false), as ShowColours says; alpha and any
// other extra component are dropped. The image may be a decoded area
// of a larger one: every sample is placed by its reference grid position, so
// areas whose edges are multiples of the components' subsampling convert to
// exactly the rows and columns the whole image would give. The picture has
// the size of the finest colour component. An embedded colour profile that
// cannot be read or gives no transform to sRGB is ignored, and the picture
// warns of it: the colours are then those the file implies without one.
// Undescribed components shown in grey warn of the others not shown.
Picture ToDisplay(const opj_image_t& image, bool described);

}  // namespace tuvik
