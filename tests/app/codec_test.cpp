// The stand-in codec end to end: Pellmar's batch with the real tuvik, and
// tuvik's own options and failures. Every .jp2 is also decoded by OpenJPEG's
// library here, so a fault in tuvik's decoder cannot hide one in its encoder.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <QImage>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "Unit_Jpeg2000Utility.h"
#include "bitmaps.h"
#include "jp2_fixtures.h"

using namespace pellmar::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

const std::string Codec = TUVIK_CODEC;

class QuietHost : public TBatchHost {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowReport(const TBatchReport& report) override {
    reports.push_back(ReportText(report));
  }
  void ProcessMessages() override {}
  std::vector<std::string> errors;
  std::vector<std::string> reports;
};

// A started codec's end: its exit status and its error stream.
RunResult Reap(pid_t pid, const std::string& stderrPath) {
  RunResult result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const std::vector<uint8_t> text = ReadFile(stderrPath);
  result.stderrText.assign(text.begin(), text.end());
  return result;
}

// Runs the codec with its error stream in stderrPath and, when given, its
// address space limited to that many bytes.
RunResult RunCodec(const std::vector<std::string>& args, const std::string& stderrPath,
                   rlim_t addressSpace = RLIM_INFINITY) {
  std::vector<std::string> command{Codec};
  command.insert(command.end(), args.begin(), args.end());
  const pid_t pid = StartProgram(command, stderrPath, addressSpace);
  return pid < 0 ? RunResult{} : Reap(pid, stderrPath);
}

BitmapSpec RandomImage(int w, int h, int bits, uint32_t seed) {
  BitmapSpec s;
  s.width = w;
  s.height = h;
  s.bits = bits;
  auto random = std::make_shared<std::mt19937>(seed);
  auto pixels = std::make_shared<std::vector<Rgb>>();
  for (int i = 0; i < w * h; ++i) pixels->push_back({uint8_t((*random)()), uint8_t((*random)()), uint8_t((*random)())});
  s.colour = [pixels, w](int x, int y) { return (*pixels)[size_t(y) * size_t(w) + size_t(x)]; };
  s.index = [pixels, w](int x, int y) { return (*pixels)[size_t(y) * size_t(w) + size_t(x)][0]; };
  return s;
}

BitmapSpec GreyImage(int w, int h, uint32_t seed) {
  BitmapSpec s = RandomImage(w, h, 8, seed);
  s.palette = GreyRamp();
  return s;
}

BitmapSpec PaletteImage(int w, int h, uint32_t seed) {
  BitmapSpec s = RandomImage(w, h, 8, seed);
  s.palette = RandomPalette(seed + 1);
  return s;
}

bool IsGrey(const BitmapSpec& s) { return s.bits == 8 && s.palette == GreyRamp(); }

// Compares OpenJPEG's decoding with the source: one component of indices for
// a grey ramp, three of colours otherwise.
void ExpectCodedExactly(const std::string& jp2, const BitmapSpec& source) {
  const Decoded d = DecodeWithOpenJpeg(jp2);
  ASSERT_EQ(d.width, source.width);
  ASSERT_EQ(d.height, source.height);
  ASSERT_EQ(d.planes.size(), IsGrey(source) ? 1u : 3u);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const size_t at = size_t(y) * size_t(source.width) + size_t(x);
      const Rgb c = ExpectedColour(source, x, y);
      for (size_t p = 0; p < d.planes.size(); ++p)
        ASSERT_EQ(d.planes[p][at], c[p]) << "plane " << p << " at " << x << "," << y;
    }
}

// The bitmap tuvik wrote back: 8-bit grey for a grey ramp, 24-bit otherwise.
void ExpectBitmapExactly(const std::string& bmp, const BitmapSpec& source) {
  const std::vector<uint8_t> bytes = ReadFile(bmp);
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes[28], IsGrey(source) ? 8 : 24);
  QImage image;
  ASSERT_TRUE(image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "BMP"));
  ASSERT_EQ(image.width(), source.width);
  ASSERT_EQ(image.height(), source.height);
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x) {
      const Rgb c = ExpectedColour(source, x, y);
      ASSERT_EQ(image.pixel(x, y), qRgb(c[0], c[1], c[2])) << x << "," << y;
    }
}

class CodecTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string exeDir = scratch.Sub("exe");
  std::string src = scratch.Sub("src");
  std::string jp2 = scratch.Sub("jp2");
  std::string back = scratch.Sub("back");
  std::string errorLog = scratch.Path() + "/stderr.txt";
};

TEST_F(CodecTest, FolderGoesToJp2LosslesslyAndBack) {
  std::vector<std::pair<std::string, BitmapSpec>> images = {
      {"rgb", RandomImage(37, 23, 24, 1)},
      {"tiny", RandomImage(1, 1, 24, 2)},
      {"wide", RandomImage(65, 2, 24, 3)},
      {"grey", GreyImage(19, 7, 4)},
      {"palette", PaletteImage(13, 5, 5)},
      // Names that are not UTF-8 (Latin-1 here) are as legal as any other.
      {"caf\xe9", RandomImage(5, 4, 24, 8)},
      {"pal\xe9tte", PaletteImage(6, 5, 9)},
  };
  BitmapSpec topDown = GreyImage(7, 3, 6);
  topDown.topDown = true;
  images.emplace_back("greyTopDown", topDown);
  BitmapSpec rle = PaletteImage(11, 9, 7);
  rle.rle8 = true;
  images.emplace_back("paletteRle", rle);
  // Several tiles, the last ones narrower and lower than the rest.
  images.emplace_back("tiles", RandomImage(2100, 1030, 24, 10));
  images.emplace_back("paletteTiles", PaletteImage(1030, 1025, 11));
  for (const auto& [name, spec] : images) WriteFile(src + "/" + name + ".bmp", EncodeBitmap(spec));

  QuietHost host;
  TJpeg2000Utility util(host, {exeDir + "/Pellmar", pellmar::platform::LocalTime});
  util.FSrcDir = src;
  util.FDstDir = jp2;
  util.FFileName = Codec;
  util.FCancel = false;
  util.BmpToJp2();
  util.FSrcDir = jp2;
  util.FDstDir = back;
  util.Jp2ToBmp();
  EXPECT_THAT(host.errors, IsEmpty());
  EXPECT_THAT(host.reports, IsEmpty());
  EXPECT_THAT(FolderEntries(exeDir), IsEmpty());  // temporary copies gone

  for (const auto& [name, spec] : images) {
    SCOPED_TRACE(name);
    ExpectCodedExactly(jp2 + "/" + name + ".jp2", spec);
    ExpectBitmapExactly(back + "/" + name + ".bmp", spec);
  }
}

// A name as long as the file system allows converts like any other.
TEST_F(CodecTest, LongestNamesConvert) {
  const BitmapSpec rgb = RandomImage(4, 3, 24, 21);
  const std::string name = std::string(251, 'n');
  WriteFile(src + "/" + name + ".bmp", EncodeBitmap(rgb));
  const RunResult encode = RunCodec({"-i", src + "/" + name + ".bmp", "-o", jp2 + "/" + name + ".jp2"}, errorLog);
  ASSERT_EQ(encode.exitCode, 0) << encode.stderrText;
  const RunResult decode = RunCodec({"-i", jp2 + "/" + name + ".jp2", "-o", back + "/" + name + ".bmp"}, errorLog);
  ASSERT_EQ(decode.exitCode, 0) << decode.stderrText;
  ExpectCodedExactly(jp2 + "/" + name + ".jp2", rgb);
  ExpectBitmapExactly(back + "/" + name + ".bmp", rgb);
  EXPECT_THAT(FolderEntries(jp2), ElementsAre(name + ".jp2"));
}

