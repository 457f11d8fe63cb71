// tuvik's .jp2 -> .bmp colours. Each fixture is a codestream coded here by
// OpenJPEG's library from known samples, wrapped in the boxes of its colour
// case; the bitmap tuvik writes is checked against colours computed here from
// those samples by the colour spaces' own formulas, or by Little CMS applied
// directly to the embedded profile.

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "bitmaps.h"
#include "jp2_fixtures.h"
#include "table_profile.h"

using namespace pellmar::test;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

Bytes Profile(const Bytes& icc) { return Box("colr", Concat({{2, 0, 0}, icc})); }

// CIELab relative to the white (xn, zn) (yn = 1) to sRGB: to XYZ, adapted
// to D65 by Bradford's matrix when the white is D50, through the sRGB
// primaries and tone curve.
Colour FromLab(double l, double a, double b, bool d50) {
  auto f = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
  const double fy = (l + 16) / 116;
  const double xn = d50 ? 0.9642 : 0.95047, zn = d50 ? 0.8249 : 1.08883;
  double xyz[3] = {xn * f(fy + a / 500), f(fy), zn * f(fy - b / 200)};
  if (d50) {
    const double m[3][3] = {{0.9555766, -0.0230393, 0.0631636},
                            {-0.0282895, 1.0099416, 0.0210077},
                            {0.0122982, -0.0204830, 1.3299098}};
    double d65[3];
    for (int i = 0; i < 3; ++i) d65[i] = m[i][0] * xyz[0] + m[i][1] * xyz[1] + m[i][2] * xyz[2];
    std::copy(d65, d65 + 3, xyz);
  }
  const double m[3][3] = {
      {3.2404542, -1.5371385, -0.4985314}, {-0.9692660, 1.8760108, 0.0415560}, {0.0556434, -0.2040259, 1.0572252}};
  Colour out;
  for (int i = 0; i < 3; ++i) {
    const double v = std::clamp(m[i][0] * xyz[0] + m[i][1] * xyz[1] + m[i][2] * xyz[2], 0.0, 1.0);
    out[i] = 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055);
  }
  return out;
}

struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

Bytes SaveProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  return bytes;
}

ProfilePtr RgbProfile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  ProfilePtr p(cmsCreateRGBProfile(&white, &primaries, curves));
  cmsFreeToneCurve(curve);
  return p;
}

// An RGB profile of wide primaries and linear tone: colours move far.
ProfilePtr WideLinearRgb() {
  return RgbProfile(*cmsD50_xyY(), {{0.7347, 0.2653, 1}, {0.1152, 0.8264, 1}, {0.1566, 0.0177, 1}}, 1.0);
}

// A wide RGB of a 2.2 tone curve and a D65 white, as cameras and scanners
// embed: its greens lie outside sRGB, and the curve is steep near black.
ProfilePtr WideCurvedRgb() {
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  return RgbProfile(d65, {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}}, 2.2);
}

// The same colours once more as a table beside the matrix and tone curves,
// which takes their place.
ProfilePtr WideCurvedRgbWithTable() {
  ProfilePtr p = WideCurvedRgb();
  const ProfilePtr matrixOnly = WideCurvedRgb();
  AddTable(p.get(), matrixOnly.get(), 9);
  return p;
}

ProfilePtr LinearGrey() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  ProfilePtr p(cmsCreateGrayProfile(cmsD50_xyY(), linear));
  cmsFreeToneCurve(linear);
  return p;
}

