#include "colour.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "handle.h"
#include "numbers.h"
#include "shown_colours.h"

namespace tuvik {
namespace {

using ProfilePtr = Handle<void, cmsCloseProfile>;
using TransformPtr = Handle<void, cmsDeleteTransform>;
using ContextPtr = Handle<std::remove_pointer_t<cmsContext>, cmsDeleteContext>;

// A colour component read on the picture's grid: each picture sample takes
// the component sample whose reference grid cell holds it, so coarser
// components are repeated over the cells they cover.
class Channel {
 public:
  Channel(const opj_image_comp_t& comp, uint64_t firstColumn, uint64_t firstRow, uint32_t dx, uint32_t dy,
          size_t width, size_t height)
      : FComp(comp),
        FMax((uint32_t{1} << comp.prec) - 1),
        FLift(comp.sgnd ? int64_t{1} << (comp.prec - 1) : 0),
        FColumns(Positions(firstColumn, dx, comp.dx, comp.x0, comp.w, width)),
        FRows(Positions(firstRow, dy, comp.dy, comp.y0, comp.h, height)) {}

  // The largest sample, once made unsigned.
  uint32_t Max() const { return FMax; }
  int Precision() const { return static_cast<int>(FComp.prec); }
  // The sample at picture position (x, y), signed ones lifted by half the
  // range, values outside the component's precision clipped.
  uint32_t At(size_t x, size_t y) const {
    const int64_t v = int64_t{FComp.data[size_t{FRows[y]} * FComp.w + FColumns[x]]} + FLift;
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, FMax));
  }
  // The sample scaled to [0, 1].
  double Unit(size_t x, size_t y) const { return static_cast<double>(At(x, y)) / FMax; }
  // The sample scaled to [0, 1] around the middle of the range: a colour
  // difference, whether it was coded signed or unsigned with an offset.
  double Difference(size_t x, size_t y) const {
    return (static_cast<double>(At(x, y)) - std::ldexp(1.0, Precision() - 1)) / FMax;
  }
  // The sample scaled to 0..255 with rounding.
  uint8_t Byte(size_t x, size_t y) const {
    return static_cast<uint8_t>((uint64_t{At(x, y)} * 255 + FMax / 2) / FMax);
  }

 private:
  static std::vector<uint32_t> Positions(uint64_t first, uint32_t step, uint32_t sub, uint32_t origin, uint32_t size,
                                         size_t count) {
    std::vector<uint32_t> at(count);
    for (size_t i = 0; i < count; ++i) {
      const int64_t cell = static_cast<int64_t>((first + i) * step / sub) - origin;
      at[i] = static_cast<uint32_t>(std::clamp<int64_t>(cell, 0, int64_t{size} - 1));
    }
    return at;
  }

  const opj_image_comp_t& FComp;
  uint32_t FMax;
  int64_t FLift;
  std::vector<uint32_t> FColumns, FRows;
};

uint8_t Byte(double unit) { return static_cast<uint8_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0)); }

// The colour components in their order: the library has already put the
// channels of a channel definition where their association says and marked
// the opacities, which are left out.
std::vector<const opj_image_comp_t*> ColourComponents(const opj_image_t& image) {
  std::vector<const opj_image_comp_t*> comps;
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c)
    if (image.comps[c].alpha == 0) comps.push_back(&image.comps[c]);
  return comps;
}

// The sRGB colours of the luma and colour differences of sYCC and e-sYCC
// (the latter may code its differences signed, which Channel covers); e-sYCC
// colours outside sRGB are clipped to it.
void YccToRgb(const std::vector<Channel>& ch, Picture& p) {
  const double kr = 0.299, kb = 0.114, kg = 1.0 - kr - kb;
  const double crToR = 2.0 * (1.0 - kr), cbToB = 2.0 * (1.0 - kb);
  const double cbToG = 2.0 * kb * (1.0 - kb) / kg, crToG = 2.0 * kr * (1.0 - kr) / kg;
  for (size_t y = 0, at = 0; y < size_t(p.height); ++y)
    for (size_t x = 0; x < size_t(p.width); ++x, ++at) {
      const double luma = ch[0].Unit(x, y), cb = ch[1].Difference(x, y), cr = ch[2].Difference(x, y);
      p.planes[0][at] = Byte(luma + crToR * cr);
      p.planes[1][at] = Byte(luma - cbToG * cb - crToG * cr);
      p.planes[2][at] = Byte(luma + cbToB * cb);
    }
}