TEST_F(CodecTest, CodingOptionsReachTheCodestream) {
  const BitmapSpec rgb = RandomImage(64, 48, 24, 11);
  const BitmapSpec grey = GreyImage(9, 9, 12);
  const BitmapSpec palette = PaletteImage(9, 9, 13);
  WriteFile(src + "/rgb.bmp", EncodeBitmap(rgb));
  WriteFile(src + "/grey.bmp", EncodeBitmap(grey));
  WriteFile(src + "/palette.bmp", EncodeBitmap(palette));

  struct Case {
    std::string input;
    std::vector<std::string> options;
    size_t planes;
    int resolutions, mct, reversible;
  };
  const std::vector<Case> cases = {
      {"rgb", {}, 3, 6, 1, 1},
      {"rgb", {"-mct", "-", "-wlev", "2"}, 3, 3, 0, 1},
      {"rgb", {"-wt", "wt97", "-ratio", "20", "-wlev", "0"}, 3, 1, 1, 0},
      {"rgb", {"-wlev", "2147483647", "-ratio", "0,5", "-dquant", "1E-5", "-linf", "-"}, 3, 6, 1, 1},
      {"grey", {"-gray", "never"}, 3, 4, 1, 1},
      {"grey", {"-gray", "auto", "-wlev", "40"}, 1, 4, 0, 1},
      {"palette", {"-gray", "force"}, 1, 4, 0, 1},
      {"palette", {"-gray", "auto"}, 3, 4, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " " + ::testing::PrintToString(c.options));
    const std::string out = jp2 + "/out.jp2";
    std::vector<std::string> args = {"-i", src + "/" + c.input + ".bmp", "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = RunCodec(args, errorLog);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Decoded d = DecodeWithOpenJpeg(out);
    EXPECT_EQ(d.planes.size(), c.planes);
    EXPECT_EQ(d.numResolutions, c.resolutions);
    EXPECT_EQ(d.mct, c.mct);
    EXPECT_EQ(d.reversible, c.reversible);
  }

  // Lossy coding keeps about the asked ratio; grey forced from a colour
  // palette carries the luma of each colour.
  ASSERT_EQ(RunCodec({"-i", src + "/rgb.bmp", "-o", jp2 + "/lossy.jp2", "-wt", "wt97", "-ratio", "20"}, errorLog)
                .exitCode,
            0);
  EXPECT_LT(std::filesystem::file_size(jp2 + "/lossy.jp2"), 64u * 48u * 3u / 10u);
  ASSERT_EQ(RunCodec({"-i", src + "/palette.bmp", "-o", jp2 + "/luma.jp2", "-gray", "force"}, errorLog).exitCode, 0);
  const Decoded luma = DecodeWithOpenJpeg(jp2 + "/luma.jp2");
  ASSERT_EQ(luma.planes.size(), 1u);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 9; ++x) {
      const Rgb c = ExpectedColour(palette, x, y);
      EXPECT_EQ(luma.planes[0][size_t(y) * 9 + size_t(x)], (299 * c[0] + 587 * c[1] + 114 * c[2] + 500) / 1000);
    }
}