// Through Little CMS in floating point, each colour computed exactly rather
// than looked up in a table of samples: values from 0 to 1 of the profile's
// space to sRGB from 0 to 255.
std::vector<Colour> ThroughProfile(cmsHPROFILE profile, const std::vector<double>& samples, int channels) {
  ProfilePtr srgb(cmsCreate_sRGBProfile());
  cmsHTRANSFORM t = cmsCreateTransform(profile, channels == 1 ? TYPE_GRAY_DBL : TYPE_RGB_DBL, srgb.get(),
                                       TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
  const size_t n = samples.size() / size_t(channels);
  std::vector<double> rgb(3 * n);
  cmsDoTransform(t, samples.data(), rgb.data(), cmsUInt32Number(n));
  cmsDeleteTransform(t);
  std::vector<Colour> out(n);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) out[i][c] = 255 * std::clamp(rgb[3 * i + c], 0.0, 1.0);
  return out;
}

// Profiles with no sound transform to sRGB. An input-class RGB profile whose
// colorants are all zero, from which Little CMS still makes a transform: it
// gives black for every colour.
ProfilePtr ZeroColorantRgb() {
  ProfilePtr p = WideCurvedRgb();
  cmsSetDeviceClass(p.get(), cmsSigInputClass);
  const cmsCIEXYZ zero = {0, 0, 0};
  for (cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
    cmsWriteTag(p.get(), tag, &zero);
  return p;
}

// Little CMS makes no transform of this one at all.
ProfilePtr WithoutRedCurve() {
  ProfilePtr p = WideCurvedRgb();
  cmsWriteTag(p.get(), cmsSigRedTRCTag, nullptr);
  return p;
}

ProfilePtr DeviceLink() {
  const ProfilePtr wide = WideLinearRgb();
  const ProfilePtr srgb(cmsCreate_sRGBProfile());
  cmsHTRANSFORM t = cmsCreateTransform(wide.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  ProfilePtr link(cmsTransform2DeviceLink(t, 4.3, 0));
  cmsDeleteTransform(t);
  return link;
}

// From CIELab to CIELab; Little CMS would apply it to the samples as CIELab.
ProfilePtr Abstract() { return ProfilePtr(cmsCreateBCHSWabstractProfile(5, 10, 20, 30, 0, 5000, 6500)); }

ProfilePtr NamedColour() {
  ProfilePtr p(cmsCreateProfilePlaceholder(nullptr));
  cmsSetDeviceClass(p.get(), cmsSigNamedColorClass);
  cmsSetColorSpace(p.get(), cmsSigRgbData);
  cmsSetPCS(p.get(), cmsSigLabData);
  cmsNAMEDCOLORLIST* list = cmsAllocNamedColorList(nullptr, 1, 3, "", "");
  cmsUInt16Number pcs[3] = {0x8000, 0x8000, 0x8000}, device[cmsMAXCHANNELS] = {};
  cmsAppendNamedColor(list, "grey", pcs, device);
  cmsWriteTag(p.get(), cmsSigNamedColor2Tag, list);
  cmsFreeNamedColorList(list);
  return p;
}

// ------------------------------------------------------------ cases

std::vector<Case> ColourCases() {
  std::vector<Case> cases;
  const Component c8, c12{1, 1, 12}, c4{1, 1, 4};
  const Component s16{1, 1, 16, true}, s8{1, 1, 8, true}, sub2x1{2, 1}, sub2x2{2, 2};

  {  // sYCC 4:4:4 coded here from known colours by the forward matrix.
    Image image = RandomImage(11, 6, {c8, c8, c8}, 1);
    std::vector<Colour> source(image.samples[0].size());
    std::mt19937 random(2);
    for (size_t i = 0; i < source.size(); ++i) {
      const Colour c = {double(random() % 256), double(random() % 256), double(random() % 256)};
      source[i] = c;
      const double ycc[3] = {0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2],
                             -0.168736 * c[0] - 0.331264 * c[1] + 0.5 * c[2] + 128,
                             0.5 * c[0] - 0.418688 * c[1] - 0.081312 * c[2] + 128};
      for (size_t k = 0; k < 3; ++k) image.samples[k][i] = int32_t(std::clamp(std::lround(ycc[k]), 0L, 255L));
    }
    cases.push_back({"sYCC 4:4:4", image, Enumerated(18), false, 11, 6, false, 1.5,
                     [source](uint32_t x, uint32_t y) { return source[y * 11 + x]; }});
  }
  // Colour differences of 4:2:2 and 4:2:0 cover two columns (and two rows)
  // of luma each; the odd sizes leave the last ones half used.
  // Writers label YCC sRGB, or leave the colours undescribed in a bare
  // codestream: differences coarser than the luma tell YCC all the same.
  for (const auto& [name, sub, boxes, bare] :
       {std::tuple{"sYCC 4:2:2", sub2x1, Enumerated(18), false}, std::tuple{"sYCC 4:2:0", sub2x2, Enumerated(18), false},
        std::tuple{"4:2:0 labelled sRGB", sub2x2, Enumerated(16), false},
        std::tuple{"bare 4:2:0 codestream", sub2x2, Bytes{}, true}}) {
    Image image = RandomImage(9, 7, {c8, sub, sub}, 3);
    image.tile = 4;
    const uint32_t dy = sub.dy;
    cases.push_back({name, image, boxes, bare, 9, 7, false, 1, [image, dy](uint32_t x, uint32_t y) {
                       return FromYcc(image.Unit(0, x, y), (image.At(1, x / 2, y / dy) - 128) / 255.0,
                                      (image.At(2, x / 2, y / dy) - 128) / 255.0);
                     }});
  }
  {  // e-sYCC with signed colour differences, many of them outside sRGB.
    Image image = RandomImage(8, 5, {c8, s8, s8}, 4);
    cases.push_back({"e-sYCC", image, Enumerated(24), false, 8, 5, false, 1, [image](uint32_t x, uint32_t y) {
                       return FromYcc(image.Unit(0, x, y), image.samples[1][y * 8 + x] / 255.0,
                                      image.samples[2][y * 8 + x] / 255.0);
                     }});
  }
  {
    Image image = RandomImage(7, 4, {c8, c8, c8, c8}, 5);
    cases.push_back({"CMYK", image, Enumerated(12), false, 7, 4, false, 1, [image](uint32_t x, uint32_t y) {
                       const double white = 255 * (1 - image.Unit(3, x, y));
                       return Colour{(1 - image.Unit(0, x, y)) * white, (1 - image.Unit(1, x, y)) * white,
                                     (1 - image.Unit(2, x, y)) * white};
                     }});
  }
  {  // CIELab without parameters: the default ranges and offsets.
    Image image = RandomImage(9, 5, {c8, c8, c8}, 6);
    cases.push_back({"CIELab default", image, Enumerated(14), false, 9, 5, false, 1, [image](uint32_t x, uint32_t y) {
                       return FromLab(100 * image.At(0, x, y) / 255.0, 170 * (image.At(1, x, y) - 128) / 255.0,
                                      200 * (image.At(2, x, y) - 96) / 255.0, true);
                     }});
  }
  {  // CIELab of 10 bits with its own ranges and offsets, under D65.
    Image image = RandomImage(6, 6, {{1, 1, 10}, {1, 1, 10}, {1, 1, 10}}, 7);
    for (int32_t& l : image.samples[0]) l = std::max(l, 100);  // no lightness below black
    const std::vector<uint32_t> ep = {80, 100, 150, 500, 120, 400, 0x00443635};
    cases.push_back({"CIELab D65 with ranges", image, Enumerated(14, ep), false, 6, 6, false, 1,
                     [image](uint32_t x, uint32_t y) {
                       return FromLab(80 * (image.At(0, x, y) - 100) / 1023.0, 150 * (image.At(1, x, y) - 500) / 1023.0,
                                      120 * (image.At(2, x, y) - 400) / 1023.0, false);
                     }});
  }
  // RGB profiles, the others of a tone curve: colours near black and past
  // the edge of sRGB must come out as exactly as the rest, at any precision
  // and from a profile's table as from its matrix.
  for (const auto& [name, makeProfile, comp, width, height] :
       {std::tuple{"ICC RGB", &WideLinearRgb, c8, 10u, 5u},
        std::tuple{"ICC RGB with a tone curve", &WideCurvedRgb, c8, 16u, 12u},
        std::tuple{"ICC RGB with a tone curve, 12 bits", &WideCurvedRgb, c12, 16u, 12u},
        std::tuple{"ICC RGB with a table beside its matrix", &WideCurvedRgbWithTable, c8, 16u, 12u}}) {
    Image image = RandomImage(width, height, {comp, comp, comp}, 8);
    image.tile = 4;
    const ProfilePtr profile = makeProfile();
    std::vector<double> samples;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x)
        for (size_t c = 0; c < 3; ++c) samples.push_back(image.Unit(c, x, y));
    const std::vector<Colour> colours = ThroughProfile(profile.get(), samples, 3);
    // The profile must matter: its colours lie far from the samples.
    double far = 0;
    for (size_t i = 0; i < colours.size(); ++i)
      for (size_t c = 0; c < 3; ++c) far = std::max(far, std::abs(colours[i][c] - 255 * samples[3 * i + c]));
    EXPECT_GT(far, 60);
    const uint32_t w = width;
    cases.push_back({name, image, Profile(SaveProfile(profile.get())), false, int(width), int(height), false, 1,
                     [colours, w](uint32_t x, uint32_t y) { return colours[y * w + x]; }});
  }
  {
    Image image = RandomImage(5, 7, {c12}, 9);
    const ProfilePtr grey = LinearGrey();
    std::vector<double> samples;
    for (int32_t v : image.samples[0]) samples.push_back(v / 4095.0);
    const std::vector<Colour> colours = ThroughProfile(grey.get(), samples, 1);
    cases.push_back({"ICC grey, 12 bits", image, Profile(SaveProfile(grey.get())), false, 5, 7, true, 1,
                     [colours](uint32_t x, uint32_t y) { return colours[y * 5 + x]; }});
  }
  {  // Palette columns of opacity, blue, red and green, put in order by the
     // channel definitions; the opacity is dropped.
    Image image = RandomImage(6, 4, {c8}, 10);
    for (int32_t& v : image.samples[0]) v %= 5;
    const std::vector<std::vector<uint32_t>> entries = {
        {255, 4095, 0, 2000}, {0, 100, 4095, 3000}, {128, 0, 1234, 4095}, {7, 2222, 3333, 1}, {99, 50, 60, 70}};
    const Bytes boxes = Concat({Enumerated(16), Palette(entries, {8, 12, 12, 12}),
                                Definitions({{0, 1, 0}, {1, 0, 3}, {2, 0, 1}, {3, 0, 2}})});
    cases.push_back({"palette with channel definitions", image, boxes, false, 6, 4, false, 0.5,
                     [image, entries](uint32_t x, uint32_t y) {
                       const auto& e = entries[size_t(image.samples[0][y * 6 + x])];
                       return Colour{e[2] * 255 / 4095.0, e[3] * 255 / 4095.0, e[1] * 255 / 4095.0};
                     }});
  }
  // Other precisions and signed samples: scaled to 8 bits with rounding.
  for (const auto& [name, comp] :
       {std::pair{"RGB 12 bits", c12}, std::pair{"RGB 16 bits signed", s16}, std::pair{"RGB 4 bits", c4}}) {
    Image image = RandomImage(5, 3, {comp, comp, comp}, 11);
    image.tile = 2;
    cases.push_back({name, image, Enumerated(16), false, 5, 3, false, 0.5, [image](uint32_t x, uint32_t y) {
                       return Colour{255 * image.Unit(0, x, y), 255 * image.Unit(1, x, y), 255 * image.Unit(2, x, y)};
                     }});
  }
  {
    Image image = RandomImage(4, 3, {s16}, 12);
    image.tile = 3;
    cases.push_back({"grey 16 bits signed", image, Enumerated(17), false, 4, 3, true, 0.5,
                     [image](uint32_t x, uint32_t y) { return Grey(255 * image.Unit(0, x, y)); }});
  }
  {  // Every component at half resolution: the bitmap has their size.
    Image image = RandomImage(9, 7, {sub2x2, sub2x2, sub2x2}, 13);
    cases.push_back({"RGB all subsampled", image, Enumerated(16), false, 5, 4, false, 0.5,
                     [image](uint32_t x, uint32_t y) {
                       return Colour{double(image.At(0, x, y)), double(image.At(1, x, y)), double(image.At(2, x, y))};
                     }});
  }
  return cases;
}

class CodecColourTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string out = scratch.Sub("out");
  std::string errorLog = scratch.Path() + "/stderr.txt";
};

TEST_F(CodecColourTest, EveryColourCaseGivesItsSrgbColours) {
  for (const Case& c : ColourCases()) {
    SCOPED_TRACE(c.name);
    const std::string input = scratch.Path() + (c.bare ? "/in.j2k" : "/in.jp2");
    WriteFile(input, c.bare ? Codestream(c.image) : Jp2(c.image, c.colourBoxes));
    const std::string bmp = out + "/out.bmp";
    const RunResult run = RunCodec(input, bmp, errorLog);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_THAT(run.stderrText, IsEmpty());
    ExpectBitmap(bmp, c);
    std::filesystem::remove(bmp);
  }
}

}  // namespace

namespace {

// Files the library reads but whose colours cannot be shown, and damaged
// files: a message, a non-zero exit and no bitmap; never a crash or a hang.
TEST_F(CodecColourTest, UnshowableAndDamagedFilesAreRefused) {
  const Component c8;
  const Image rgb = RandomImage(6, 5, {c8, c8, c8}, 20);
  const Image grey = RandomImage(6, 5, {c8}, 21);

  struct Refusal {
    std::string name;
    Bytes file;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {"CMYK of three", Jp2(rgb, Enumerated(12)), "has too few colour components for its colour space (3 of 4)"},
      {"CIELab of one", Jp2(grey, Enumerated(14)), "has too few colour components for its colour space (1 of 3)"},
      {"palette mapping a missing component",
       Jp2(grey, Concat({Enumerated(16), Box("pclr", {0, 1, 1, 7, 9}), Box("cmap", {0, 3, 1, 0})})), "cannot decode"},
  };
  const std::string bmp = out + "/out.bmp";
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    WriteFile(scratch.Path() + "/in.jp2", r.file);
    const RunResult run = RunCodec(scratch.Path() + "/in.jp2", bmp, errorLog);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.signal, 0);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_THAT(run.stderrText, StartsWith("tuvik: "));
    EXPECT_THAT(run.stderrText, HasSubstr("\"" + scratch.Path() + "/in.jp2\""));
    EXPECT_THAT(run.stderrText, HasSubstr(r.message));
    EXPECT_THAT(FolderEntries(out), IsEmpty());
  }

  // Every colour case with bytes overwritten at random: whatever the library
  // makes of it is either shown or refused cleanly.
  std::mt19937 random(22);
  for (const Case& c : ColourCases()) {
    const Bytes good = c.bare ? Codestream(c.image) : Jp2(c.image, c.colourBoxes);
    for (int round = 0; round < 8; ++round) {
      Bytes bad = good;
      const int hits = 1 + int(random() % 4);
      for (int h = 0; h < hits; ++h) bad[random() % bad.size()] = uint8_t(random());
      SCOPED_TRACE(c.name + ", damage round " + std::to_string(round));
      const std::string input = scratch.Path() + (c.bare ? "/bad.j2k" : "/bad.jp2");
      WriteFile(input, bad);
      const RunResult run = RunCodec(input, bmp, errorLog);
      ASSERT_TRUE(run.ended) << "hung";
      ASSERT_EQ(run.signal, 0) << run.stderrText;
      if (run.exitCode == 0) {
        QImage picture;
        const Bytes bytes = ReadFile(bmp);
        EXPECT_TRUE(picture.loadFromData(bytes.data(), int(bytes.size()), "BMP"));
        std::filesystem::remove(bmp);
      } else {
        EXPECT_THAT(run.stderrText, StartsWith("tuvik: "));
        EXPECT_THAT(FolderEntries(out), IsEmpty());
      }
    }
  }
}

}  // namespace

