// What a file's colours are shown as, decided once for the refusal before
// decoding and the conversion after it: from the description and the
// channels' grids to the space, the channels taken and the planes.

#include <gtest/gtest.h>

#include <openjpeg.h>

#include <array>
#include <string>
#include <vector>

#include "shown_colours.h"

namespace {

using tuvik::ColourDescription;
using tuvik::Described;
using tuvik::Shown;
using tuvik::Showing;

using Grids = std::vector<std::array<uint32_t, 2>>;

TEST(ColourDecisionTest, DescriptionAndGridsDecideSpaceChannelsAndPlanes) {
  const std::array<uint32_t, 2> full{1, 1}, half{2, 2}, across{2, 1};
  struct Case {
    std::string name;
    Described described;
    Grids grids;
    Shown space;
    size_t channels, planes;
  };
  const std::vector<Case> cases = {
      {"undescribed, three on one grid", Described::None, {full, full, full}, Shown::Rgb, 3, 3},
      {"undescribed, colour differences coarser", Described::None, {full, half, half}, Shown::Ycc, 3, 3},
      {"undescribed, a fourth beside differences", Described::None, {full, half, half, full}, Shown::Grey, 1, 1},
      {"undescribed, differences on two grids", Described::None, {full, across, half}, Shown::Grey, 1, 1},
      {"undescribed, the first coarser", Described::None, {half, full, full}, Shown::Grey, 1, 1},
      {"undescribed, four on one grid", Described::None, {full, full, full, full}, Shown::Rgb, 3, 3},
      {"undescribed, two", Described::None, {full, full}, Shown::Grey, 1, 1},
      {"sRGB", Described::Other, {full, full, full}, Shown::Rgb, 3, 3},
      {"sRGB over colour differences", Described::Other, {full, half, half}, Shown::Ycc, 3, 3},
      {"sRGB, the third alone coarser", Described::Other, {full, full, across}, Shown::Ycc, 3, 3},
      {"sRGB of two channels", Described::Other, {full, full}, Shown::Grey, 1, 1},
      {"sYCC on one grid", Described::Ycc, {full, full, full}, Shown::Ycc, 3, 3},
      {"sYCC of one channel", Described::Ycc, {full}, Shown::Grey, 1, 1},
      {"grey of three channels", Described::Grey, {full, full, full}, Shown::Grey, 1, 1},
      {"CMYK", Described::Cmyk, {full, full, full, full}, Shown::Cmyk, 4, 3},
      {"CMYK short of its ink", Described::Cmyk, {full, full, full}, Shown::Cmyk, 4, 3},
      {"CIELab", Described::Lab, {full, full, full}, Shown::Lab, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColourDescription d;
    d.described = c.described;
    d.grids = c.grids;
    const Showing s = tuvik::ShowColours(d);
    EXPECT_EQ(s.space, c.space);
    EXPECT_EQ(s.channels, c.channels);
    EXPECT_EQ(s.planes, c.planes);
  }

  // A profile takes the channels it describes, in one plane where it makes grey.
  for (const bool grey : {false, true}) {
    ColourDescription d;
    d.described = Described::Profile;
    d.profileChannels = grey ? 1 : 3;
    d.profileGrey = grey;
    d.grids = {full, full, full};
    const Showing s = tuvik::ShowColours(d);
    EXPECT_EQ(s.space, Shown::Profile);
    EXPECT_EQ(s.channels, grey ? 1u : 3u);
    EXPECT_EQ(s.planes, grey ? 1u : 3u);
  }
}

// The refusal reads the colour box from the headers, the conversion the
// image the library hands over: each code the box may enumerate is the
// same description in both.
TEST(ColourDecisionTest, HeadersAndDecodedImageDescribeAlike) {
  struct Case {
    uint32_t code;
    OPJ_COLOR_SPACE library;
    bool lab, profiled;
    Described described;
  };
  const std::vector<Case> cases = {
      {tuvik::Enumerated::Srgb, OPJ_CLRSPC_SRGB, false, false, Described::Other},
      {tuvik::Enumerated::Grey, OPJ_CLRSPC_GRAY, false, false, Described::Grey},
      {tuvik::Enumerated::Sycc, OPJ_CLRSPC_SYCC, false, false, Described::Ycc},
      {tuvik::Enumerated::Esycc, OPJ_CLRSPC_EYCC, false, false, Described::Ycc},
      {tuvik::Enumerated::Cmyk, OPJ_CLRSPC_CMYK, false, false, Described::Cmyk},
      {tuvik::Enumerated::CieLab, OPJ_CLRSPC_UNKNOWN, true, false, Described::Lab},
      {tuvik::Enumerated::None, OPJ_CLRSPC_UNKNOWN, false, true, Described::Profile},
      {20, OPJ_CLRSPC_UNKNOWN, false, false, Described::Other},
  };
  unsigned char none = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    tuvik::Jp2Colours cs;
    cs.coloursGiven = true;
    cs.firstColours = c.code;
    EXPECT_EQ(tuvik::DescribedBy(cs), c.described);
    opj_image_t image{};
    image.color_space = c.library;
    if (c.lab) image.icc_profile_buf = &none;
    EXPECT_EQ(tuvik::DescribedBy(image, true, c.profiled), c.described);
  }
  // Without a colour box only CMYK and grey, as the library reads a bare
  // codestream, describe anything.
  EXPECT_EQ(tuvik::DescribedBy(tuvik::Jp2Colours{}), Described::None);
  opj_image_t image{};
  for (const OPJ_COLOR_SPACE space : {OPJ_CLRSPC_SRGB, OPJ_CLRSPC_SYCC, OPJ_CLRSPC_UNSPECIFIED}) {
    image.color_space = space;
    EXPECT_EQ(tuvik::DescribedBy(image, false, false), Described::None);
  }
  image.color_space = OPJ_CLRSPC_CMYK;
  EXPECT_EQ(tuvik::DescribedBy(image, false, false), Described::Cmyk);
  EXPECT_EQ(tuvik::DescribedBy(OPJ_CLRSPC_GRAY), Described::Grey);
}

}  // namespace