// A palette of fewer than 256 colours leaves the indices past it black,
// whichever way it is coded: a short grey ramp is no exception.
TEST_F(CodecTest, IndicesPastAShortPaletteAreBlack) {
  BitmapSpec ramp = RandomImage(32, 4, 8, 14);
  ramp.palette = GreyRamp();
  BitmapSpec colour = PaletteImage(32, 4, 15);
  for (BitmapSpec* s : {&ramp, &colour}) {
    s->palette.resize(16);
    s->colorsUsed = 16;
  }
  WriteFile(src + "/ramp.bmp", EncodeBitmap(ramp));
  WriteFile(src + "/colour.bmp", EncodeBitmap(colour));

  struct Case {
    std::string input;
    const BitmapSpec* spec;
    std::string gray;
    size_t planes;
  };
  const std::vector<Case> cases = {
      {"ramp", &ramp, "auto", 1},     {"ramp", &ramp, "force", 1},     {"ramp", &ramp, "never", 3},
      {"colour", &colour, "auto", 3}, {"colour", &colour, "force", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -gray " + c.gray);
    const std::string out = jp2 + "/" + c.input + "-" + c.gray + ".jp2";
    const RunResult run = RunCodec({"-i", src + "/" + c.input + ".bmp", "-o", out, "-gray", c.gray}, errorLog);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const Decoded d = DecodeWithOpenJpeg(out);
    ASSERT_EQ(d.planes.size(), c.planes);
    int pastPalette = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) {
        const uint8_t index = c.spec->index(x, y);
        pastPalette += index >= 16;
        const Rgb rgb = index < 16 ? c.spec->palette[index] : Rgb{0, 0, 0};
        const int luma = (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000;
        for (size_t p = 0; p < c.planes; ++p)
          ASSERT_EQ(d.planes[p][size_t(y) * 32 + size_t(x)], c.planes == 1 ? luma : rgb[p])
              << "plane " << p << " at " << x << "," << y;
      }
    EXPECT_GT(pastPalette, 0);
  }
}

// Bad input or a failure: a message, a non-zero exit, and no output at all.
TEST_F(CodecTest, FailuresLeaveNoOutput) {
  WriteFile(src + "/rgb.bmp", EncodeBitmap(RandomImage(5, 5, 24, 1)));
  BitmapSpec fourBit = RandomImage(4, 4, 24, 1);
  fourBit.bits = 4;
  fourBit.palette.resize(16);
  WriteFile(src + "/four.bmp", EncodeBitmap(fourBit));
  WriteFile(src + "/text.bmp", {'h', 'e', 'l', 'l', 'o'});
  scratch.Sub("src/folder.bmp");
  ASSERT_EQ(RunCodec({"-i", src + "/rgb.bmp", "-o", src + "/good.jp2"}, errorLog).exitCode, 0);
  std::vector<uint8_t> truncated = ReadFile(src + "/good.jp2");
  truncated.resize(truncated.size() / 2);
  WriteFile(src + "/truncated.jp2", truncated);
  const std::string out = jp2 + "/out.jp2";
  const std::string outBmp = jp2 + "/out.bmp";

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-i", src + "/missing.bmp", "-o", out}, "No such file"},
      {{"-i", src + "/four.bmp", "-o", out}, "4 bits per pixel"},
      {{"-i", src + "/folder.bmp", "-o", out}, "not a regular file"},
      {{"-i", src + "/text.bmp", "-o", out}, "not a bitmap"},
      {{"-i", src + "/rgb.bmp", "-o", jp2 + "/missing/out.jp2"}, "cannot create"},
      {{"-i", src + "/rgb.bmp", "-o", jp2 + "/out.png"}, ".jp2 or .bmp"},
      {{"-i", src + "/rgb.bmp", "-o", out, "-wt", "wt99"}, "-wt"},
      {{"-i", src + "/rgb.bmp", "-o", out, "-ratio", "101"}, "-ratio"},
      {{"-i", src + "/rgb.bmp", "-o", out, "-wlev"}, "needs a value"},
      {{"-i", src + "/rgb.bmp", "-o", out, "-quality", "9"}, "unknown option"},
      {{"-o", out}, "-i"},
      {{"-i", src + "/good.jp2", "-o", outBmp, "-mct", "+"}, "coding options"},
      {{"-i", src + "/rgb.bmp", "-o", outBmp}, "not a JPEG 2000 file"},
      {{"-i", src + "/truncated.jp2", "-o", outBmp}, "cannot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult run = RunCodec(c.args, errorLog);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_THAT(run.stderrText, StartsWith("tuvik: "));
    EXPECT_THAT(run.stderrText, HasSubstr(c.message));
    EXPECT_THAT(FolderEntries(jp2), IsEmpty());
  }
}

// A bitmap that holds less than its headers say is refused in every format
// read, wherever it is cut: a message naming the file and what is missing, a
// non-zero exit, and no output.
TEST_F(CodecTest, BitmapsCutShortAreRefused) {
  // 13 x 5 pixels: 24-bit rows of 40 bytes from offset 54; 8-bit rows of 16
  // bytes from offset 1078; run-length rows of 13 runs and an end of line
  // (28 bytes) from offset 1078, the last row ending the bitmap.
  const std::vector<uint8_t> rgb = EncodeBitmap(RandomImage(13, 5, 24, 31));
  const std::vector<uint8_t> grey = EncodeBitmap(GreyImage(13, 5, 32));
  BitmapSpec rleSpec = PaletteImage(13, 5, 33);
  rleSpec.rle8 = true;
  const std::vector<uint8_t> rle = EncodeBitmap(rleSpec);
  ASSERT_EQ(rle.size(), 1078u + 5 * 28);
  auto cut = [](std::vector<uint8_t> b, size_t keep) {
    b.resize(keep);
    return b;
  };
  auto set = [](std::vector<uint8_t> b, size_t at, uint8_t value) {
    b.at(at) = value;
    return b;
  };

  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string missing;
  };
  const std::string inRow = " of 5 as stored";
  const std::vector<Case> cases = {
      {"24-bit header", cut(rgb, 30), "is cut short: its information header needs 40 bytes from offset 14, the file holds 16"},
      {"24-bit mid-row", cut(rgb, 54 + 2 * 40 + 20),
       "is cut short: its pixel data need 200 bytes from offset 54, the file holds 100; 3 of its 5 rows are missing or "
       "incomplete"},
      {"24-bit one byte short", cut(rgb, rgb.size() - 1),
       "is cut short: its pixel data need 200 bytes from offset 54, the file holds 199; 1 of its 5 rows is missing or "
       "incomplete"},
      {"8-bit file header", cut(grey, 10), "is cut short: its file header needs 14 bytes, the file holds 10"},
      {"8-bit palette", cut(grey, 54 + 500),
       "is cut short: its palette of 256 colours needs 1024 bytes from offset 54, the file holds 500"},
      {"8-bit mid-row", cut(grey, 1078 + 2 * 16 + 7),
       "is cut short: its pixel data need 80 bytes from offset 1078, the file holds 39; 3 of its 5 rows are missing"},
      {"8-bit one byte short", cut(grey, grey.size() - 1),
       "is cut short: its pixel data need 80 bytes from offset 1078, the file holds 79; 1 of its 5 rows is missing"},
      {"run-length header", cut(rle, 53), "is cut short: its information header needs 40 bytes from offset 14"},
      {"run-length palette", cut(rle, 1077), "is cut short: its palette of 256 colours needs 1024 bytes from offset 54, the file holds 1023"},
      {"run-length mid-row", cut(rle, 1078 + 2 * 28 + 10),
       "is cut short: its run-length data end before the image is complete in row 3" + inRow},
      {"run-length mid-code", cut(rle, 1078 + 2 * 28 + 11),
       "is cut short: its run-length data run past the end of the file in row 3" + inRow},
      {"run-length one byte short", cut(rle, rle.size() - 1),
       "is cut short: its run-length data run past the end of the file in row 5" + inRow},
      {"run-length bitmap ended early", set(rle, 1078 + 28 + 27, 1),
       "is cut short: its run-length data end before the image is complete in row 2" + inRow},
      {"run-length run past the row", set(rle, 1078 + 28 + 24, 2),
       "is damaged: its run-length data pass the end of the row in row 2" + inRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = src + "/" + c.name + ".bmp";
    WriteFile(input, c.bytes);
    const RunResult run = RunCodec({"-i", input, "-o", jp2 + "/out.jp2"}, errorLog);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.stderrText, StartsWith("tuvik: \"" + input + "\" " + c.missing));
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_THAT(FolderEntries(jp2), IsEmpty());
  }

  // Run-length data that end at a clean break once the image is complete
  // need no end-of-bitmap mark.
  WriteFile(src + "/unmarked.bmp", cut(rle, rle.size() - 2));
  const RunResult run = RunCodec({"-i", src + "/unmarked.bmp", "-o", jp2 + "/unmarked.jp2"}, errorLog);
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  ExpectCodedExactly(jp2 + "/unmarked.jp2", rleSpec);
}