// Ink coverage taken away from white, without a profile.
void CmykToRgb(const std::vector<Channel>& ch, Picture& p) {
  for (size_t y = 0, at = 0; y < size_t(p.height); ++y)
    for (size_t x = 0; x < size_t(p.width); ++x, ++at) {
      const double white = 1.0 - ch[3].Unit(x, y);
      for (size_t c = 0; c < 3; ++c) p.planes[c][at] = Byte((1.0 - ch[c].Unit(x, y)) * white);
    }
}

// The white of a CIELab illuminant field: the CIE daylights by their
// tabulated chromaticities, a colour temperature by the daylight locus, and
// anything else taken as D50, the profile connection white.
cmsCIExyY IlluminantWhite(uint32_t field) {
  switch (field) {
    case 0x00443535: return {0.33242, 0.34743, 1.0};  // "D55"
    case 0x00443635: return {0.31271, 0.32902, 1.0};  // "D65"
    case 0x00443735: return {0.29902, 0.31485, 1.0};  // "D75"
    default: break;
  }
  cmsCIExyY white = *cmsD50_xyY();
  const int kelvin = static_cast<int>(field & 0xFFFF);
  if ((field >> 16) == 0x4354 && kelvin >= 4000 && kelvin <= 25000) cmsWhitePointFromTemp(&white, kelvin);  // "CT"
  return white;
}

// The bytes of linear sRGB values as the sRGB tone curve encodes them,
// rounded: the linear value where each byte's half step lies, and an index
// of them on an even grid to start the search from. Exact where a table of
// the curve would be coarse near black.
class SrgbBytes {
 public:
  SrgbBytes() {
    for (size_t k = 0; k < FStarts.size(); ++k) {
      const double e = (static_cast<double>(k) + 0.5) / 255.0;
      FStarts[k] = e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
    }
    for (size_t i = 0; i < FIndex.size(); ++i)
      FIndex[i] = static_cast<uint8_t>(std::upper_bound(FStarts.begin(), FStarts.end(), double(i) / Grid) -
                                       FStarts.begin());
  }
  uint8_t operator()(double linear) const {
    if (!(linear > 0)) return 0;
    if (linear >= 1) return 255;
    size_t k = FIndex[static_cast<size_t>(linear * Grid)];
    while (k < FStarts.size() && linear >= FStarts[k]) ++k;
    return static_cast<uint8_t>(k);
  }

 private:
  static constexpr size_t Grid = 4096;
  std::array<double, 255> FStarts;
  std::array<uint8_t, Grid> FIndex;
};