namespace {

// A codestream whose end marker is damaged after its last tile: the
// library's decoder stops at the last tile and shows the image, and so must
// tuvik, tile by tile or whole.
TEST_F(CodecColourTest, DamageAfterTheLastTileIsIgnoredAsTheLibraryDoes) {
  const Component c8, sub2x2{2, 2};
  Image tiled = RandomImage(9, 7, {c8, c8, c8}, 30);
  tiled.tile = 4;
  const std::vector<std::tuple<std::string, Image, Bytes>> files = {
      {"sRGB in tiles", tiled, Enumerated(16)},
      {"grey in one tile", RandomImage(6, 5, {c8}, 31), Enumerated(17)},
      {"sYCC 4:2:0, decoded whole", RandomImage(9, 7, {c8, sub2x2, sub2x2}, 32), Enumerated(18)},
  };
  for (const auto& [name, image, boxes] : files) {
    SCOPED_TRACE(name);
    const Bytes good = Jp2(image, boxes);
    Bytes bad = good;
    ASSERT_EQ(bad[bad.size() - 2], 0xFF);
    ASSERT_EQ(bad.back(), 0xD9);
    bad.back() = 0xD8;
    std::vector<Bytes> bitmaps;
    for (const Bytes& file : {good, bad}) {
      WriteFile(scratch.Path() + "/in.jp2", file);
      const RunResult run = RunCodec(scratch.Path() + "/in.jp2", out + "/out.bmp", errorLog);
      ASSERT_TRUE(run.ended);
      ASSERT_EQ(run.exitCode, 0) << run.stderrText;
      bitmaps.push_back(ReadFile(out + "/out.bmp"));
      std::filesystem::remove(out + "/out.bmp");
    }
    EXPECT_EQ(bitmaps[0], bitmaps[1]);
  }
}

}  // namespace