#ifndef __SANITIZE_ADDRESS__  // the sanitizer's shadow memory needs more address space than any limit here
// A black grey image coded as one tile, as other programs code it: decoding
// it needs 4 bytes a pixel at once.
void WriteSingleTileJp2(const std::string& path, int width, int height) {
  opj_image_cmptparm_t param{};
  param.dx = param.dy = 1;
  param.w = static_cast<OPJ_UINT32>(width);
  param.h = static_cast<OPJ_UINT32>(height);
  param.prec = 8;
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(opj_image_create(1, &param, OPJ_CLRSPC_GRAY),
                                                             opj_image_destroy);
  ASSERT_TRUE(image);
  image->x1 = param.w;
  image->y1 = param.h;
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.numresolution = 1;
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(OPJ_CODEC_JP2), opj_destroy_codec);
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
      opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE), opj_stream_destroy);
  ASSERT_TRUE(stream && opj_setup_encoder(codec.get(), &parameters, image.get()) &&
              opj_start_compress(codec.get(), image.get(), stream.get()) && opj_encode(codec.get(), stream.get()) &&
              opj_end_compress(codec.get(), stream.get()));
}

// Memory that runs out (here: an address space limit of 128 MB) ends the
// codec with a clear message and no output, in both directions.
TEST_F(CodecTest, RunningOutOfMemoryLeavesNoOutput) {
  // 20000 x 20000 run-length coded indices need 400 MB: a 1 x 1 image's
  // headers declaring that size, whose data are an end of line for every
  // row (pixels skipped, so index 0) or, cut short, its one pixel alone.
  BitmapSpec huge = PaletteImage(1, 1, 41);
  huge.rle8 = true;
  std::vector<uint8_t> cutShort = EncodeBitmap(huge);
  cutShort[18] = cutShort[22] = 0x20;  // 20000 = 0x4E20
  cutShort[19] = cutShort[23] = 0x4E;
  std::vector<uint8_t> bytes(cutShort.begin(), cutShort.begin() + 1078);
  for (int row = 0; row < 20000; ++row) bytes.insert(bytes.end(), {0, 0});
  WriteFile(src + "/huge.bmp", bytes);
  WriteFile(src + "/cut.bmp", cutShort);
  // 6000 x 6000 samples in one tile need 144 MB.
  WriteSingleTileJp2(src + "/huge.jp2", 6000, 6000);

  const rlim_t limit = 128u << 20;
  const RunResult encode = RunCodec({"-i", src + "/huge.bmp", "-o", jp2 + "/huge.jp2"}, errorLog, limit);
  const RunResult decode = RunCodec({"-i", src + "/huge.jp2", "-o", jp2 + "/huge.bmp"}, errorLog, limit);
  EXPECT_EQ(encode.exitCode, 1);
  EXPECT_EQ(encode.stderrText, "tuvik: not enough memory to convert \"" + src + "/huge.bmp\"\n");
  EXPECT_EQ(decode.exitCode, 1);
  EXPECT_EQ(decode.stderrText, "tuvik: not enough memory to convert \"" + src + "/huge.jp2\"\n");
  EXPECT_THAT(FolderEntries(jp2), IsEmpty());

  // A file cut short is told as such, before the memory its size would need.
  const RunResult cut = RunCodec({"-i", src + "/cut.bmp", "-o", jp2 + "/cut.jp2"}, errorLog, limit);
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_THAT(cut.stderrText, StartsWith("tuvik: \"" + src + "/cut.bmp\" is cut short: its run-length data end before "
                                         "the image is complete in row 1 of 20000"));
  EXPECT_THAT(FolderEntries(jp2), IsEmpty());

  // Without the limit the same file decodes: the failure was memory's.
  const RunResult unlimited = RunCodec({"-i", src + "/huge.jp2", "-o", jp2 + "/huge.bmp"}, errorLog);
  EXPECT_EQ(unlimited.exitCode, 0) << unlimited.stderrText;
}
#endif