// CIEXYZ of that white to linear sRGB, as Little CMS converts it relative to
// the white: adapted to D50 as it adapts (Bradford), then through the
// inverse of its sRGB profile's colorants.
std::array<double, 9> XyzToLinearSrgb(const cmsCIEXYZ& white) {
  ProfilePtr srgb(cmsCreate_sRGBProfile());
  if (!srgb) throw std::bad_alloc();
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  double m[9];  // rows X, Y, Z; a column for each colorant
  for (int c = 0; c < 3; ++c) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb.get(), tags[c]));
    if (!xyz) throw ColourError("cannot be converted from CIELab");
    m[c] = xyz->X;
    m[3 + c] = xyz->Y;
    m[6 + c] = xyz->Z;
  }
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  const double inverse[9] = {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
                             (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
                             (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
                             (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
                             (m[0] * m[4] - m[1] * m[3]) / det};
  // The adaptation is linear: its columns are those of the axes.
  double adapt[9];
  for (int c = 0; c < 3; ++c) {
    const cmsCIEXYZ axis{c == 0 ? 1.0 : 0.0, c == 1 ? 1.0 : 0.0, c == 2 ? 1.0 : 0.0};
    cmsCIEXYZ d50;
    cmsAdaptToIlluminant(&d50, &white, cmsD50_XYZ(), &axis);
    adapt[c] = d50.X;
    adapt[3 + c] = d50.Y;
    adapt[6 + c] = d50.Z;
  }
  std::array<double, 9> product{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) product[size_t(3 * r + c)] += inverse[3 * r + k] * adapt[3 * k + c];
  return product;
}

// CIELab samples scaled by the range and offset of each component (the
// colour description's own, or the defaults), relative to the illuminant's
// white, brought to D50 and to sRGB as Little CMS brings them, in floating
// point a pixel at a time: its own transform takes some 300 ns a pixel.
void LabToRgb(const std::vector<Channel>& ch, const opj_image_t& image, Picture& p) {
  // The library hands the CIELab colour description over as nine words in
  // place of a profile: the colour space, a "DEF" mark when the description
  // has no parameters, then range and offset of L, a and b, and the illuminant.
  uint32_t words[9];
  std::memcpy(words, image.icc_profile_buf, sizeof words);
  double range[3] = {100.0, 170.0, 200.0};
  double offset[3] = {0.0, std::ldexp(1.0, ch[1].Precision() - 1), std::ldexp(3.0, ch[2].Precision() - 3)};
  uint32_t illuminant = 0x00443530;
  if (words[1] != 0x44454600) {
    for (int c = 0; c < 3; ++c) {
      range[c] = words[2 + 2 * c];
      offset[c] = words[3 + 2 * c];
    }
    illuminant = words[8];
  }

  cmsCIEXYZ white = *cmsD50_XYZ();
  if (illuminant != 0x00443530) {
    const cmsCIExyY whiteXyY = IlluminantWhite(illuminant);
    cmsxyY2XYZ(&white, &whiteXyY);
  }
  const std::array<double, 9> m = XyzToLinearSrgb(white);
  const SrgbBytes bytes;
  double scale[3];
  for (int c = 0; c < 3; ++c) scale[c] = range[c] / ch[size_t(c)].Max();
  // CIELab's inverse of its cube root, for a share of the white.
  const auto cube = [](double t) { return t > 24.0 / 116.0 ? t * t * t : 108.0 / 841.0 * (t - 16.0 / 116.0); };
  for (size_t y = 0, at = 0; y < size_t(p.height); ++y)
    for (size_t x = 0; x < size_t(p.width); ++x, ++at) {
      const double l = scale[0] * (ch[0].At(x, y) - offset[0]), a = scale[1] * (ch[1].At(x, y) - offset[1]),
                   b = scale[2] * (ch[2].At(x, y) - offset[2]);
      const double fy = (l + 16.0) / 116.0;
      const double xyz[3] = {white.X * cube(fy + a / 500.0), white.Y * cube(fy), white.Z * cube(fy - b / 200.0)};
      for (size_t c = 0; c < 3; ++c)
        p.planes[c][at] = bytes(m[3 * c] * xyz[0] + m[3 * c + 1] * xyz[1] + m[3 * c + 2] * xyz[2]);
    }
}

// Grey with the sRGB tone curve: grey profiles stay one 8-bit plane.
ProfilePtr SrgbGreyProfile(cmsContext context) {
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(context, 4, srgb);
  if (!curve) return nullptr;
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  ProfilePtr grey(cmsCreateGrayProfileTHR(context, &d65, curve));
  cmsFreeToneCurve(curve);
  return grey;
}

// Whether Little CMS converts by the profile's matrix and tone curves, which
// for bytes it does exactly: tables of colours, where a profile has them,
// take their place.
bool ByMatrixShaper(cmsHPROFILE profile) {
  static const cmsTagSignature tables[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigDToB0Tag,
                                           cmsSigDToB1Tag, cmsSigDToB2Tag, cmsSigDToB3Tag};
  return cmsIsMatrixShaper(profile) &&
         std::none_of(std::begin(tables), std::end(tables), [&](cmsTagSignature t) { return cmsIsTag(profile, t); });
}

// Whether the colorants of an RGB matrix profile fail to span colours. Little
// CMS makes a transform of them all the same, one that puts every colour on
// a plane, a line or black (files with all-zero colorants exist); the bound
// is the one below which it refuses to invert such a matrix.
bool SingularColorants(cmsHPROFILE profile) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  const cmsCIEXYZ* c[3];
  for (int i = 0; i < 3; ++i)
    if (!(c[i] = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[i])))) return false;
  const double det = c[0]->X * (c[1]->Y * c[2]->Z - c[2]->Y * c[1]->Z) -
                     c[1]->X * (c[0]->Y * c[2]->Z - c[2]->Y * c[0]->Z) +
                     c[2]->X * (c[0]->Y * c[1]->Z - c[1]->Y * c[0]->Z);
  return std::abs(det) < 1e-4;
}