namespace {

// A profile that cannot be read, that gives no sound transform to sRGB, or
// that describes more components than the image has is ignored: the image is
// shown as if it had none, with one warning naming the file and why, and
// exit status 0. Decoded whole, the several tiles of these files included.
TEST_F(CodecColourTest, UnusableProfilesAreIgnoredWithOneWarning) {
  const Component c8, sub2x2{2, 2};
  Image rgb = RandomImage(9, 7, {c8, c8, c8}, 40);
  rgb.tile = 4;
  const Image grey = RandomImage(6, 5, {c8}, 41);
  const Image ycc = RandomImage(9, 7, {c8, sub2x2, sub2x2}, 42);
  const Case asRgb{"", rgb, {}, false, 9, 7, false, 0, [rgb](uint32_t x, uint32_t y) {
                     return Colour{double(rgb.At(0, x, y)), double(rgb.At(1, x, y)), double(rgb.At(2, x, y))};
                   }};
  const Case asGrey{"", grey, {}, false, 6, 5, true, 0,
                    [grey](uint32_t x, uint32_t y) { return Grey(double(grey.At(0, x, y))); }};
  const Case asYcc{"", ycc, {}, false, 9, 7, false, 1, [ycc](uint32_t x, uint32_t y) {
                     return FromYcc(ycc.Unit(0, x, y), (ycc.At(1, x / 2, y / 2) - 128) / 255.0,
                                    (ycc.At(2, x / 2, y / 2) - 128) / 255.0);
                   }};
  const ProfilePtr wide = WideLinearRgb();
  Bytes damaged = SaveProfile(wide.get());
  std::fill(damaged.begin(), damaged.begin() + 40, uint8_t{0x5A});
  const Bytes oneByte = {0x42};

  struct Ignored {
    std::string name;
    Case shown;          // the image and how it is shown without the profile
    Bytes icc;
    std::string reason;  // the start of what follows "its colour profile "
    std::string space;   // what it is shown as
  };
  const std::vector<Ignored> cases = {
      {"one byte of profile", asRgb, oneByte, "cannot be read (", "sRGB"},
      {"damaged header", asRgb, damaged, "cannot be read (", "sRGB"},
      {"input RGB profile with zero colorants", asRgb, SaveProfile(ZeroColorantRgb().get()),
       "cannot be applied (its colorant matrix is singular)", "sRGB"},
      {"RGB profile without a red tone curve", asRgb, SaveProfile(WithoutRedCurve().get()), "cannot be applied (",
       "sRGB"},
      {"device link", asRgb, SaveProfile(DeviceLink().get()), "cannot be applied (it is a device link)", "sRGB"},
      {"abstract profile", asRgb, SaveProfile(Abstract().get()), "cannot be applied (it is an abstract profile)",
       "sRGB"},
      {"named colour profile", asRgb, SaveProfile(NamedColour().get()),
       "cannot be applied (it is a named colour profile)", "sRGB"},
      {"one byte of profile on grey", asGrey, oneByte, "cannot be read (", "grey"},
      {"RGB profile on grey", asGrey, SaveProfile(wide.get()),
       "cannot be applied (it describes 3 colour components, the image has 1)", "grey"},
      {"one byte of profile on 4:2:0", asYcc, oneByte, "cannot be read (", "sYCC"},
  };
  const std::string input = scratch.Path() + "/in.jp2", bmp = out + "/out.bmp";
  for (const Ignored& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(input, Jp2(c.shown.image, Profile(c.icc)));
    const RunResult run = RunCodec(input, bmp, errorLog);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_THAT(run.stderrText, StartsWith("tuvik: warning: \"" + input + "\": its colour profile " + c.reason));
    EXPECT_THAT(run.stderrText, EndsWith("; shown as " + c.space + "\n"));
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    ExpectBitmap(bmp, c.shown);
    std::filesystem::remove(bmp);
  }

  // A run that fails all the same says only why it failed.
  WriteFile(input, Jp2(rgb, Profile(oneByte)));
  const RunResult run = RunCodec(input, out + "/missing/out.bmp", errorLog);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.stderrText, StartsWith("tuvik: cannot create \"" + out + "/missing/out.bmp\""));
  EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
}

}  // namespace