// While it lives, files the codecs started write pass no more than bytes,
// and a write past that fails (its signal ignored): a disk that fills.
class FullDisk {
 public:
  explicit FullDisk(rlim_t bytes) : FPrevious(signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &FSaved);
    rlimit limit = FSaved;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    setrlimit(RLIMIT_FSIZE, &FSaved);
    signal(SIGXFSZ, FPrevious);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

 private:
  sighandler_t FPrevious;
  rlimit FSaved{};
};

// A write that fails (here: a file size limit standing in for a full disk)
// ends the codec with an error in both directions instead of a hang.
TEST_F(CodecTest, FailedWritesEndTheCodec) {
  WriteFile(src + "/big.bmp", EncodeBitmap(RandomImage(200, 200, 24, 9)));
  ASSERT_EQ(RunCodec({"-i", src + "/big.bmp", "-o", src + "/big.jp2"}, errorLog).exitCode, 0);
  RunResult encode, decode;
  {
    const FullDisk full(20000);
    encode = RunCodec({"-i", src + "/big.bmp", "-o", jp2 + "/big.jp2"}, errorLog);
    decode = RunCodec({"-i", src + "/big.jp2", "-o", jp2 + "/big.bmp"}, errorLog);
  }
  EXPECT_NE(encode.exitCode, 0);
  EXPECT_NE(decode.exitCode, 0);
  EXPECT_THAT(encode.stderrText, HasSubstr("cannot write"));
  EXPECT_THAT(decode.stderrText, HasSubstr("cannot write"));
  EXPECT_THAT(FolderEntries(jp2), IsEmpty());

  // A codec killed while writing (here by the size limit's own signal)
  // leaves nothing behind, not even a part under another name.
  rlimit savedCore{};
  getrlimit(RLIMIT_CORE, &savedCore);
  const rlimit noCore{0, savedCore.rlim_max};
  setrlimit(RLIMIT_CORE, &noCore);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 20000;
  setrlimit(RLIMIT_FSIZE, &limit);
  const RunResult killedEncode = RunCodec({"-i", src + "/big.bmp", "-o", jp2 + "/big.jp2"}, errorLog);
  const RunResult killedDecode = RunCodec({"-i", src + "/big.jp2", "-o", jp2 + "/big.bmp"}, errorLog);
  setrlimit(RLIMIT_FSIZE, &saved);
  setrlimit(RLIMIT_CORE, &savedCore);
  EXPECT_EQ(killedEncode.exitCode, -1);  // ended by the signal
  EXPECT_EQ(killedDecode.exitCode, -1);
  EXPECT_THAT(FolderEntries(jp2), IsEmpty());
}