// An embedded profile and its transform to sRGB, or to grey with the sRGB
// tone curve for grey profiles; or why the profile is ignored. Little CMS
// works in a context of its own here, whose last complaint tells why.
class EmbeddedProfile {
 public:
  EmbeddedProfile(const opj_image_t& image, const std::vector<const opj_image_comp_t*>& colour)
      : FContext(cmsCreateContext(nullptr, &FComplaint)) {
    if (!FContext) throw std::bad_alloc();
    cmsSetLogErrorHandlerTHR(FContext.get(), [](cmsContext context, cmsUInt32Number, const char* text) {
      *static_cast<std::string*>(cmsGetContextUserData(context)) = text;
    });
    Open(image, colour);
  }
  EmbeddedProfile(const EmbeddedProfile&) = delete;
  EmbeddedProfile& operator=(const EmbeddedProfile&) = delete;

  // Why the profile is not used, completing "its colour profile ..."; empty
  // when it is.
  const std::string& Ignored() const { return FIgnored; }
  // The colour components it describes, and whether it makes one grey plane.
  size_t Components() const { return FComponents; }
  bool Grey() const { return FGrey; }

  // The samples through the profile to sRGB. Bytes converted by matrix and
  // tone curves take Little CMS's own exact path for them; anything else,
  // scaled to 16 bits, is computed colour by colour from the profile, as the
  // table Little CMS would otherwise sample the transform into strays by
  // tens of levels near black and at the edge of sRGB.
  void Apply(const std::vector<Channel>& ch, Picture& p) const {
    const size_t n = ch.size(), planes = p.planes.size(), width = size_t(p.width);
    std::vector<uint8_t> in8(FBytes ? width * n : 0);
    std::vector<uint16_t> in16(FBytes ? 0 : width * n);
    std::vector<uint8_t> result(width * planes);
    for (size_t y = 0; y < size_t(p.height); ++y) {
      for (size_t x = 0; x < width; ++x)
        for (size_t c = 0; c < n; ++c) {
          const uint32_t v = ch[c].At(x, y);
          if (FBytes) in8[x * n + c] = static_cast<uint8_t>(v);
          else in16[x * n + c] = static_cast<uint16_t>((uint64_t{v} * 65535 + ch[c].Max() / 2) / ch[c].Max());
        }
      cmsDoTransform(FTransform.get(), FBytes ? static_cast<const void*>(in8.data()) : in16.data(), result.data(),
                     static_cast<cmsUInt32Number>(width));
      for (size_t x = 0; x < width; ++x)
        for (size_t c = 0; c < planes; ++c) p.planes[c][y * width + x] = result[x * planes + c];
    }
  }

