/*
 * Turns what a file says of its colours, from a .jp2 colour box, a bare codestream's space or a
 * decoded image, into a Described value, and that value with the channel grids into the space to
 * convert from, with its channels and planes. Any case of ShowColours that finds fewer than three
 * grids, or no match, falls through to one grey plane.
 */
#include "shown_colours.h"

namespace tuvik {

Described DescribedBy(const Jp2Colours& cs) {
  if (!cs.coloursGiven) return Described::None;
  switch (cs.firstColours) {
    case Enumerated::None: return Described::Profile;
    case Enumerated::CieLab: return Described::Lab;
    case Enumerated::Cmyk: return Described::Cmyk;
    case Enumerated::Grey: return Described::Grey;
    case Enumerated::Sycc:
    case Enumerated::Esycc: return Described::Ycc;
    default: return Described::Other;
  }
}

Described DescribedBy(OPJ_COLOR_SPACE bareSpace) {
  return bareSpace == OPJ_CLRSPC_CMYK   ? Described::Cmyk
         : bareSpace == OPJ_CLRSPC_GRAY ? Described::Grey
                                        : Described::None;
}

Described DescribedBy(const opj_image_t& image, bool described, bool profiled) {
  if (profiled) return Described::Profile;
  // A profile buffer of zero length is how the library hands over CIELab, so it is tested before
  // the enumerated spaces.
  if (image.icc_profile_buf && image.icc_profile_len == 0) return Described::Lab;
  // CMYK and grey are named whether or not a colour box gave them; without one (described false),
  // any other space stays None.
  if (const Described space = DescribedBy(image.color_space); space != Described::None || !described) return space;
  if (image.color_space == OPJ_CLRSPC_SYCC || image.color_space == OPJ_CLRSPC_EYCC) return Described::Ycc;
  return Described::Other;
}

Showing ShowColours(const ColourDescription& d) {
  const std::vector<std::array<uint32_t, 2>>& grids = d.grids;
  switch (d.described) {
    case Described::Profile: return {Shown::Profile, d.profileChannels, d.profileGrey ? 1u : 3u};
    case Described::Lab: return {Shown::Lab, 3, 3};
    case Described::Cmyk: return {Shown::Cmyk, 4, 3};
    case Described::Grey: break;
    case Described::None: {
      if (grids.size() < 3) break;
      const auto &first = grids[0], &second = grids[1], &third = grids[2];
      if (second == first && third == first) return {Shown::Rgb, 3, 3};
      // Here coarser means second is no finer than first on either axis: grids (1,1),(2,2),(2,2)
      // show as Ycc, while (2,2),(1,1),(1,1) fall to grey.
      const bool coarser = second[0] >= first[0] && second[1] >= first[1];
      if (grids.size() == 3 && third == second && coarser) return {Shown::Ycc, 3, 3};
      break;
    }
    case Described::Ycc:
    case Described::Other: {
      if (grids.size() < 3) break;
      if (d.described == Described::Ycc) return {Shown::Ycc, 3, 3};
      // RGB, or a colour description the library does not tell (a profile
      // ignored, an unknown space). Second and third components coarser
      // than the first can only be colour differences: writers label such
      // YCC images sRGB (OpenJPEG's own encoder does).
      const auto &first = grids[0], &second = grids[1], &third = grids[2];
      // Unlike the undescribed case, one coarser axis in either channel is enough:
      // (1,1),(1,2),(1,1) shows as Ycc.
      const bool coarser = second[0] > first[0] || second[1] > first[1] || third[0] > first[0] || third[1] > first[1];
      return {coarser ? Shown::Ycc : Shown::Rgb, 3, 3};
    }
  }
  return {Shown::Grey, 1, 1};
}

}  // namespace tuvik