// What a run of tuvik wrote: its exit, its error line, and its read and
// write calls as the kernel counted them.
struct CountedRun : RunResult {
  long reads = -1, writes = -1;
};

CountedRun RunCounted(const std::string& input, const std::string& output, const std::string& stderrPath) {
  CountedRun run;
  const pid_t pid = StartProgram({Codec, "-i", input, "-o", output}, stderrPath);
  if (pid < 0) return run;
  // Ended but not yet reaped, its counts are still there to read.
  siginfo_t ended{};
  waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT);
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string key; io >> key;) {
    long value = 0;
    io >> value;
    if (key == "syscr:") run.reads = value;
    if (key == "syscw:") run.writes = value;
  }
  static_cast<RunResult&>(run) = Reap(pid, stderrPath);
  return run;
}

// Pictures whose rows, or whose tiles' row segments, are many and short
// cost their samples, not their rows: tiles as wide as the picture go out a
// tile at a time, narrow tiles a tile row at a time, every pixel where it
// belongs, whether the picture starts at the grid's origin or not. A disk
// that fills while they are written still ends the codec with the line, and
// leaves nothing.
TEST_F(CodecTest, ThinPicturesTakeAWriteATileAtMost) {
  const Component c8;
  auto tiled = [&](uint32_t width, uint32_t height, size_t comps, uint32_t tileWidth, uint32_t tileHeight,
                   uint32_t x0, uint32_t y0, uint32_t seed) {
    Image image = RandomImage(width, height, std::vector<Component>(comps, c8), seed);
    image.x0 += x0;
    image.x1 += x0;
    image.y0 += y0;
    image.y1 += y0;
    image.tile = tileWidth;
    image.tileHeight = tileHeight;
    image.resolutions = 1;
    return image;
  };
  struct Thin {
    const char* name;
    Image image;
    size_t tiles;
    bool firstTileLast = false;  // its tile part moved to the end of the codestream
  };
  const std::vector<Thin> cases = {
      {"one pixel wide, grey, in tiles as wide", tiled(1, 3000, 1, 1, 300, 0, 0, 51), 10},
      {"24-bit in tiles as wide, off the origin", tiled(13, 900, 3, 13, 100, 0, 30, 52), 10},
      {"24-bit in tiles a pixel wide", tiled(120, 40, 3, 1, 20, 0, 0, 53), 240},
      {"grey in narrow tiles, off the origin", tiled(200, 45, 1, 2, 16, 1, 5, 54), 101 * 4},
      {"24-bit in narrow tiles, a tile row's first tile last", tiled(60, 30, 3, 1, 10, 0, 0, 55), 180, true},
  };
  for (const Thin& c : cases) {
    SCOPED_TRACE(c.name);
    const bool grey = c.image.comps.size() == 1;
    const std::string input = src + "/thin.jp2";
    Bytes codestream = Codestream(c.image);
    if (c.firstTileLast) {
      const TilePart first = TileParts(codestream, codestream.size()).front();
      const Bytes part(codestream.begin() + ptrdiff_t(first.start),
                       codestream.begin() + ptrdiff_t(first.start + first.length));
      codestream.erase(codestream.begin() + ptrdiff_t(first.start),
                       codestream.begin() + ptrdiff_t(first.start + first.length));
      codestream.insert(codestream.end() - 2, part.begin(), part.end());  // before the end marker
    }
    WriteFile(input, Jp2(c.image, Enumerated(grey ? 17 : 16), codestream));
    const std::string bmp = back + "/thin.bmp";
    const CountedRun run = RunCounted(input, bmp, errorLog);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // One for each tile at most, and the header.
    EXPECT_GT(run.writes, 0);
    EXPECT_LE(size_t(run.writes), c.tiles + 1);
    const Image& image = c.image;
    EXPECT_EQ(ReadFile(bmp).at(28), grey ? 8 : 24);
    ExpectPixels(bmp, int(image.x1 - image.x0), int(image.y1 - image.y0), [&](uint32_t x, uint32_t y) {
      return grey ? Grey(double(image.At(0, x, y)))
                  : Colour{double(image.At(0, x, y)), double(image.At(1, x, y)), double(image.At(2, x, y))};
    });
    std::filesystem::remove(bmp);

    // Smaller than every bitmap here.
    const FullDisk full(4096);
    const RunResult failed = RunCodec({"-i", input, "-o", bmp}, errorLog);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.stderrText, "tuvik: cannot write \"" + bmp + "\": " + std::strerror(EFBIG) + "\n");
    EXPECT_THAT(FolderEntries(back), IsEmpty());
  }
}