 private:
  void Open(const opj_image_t& image, const std::vector<const opj_image_comp_t*>& colour) {
    FProfile.reset(cmsOpenProfileFromMemTHR(FContext.get(), image.icc_profile_buf, image.icc_profile_len));
    if (!FProfile) return Ignore("cannot be read" + Complaint());
    const cmsHPROFILE profile = FProfile.get();
    switch (cmsGetDeviceClass(profile)) {
      case cmsSigLinkClass: return Ignore("cannot be applied (it is a device link)");
      case cmsSigAbstractClass: return Ignore("cannot be applied (it is an abstract profile)");
      case cmsSigNamedColorClass: return Ignore("cannot be applied (it is a named colour profile)");
      default: break;
    }
    const cmsColorSpaceSignature data = cmsGetColorSpace(profile);
    FGrey = data == cmsSigGrayData;
    FComponents = FGrey ? 1 : static_cast<size_t>(cmsChannelsOf(data));
    if (colour.size() < FComponents)
      return Ignore("cannot be applied (it describes " + std::to_string(FComponents) +
                    " colour components, the image has " + std::to_string(colour.size()) + ")");
    const bool matrix = ByMatrixShaper(profile);
    if (matrix && data == cmsSigRgbData && SingularColorants(profile))
      return Ignore("cannot be applied (its colorant matrix is singular)");

    FBytes = matrix && std::all_of(colour.begin(), colour.begin() + static_cast<std::ptrdiff_t>(FComponents),
                                   [](const opj_image_comp_t* c) { return c->prec == 8; });
    ProfilePtr out(FGrey ? SrgbGreyProfile(FContext.get()) : ProfilePtr(cmsCreate_sRGBProfileTHR(FContext.get())));
    if (!out) throw std::bad_alloc();
    FTransform.reset(cmsCreateTransformTHR(FContext.get(), profile,
                                           cmsFormatterForColorspaceOfProfile(profile, FBytes ? 1 : 2, FALSE),
                                           out.get(), FGrey ? TYPE_GRAY_8 : TYPE_RGB_8,
                                           cmsGetHeaderRenderingIntent(profile), FBytes ? 0 : cmsFLAGS_NOOPTIMIZE));
    if (!FTransform) Ignore("cannot be applied" + Complaint());
  }
  void Ignore(std::string why) { FIgnored = std::move(why); }
  std::string Complaint() const { return FComplaint.empty() ? "" : " (" + FComplaint + ")"; }

  std::string FComplaint;  // Little CMS's last, before the context that writes it
  ContextPtr FContext;     // before the profile and transform made in it
  ProfilePtr FProfile;
  TransformPtr FTransform;
  std::string FIgnored;
  size_t FComponents = 0;
  bool FGrey = false;
  bool FBytes = false;
};

// What the colours are shown as, for the warning that ignores a profile.
const char* SpaceName(Shown space) {
  switch (space) {
    case Shown::Grey: return "grey";
    case Shown::Rgb: return "sRGB";
    case Shown::Ycc: return "sYCC";
    case Shown::Cmyk: return "CMYK";
    case Shown::Lab: return "CIELab";
    case Shown::Profile: break;
  }
  return "";
}

// The picture's grid, that of the finest of the channels it shows, and
// where it lies on it.
struct Grid {
  uint32_t dx = UINT32_MAX, dy = UINT32_MAX;
  uint64_t firstColumn = 0, firstRow = 0, width = 0, height = 0;
};
Grid GridOf(const opj_image_t& image, const std::vector<const opj_image_comp_t*>& shown) {
  Grid g;
  for (const opj_image_comp_t* comp : shown) {
    if (!comp->data || comp->w == 0 || comp->h == 0 || comp->dx == 0 || comp->dy == 0 || comp->prec < 1 ||
        comp->prec > 31)
      throw ColourError("has unusable components");
    g.dx = std::min(g.dx, comp->dx);
    g.dy = std::min(g.dy, comp->dy);
  }
  g.firstColumn = CeilDiv(image.x0, g.dx);
  g.firstRow = CeilDiv(image.y0, g.dy);
  g.width = CeilDiv(image.x1, g.dx) - std::min(g.firstColumn, CeilDiv(image.x1, g.dx));
  g.height = CeilDiv(image.y1, g.dy) - std::min(g.firstRow, CeilDiv(image.y1, g.dy));
  if (g.width == 0 || g.height == 0 || g.width > INT32_MAX || g.height > INT32_MAX)
    throw ColourError("has an unusable size");
  return g;
}