namespace {

// The bitmap has the size and pixels of the one OpenJPEG's own tool makes
// of the input, written beside it.
void ExpectAsOpenJpegShows(const std::string& bmp, const std::string& input) {
  const std::string peerBmp = input + ".peer.bmp";
  const int pid = StartProgram({TUVIK_OPJ_DECOMPRESS, "-i", input, "-o", peerBmp}, input + ".peer.txt");
  int status = 0;
  ASSERT_TRUE(pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const Bytes bytes = ReadFile(peerBmp);
  QImage peer;
  ASSERT_TRUE(peer.loadFromData(bytes.data(), int(bytes.size()), "BMP"));
  ExpectPixels(bmp, peer.width(), peer.height(), [&peer](uint32_t x, uint32_t y) {
    const QRgb p = peer.pixel(int(x), int(y));
    return Colour{double(qRed(p)), double(qGreen(p)), double(qBlue(p))};
  });
}

// A bare codestream says nothing of its colours, nor does a .jp2 without a
// colour box. Unless exactly three components make colour differences (the
// second and third on one grid, coarser than the first) or the first three
// share one grid, the first component is shown alone in grey, on its own
// grid, with one warning of how many are not shown, as OpenJPEG's own tool
// shows such files. The two components on one grid go tile by tile.
TEST_F(CodecColourTest, UndescribedComponentsOtherThanColoursShowTheFirstInGrey) {
  const Component c8, sub2x1{2, 1}, sub1x2{1, 2}, sub2x2{2, 2};
  struct Undescribed {
    std::string name;
    std::vector<Component> comps;
    bool bare;
  };
  const std::vector<Undescribed> cases = {
      {"four, the second full size", {c8, c8, sub2x2, sub2x2}, true},
      {"four, the second and third coarser", {c8, sub2x2, sub2x2, c8}, true},
      {"grey and a colour picture on another grid", {c8, sub2x2, sub2x2, sub2x2}, true},
      {"three, the second and third on different grids", {c8, sub2x1, sub2x2}, true},
      {"three, the first coarser", {sub2x2, c8, c8}, true},
      {"three, the second and third coarser across, finer down", {sub1x2, sub2x1, sub2x1}, true},
      {"two on one grid", {c8, c8}, true},
      {"no colour box, four, the second full size", {c8, c8, sub2x2, sub2x2}, false},
  };
  for (const Undescribed& c : cases) {
    SCOPED_TRACE(c.name);
    Image image = RandomImage(9, 7, c.comps, 50);
    image.tile = 4;
    const std::string input = scratch.Path() + (c.bare ? "/in.j2k" : "/in.jp2"), bmp = out + "/out.bmp";
    WriteFile(input, c.bare ? Codestream(image) : Jp2(image, {}));
    const RunResult run = RunCodec(input, bmp, errorLog);
    ASSERT_TRUE(run.ended);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const size_t others = c.comps.size() - 1;
    EXPECT_EQ(run.stderrText, "tuvik: warning: \"" + input + "\": shown in grey, its first component only; " +
                                  std::to_string(others) +
                                  (others == 1 ? " other component is" : " other components are") + " not shown\n");
    const int width = int(image.Width(0)), height = int(image.Height(0));
    ExpectBitmap(bmp, {"", image, {}, c.bare, width, height, true, 0,
                       [image](uint32_t x, uint32_t y) { return Grey(double(image.At(0, x, y))); }});
    ExpectAsOpenJpegShows(bmp, input);
    std::filesystem::remove(bmp);
  }

  // Channels left out may be deeper than a colour takes, and the picture is
  // not refused for them before decoding: a palette without a colour box
  // whose third channel, of 32 bits, indexes the second component's coarser
  // grid.
  Image indices = RandomImage(9, 7, {c8, sub2x2}, 51);
  for (auto& plane : indices.samples)
    for (int32_t& v : plane) v %= 5;
  const std::vector<std::vector<uint32_t>> entries = {
      {10, 1, 1u << 31, 7}, {200, 2, 5, 8}, {99, 3, 0xFFFFFFFF, 9}, {0, 4, 6, 10}, {255, 5, 7, 11}};
  Bytes palette = Palette(entries, {8, 8, 32, 8});
  palette.resize(palette.size() - 24);  // its mapping, every channel from the first component
  const Bytes boxes = Concat({palette, Box("cmap", {0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 2, 0, 1, 1, 3})});
  const std::string input = scratch.Path() + "/palette.jp2", bmp = out + "/palette.bmp";
  WriteFile(input, Jp2(indices, boxes));
  const RunResult run = RunCodec(input, bmp, errorLog);
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_EQ(run.stderrText, "tuvik: warning: \"" + input +
                                "\": shown in grey, its first component only; 3 other components are not shown\n");
  ExpectBitmap(bmp, {"", indices, boxes, false, 9, 7, true, 0, [indices, entries](uint32_t x, uint32_t y) {
                       return Grey(double(entries[size_t(indices.At(0, x, y))][0]));
                     }});
  ExpectAsOpenJpegShows(bmp, input);
}

}  // namespace