// Bitmaps whose rows are many and short cost their samples, not their rows,
// when read too: rows that hold little beside a tile's pixels are read many
// at once, bottom-up or top-down, in tiles as wide as the bitmap or not, and
// every pixel comes back where it belongs.
TEST_F(CodecTest, ThinBitmapsTakeAReadATileAtMost) {
  auto topDown = [](BitmapSpec s) {
    s.topDown = true;
    return s;
  };
  struct Thin {
    const char* name;
    BitmapSpec source;
    // Of its palette and pixels at most: 65536 pixels or a row at once,
    // within a tile of 1024 x 1024.
    long reads;
  };
  const std::vector<Thin> cases = {
      {"grey, a pixel wide", GreyImage(1, 20000, 61), 1 + 20},
      {"24-bit, a pixel wide, top-down", topDown(RandomImage(1, 20000, 24, 62)), 20},
      {"24-bit, 3 pixels wide", RandomImage(3, 9000, 24, 63), 9},
      {"palette, 70 pixels wide, top-down", topDown(PaletteImage(70, 3000, 64)), 1 + 3 * 2},
      {"24-bit in two tile columns", RandomImage(1500, 100, 24, 65), 2 * 3},
  };
  // What a bitmap of one pixel takes: the program's own loading, the
  // headers and the pixel.
  const std::string one = src + "/one.bmp", input = src + "/thin.bmp", coded = jp2 + "/thin.jp2";
  WriteFile(one, EncodeBitmap(RandomImage(1, 1, 24, 60)));
  const CountedRun least = RunCounted(one, coded, errorLog);
  ASSERT_EQ(least.exitCode, 0) << least.stderrText;
  ASSERT_GT(least.reads, 0);
  for (const Thin& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(input, EncodeBitmap(c.source));
    const CountedRun run = RunCounted(input, coded, errorLog);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_LE(run.reads, least.reads + c.reads) << "a bitmap of one pixel took " << least.reads;
    ASSERT_NO_FATAL_FAILURE(ExpectCodedExactly(coded, c.source));
    const std::string bmp = back + "/thin.bmp";
    const RunResult decoded = RunCodec({"-i", coded, "-o", bmp}, errorLog);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.stderrText;
    ASSERT_NO_FATAL_FAILURE(ExpectBitmapExactly(bmp, c.source));
  }
}

}  // namespace