// The channels' samples converted from the space they are shown in into
// the picture's planes.
void Convert(Shown space, const std::vector<Channel>& ch, const opj_image_t& image,
             const std::optional<EmbeddedProfile>& profile, Picture& p) {
  switch (space) {
    case Shown::Grey:
    case Shown::Rgb:
      for (size_t plane = 0; plane < p.planes.size(); ++plane)
        for (size_t y = 0, at = 0; y < size_t(p.height); ++y)
          for (size_t x = 0; x < size_t(p.width); ++x, ++at) p.planes[plane][at] = ch[plane].Byte(x, y);
      break;
    case Shown::Ycc: YccToRgb(ch, p); break;
    case Shown::Cmyk: CmykToRgb(ch, p); break;
    case Shown::Lab: LabToRgb(ch, image, p); break;
    case Shown::Profile: profile->Apply(ch, p); break;
  }
}

// Why the colours are not those the file describes: a profile ignored, or
// grey from components that may well be colours, which says what it leaves
// out.
std::string Warning(const std::optional<EmbeddedProfile>& profile, bool described, Shown space, size_t colours) {
  std::string warning;
  if (profile && space != Shown::Profile)
    warning = "its colour profile " + profile->Ignored() + "; shown as " + SpaceName(space);
  if (!described && space == Shown::Grey && colours > 1) {
    const size_t others = colours - 1;
    warning = "shown in grey, its first component only; " + std::to_string(others) +
              (others == 1 ? " other component is" : " other components are") + " not shown";
  }
  return warning;
}

}  // namespace

Picture ToDisplay(const opj_image_t& image, bool described) {
  if (image.numcomps < 1 || !image.comps) throw ColourError("holds no image component");
  const std::vector<const opj_image_comp_t*> colour = ColourComponents(image);

  // A profile that is ignored leaves the colours to the rest of the file.
  std::optional<EmbeddedProfile> profile;
  if (image.icc_profile_buf && image.icc_profile_len > 0) profile.emplace(image, colour);
  const bool profiled = profile && profile->Ignored().empty();
  ColourDescription d;
  d.described = DescribedBy(image, described, profiled);
  if (profiled) {
    d.profileChannels = profile->Components();
    d.profileGrey = profile->Grey();
  }
  for (const opj_image_comp_t* c : colour) d.grids.push_back({c->dx, c->dy});
  const Showing showing = ShowColours(d);
  if (colour.size() < showing.channels)
    throw ColourError("has too few colour components for its colour space (" + std::to_string(colour.size()) +
                      " of " + std::to_string(showing.channels) + ")");

  const std::vector<const opj_image_comp_t*> shown(colour.begin(),
                                                   colour.begin() + static_cast<std::ptrdiff_t>(showing.channels));
  const Grid g = GridOf(image, shown);
  std::vector<Channel> ch;
  for (const opj_image_comp_t* comp : shown)
    ch.emplace_back(*comp, g.firstColumn, g.firstRow, g.dx, g.dy, g.width, g.height);

  Picture p;
  p.width = static_cast<int>(g.width);
  p.height = static_cast<int>(g.height);
  // Each plane made on its own: one made to be copied would be held beside them.
  p.planes.resize(showing.planes);
  for (std::vector<uint8_t>& plane : p.planes) plane.resize(g.width * g.height);
  Convert(showing.space, ch, image, profile, p);
  p.warning = Warning(profile, described, showing.space, colour.size());
  return p;
}

}  // namespace tuvik
