// tuvik and the memory a file declares: small files whose headers declare
// images of gigabytes are refused with the out-of-memory line before that
// memory is taken, under an address space limit and on the machine's own
// memory, while images that fit still convert. Every run is watched
// (RunWatched).

#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"

using namespace pellmar::test;
using ::testing::IsEmpty;

namespace {

constexpr rlim_t MiB = rlim_t{1} << 20;
// A refusal reads headers only, in the sanitizer build too.
constexpr long RefusalPeakBytes = 64L << 20;

// ------------------------------------------------------------ fixtures

void SetBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
uint32_t Be32At(const Bytes& b, size_t at) {
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint8_t Noise(uint32_t x, uint32_t y, uint32_t c) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE35u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return uint8_t(h >> 13);
}

struct Subsampling {
  uint32_t dx = 1, dy = 1;
};

// A codestream of 8-bit noise coded losslessly as one tile by OpenJPEG's
// library, one component for each subsampling, in square code-blocks of that
// side and, when given, square precincts of that side.
Bytes Codestream(uint32_t width, uint32_t height, const std::vector<Subsampling>& comps, const std::string& scratch,
                 int codeBlock = 64, int precinct = 0) {
  std::vector<opj_image_cmptparm_t> params(comps.size());
  for (size_t c = 0; c < comps.size(); ++c) {
    params[c] = opj_image_cmptparm_t{};
    params[c].dx = comps[c].dx;
    params[c].dy = comps[c].dy;
    params[c].w = (width + comps[c].dx - 1) / comps[c].dx;
    params[c].h = (height + comps[c].dy - 1) / comps[c].dy;
    params[c].prec = 8;
  }
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(
      opj_image_create(OPJ_UINT32(params.size()), params.data(), OPJ_CLRSPC_UNSPECIFIED), opj_image_destroy);
  if (!image) throw std::runtime_error("opj_image_create failed");
  image->x1 = width;
  image->y1 = height;
  for (size_t c = 0; c < params.size(); ++c)
    for (uint32_t y = 0; y < params[c].h; ++y)
      for (uint32_t x = 0; x < params[c].w; ++x) image->comps[c].data[size_t(y) * params[c].w + x] = Noise(x, y, c);
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.numresolution = 3;
  parameters.cblockw_init = parameters.cblockh_init = codeBlock;
  if (precinct > 0) {
    parameters.csty |= 1;
    parameters.res_spec = parameters.numresolution;
    std::fill_n(parameters.prcw_init, parameters.res_spec, precinct);
    std::fill_n(parameters.prch_init, parameters.res_spec, precinct);
  }
  const std::string path = scratch + "/coded.j2k";
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_compress(OPJ_CODEC_J2K), opj_destroy_codec);
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
      opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE), opj_stream_destroy);
  if (!stream || !opj_setup_encoder(codec.get(), &parameters, image.get()) ||
      !opj_start_compress(codec.get(), image.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
      !opj_end_compress(codec.get(), stream.get()))
    throw std::runtime_error("OpenJPEG could not code the fixture");
  stream.reset();
  return ReadFile(path);
}

std::vector<Rgb> Palette() {
  std::vector<Rgb> palette;
  for (uint32_t i = 0; i < 256; ++i) palette.push_back({Noise(i, 0, 7), Noise(i, 1, 7), Noise(i, 2, 7)});
  return palette;
}

// A .jp2 whose single component of a codestream indexes Palette(): the
// library applies a palette to the whole decoded image only.
Bytes PaletteJp2(const Bytes& codestream, uint32_t width, uint32_t height) {
  Bytes ihdr;
  PutBe(ihdr, height, 4);
  PutBe(ihdr, width, 4);
  PutBe(ihdr, 1, 2);
  ihdr.insert(ihdr.end(), {7, 7, 0, 0});
  Bytes pclr = {1, 0, 3, 7, 7, 7};  // 256 entries of three 8-bit columns
  for (const Rgb& c : Palette()) pclr.insert(pclr.end(), c.begin(), c.end());
  const Bytes cmap = {0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 1, 2};
  Bytes header = Box("ihdr", ihdr);
  for (const Bytes& box : {Box("colr", {1, 0, 0, 0, 0, 0, 16}), Box("pclr", pclr), Box("cmap", cmap)})
    header.insert(header.end(), box.begin(), box.end());
  Bytes file = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  for (const Bytes& box : {Box("ftyp", {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '}), Box("jp2h", header),
                           Box("jp2c", codestream)})
    file.insert(file.end(), box.begin(), box.end());
  return file;
}

// The single-tile file made to declare another image size, as damage would:
// its codestream's size marker, the one tile's size (else the tiles it then
// lacks refuse it first) and a .jp2's image header.
Bytes Declaring(Bytes file, uint32_t width, uint32_t height) {
  const uint8_t start[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto siz = std::search(file.begin(), file.end(), start, start + 4);
  if (siz == file.end()) throw std::runtime_error("no size marker");
  const size_t at = size_t(siz - file.begin());
  SetBe32(file, at + 8, width);
  SetBe32(file, at + 12, height);
  SetBe32(file, at + 24, width);
  SetBe32(file, at + 28, height);
  const char ihdr[4] = {'i', 'h', 'd', 'r'};
  const auto header = std::search(file.begin(), file.end(), ihdr, ihdr + 4);
  if (header != file.end()) {
    SetBe32(file, size_t(header - file.begin()) + 4, height);
    SetBe32(file, size_t(header - file.begin()) + 8, width);
  }
  return file;
}

// Every pixel of a bitmap the expected colour.
void ExpectPixels(const std::string& bmp, int width, int height, const std::function<Rgb(int x, int y)>& expected) {
  QImage picture;
  const Bytes bytes = ReadFile(bmp);
  ASSERT_TRUE(picture.loadFromData(bytes.data(), int(bytes.size()), "BMP"));
  ASSERT_EQ(picture.width(), width);
  ASSERT_EQ(picture.height(), height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const QRgb have = picture.pixel(x, y);
      const Rgb want = expected(x, y);
      ASSERT_EQ((Rgb{uint8_t(qRed(have)), uint8_t(qGreen(have)), uint8_t(qBlue(have))}), want) << x << "," << y;
    }
}

class CodecMemoryTest : public ::testing::Test {
 protected:
  // What a refused file leaves: the one line, exit status 1, no output, and
  // a peak of memory that shows the refusal came before the file's.
  void ExpectRefused(const CodecRun& run, const std::string& input) {
    EXPECT_FALSE(run.killed) << "the codec passed "
                             << (run.outOfTime ? std::to_string(WatchdogSeconds) + " s"
                                               : std::to_string(WatchdogBytes >> 20) + " MB");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stderrText, "tuvik: not enough memory to convert \"" + input + "\"\n");
    EXPECT_LT(run.peakBytes, RefusalPeakBytes);
    EXPECT_THAT(FolderEntries(out), IsEmpty());
  }

  ScratchFolder scratch;
  std::string in = scratch.Sub("in");
  std::string out = scratch.Sub("out");
  std::string errorLog = scratch.Path() + "/stderr.txt";
  // Four components, two of them subsampled, or a palette: decoded whole.
  std::vector<Subsampling> subsampled = {{1, 1}, {2, 2}, {2, 2}, {1, 1}};
};

// Declared sizes beyond any machine: 65535 x 65535 with four components
// decoded whole, with a palette, and tile by tile from one tile; a
// run-length bitmap of 2^31 - 1 x 65535 indices.
struct Huge {
  std::string name;
  Bytes file;
};

std::vector<Huge> BeyondAnyMachine(const std::vector<Subsampling>& subsampled, const std::string& scratch) {
  const Bytes indices = Codestream(600, 400, {{1, 1}}, scratch);
  return {{"whole.j2k", Declaring(Codestream(600, 400, subsampled, scratch), 65535, 65535)},
          {"palette.jp2", Declaring(PaletteJp2(indices, 600, 400), 65535, 65535)},
          {"tiles.j2k", Declaring(Codestream(64, 48, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, scratch), 65535, 65535)},
          {"rle.bmp", BlankRle8(INT32_MAX, 65535)}};
}

std::string OutputFor(const std::string& input, const std::string& folder) {
  return folder + (input.size() > 4 && input.substr(input.size() - 4) == ".bmp" ? "/out.jp2" : "/out.bmp");
}

// Under an address space limit: files over it but within the machine and
// beyond any machine are refused before their memory is taken, on both
// decoding paths and for run-length indices; images that fit convert.
TEST_F(CodecMemoryTest, UnderALimitWhatFitsConvertsAndTheRestIsRefusedUpFront) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
#endif
  const Bytes indices = Codestream(600, 400, {{1, 1}}, scratch.Path());
  struct Over {
    std::string name;
    Bytes file;
    rlim_t limit;
    off_t length = 0;  // of the file, when longer than its bytes: a hole after them
  };
  // A whole 24-bit bitmap 60,000,000 pixels wide and one high, a hole but for
  // its headers.
  const Bytes wide = [] {
    BitmapSpec one;
    one.colour = [](int, int) { return Rgb{}; };
    Bytes b = EncodeBitmap(one);
    b.resize(54);
    for (int i = 0; i < 4; ++i) b[18 + size_t(i)] = uint8_t(60000000u >> (8 * i));
    return b;
  }();
  std::vector<Over> over = {
      // 12000 x 9000 decoded whole needs 1.5 GB, with the palette 1.7 GB.
      {"whole.j2k", Declaring(Codestream(600, 400, subsampled, scratch.Path()), 12000, 9000), 512 * MiB},
      {"palette.jp2", Declaring(PaletteJp2(indices, 600, 400), 12000, 9000), 512 * MiB},
      // One tile of 8000 x 8000 in three components needs 1 GB.
      {"tiles.j2k", Declaring(Codestream(64, 48, {{1, 1}, {1, 1}, {1, 1}}, scratch.Path()), 8000, 8000),
       512 * MiB},
      // One tile of 6000 x 6000 in code-blocks of 4 x 4: the library's
      // structures for them come to 1 GB, seven times its samples.
      {"blocks.j2k", Declaring(Codestream(64, 48, {{1, 1}}, scratch.Path(), 4), 6000, 6000), 512 * MiB},
      // Room for 24000 x 24000 indices, not for coding them as well.
      {"rle.bmp", BlankRle8(24000, 24000), rlim_t{24000} * 24000 + 24 * MiB},
      // The codec's set-up of its 58,594 tiles needs some 600 MB.
      {"wide.bmp", wide, 400 * MiB, 54 + 180000000},
  };
  for (Huge& huge : BeyondAnyMachine(subsampled, scratch.Path()))
    over.push_back({"huge-" + huge.name, std::move(huge.file), 512 * MiB});
  for (const Over& c : over) {
    SCOPED_TRACE(c.name);
    const std::string input = in + "/" + c.name;
    WriteFile(input, c.file);
    if (c.length > 0) {
      ASSERT_EQ(truncate(input.c_str(), c.length), 0);
    }
    ExpectRefused(RunWatched(input, OutputFor(input, out), errorLog, c.limit), input);
  }

  // Images that fit convert exactly under a limit that covers them: decoded
  // whole through a palette, tile by tile from tuvik's own .jp2, and coded
  // from run-length indices.
  const std::vector<Rgb> palette = Palette();
  auto index = [](int x, int y) { return Noise(uint32_t(x), uint32_t(y), 0); };
  WriteFile(in + "/fits-palette.jp2", PaletteJp2(Codestream(2000, 1500, {{1, 1}}, scratch.Path()), 2000, 1500));
  const BitmapSpec rgb = [] {
    BitmapSpec s;
    s.width = 2500;
    s.height = 2000;
    s.colour = [](int x, int y) { return Rgb{Noise(uint32_t(x), uint32_t(y), 1), uint8_t(x), uint8_t(y)}; };
    return s;
  }();
  WriteFile(in + "/fits-rgb.bmp", EncodeBitmap(rgb));
  ASSERT_EQ(RunWatched(in + "/fits-rgb.bmp", in + "/fits-tiles.jp2", errorLog).exitCode, 0);
  BitmapSpec rle;
  rle.width = 3000;
  rle.height = 2000;
  rle.bits = 8;
  rle.rle8 = true;
  rle.palette = palette;
  rle.index = index;
  WriteFile(in + "/fits-rle.bmp", EncodeBitmap(rle));

  struct Fits {
    std::string input;
    rlim_t limit;
    int width, height;
    std::function<Rgb(int x, int y)> expected;
  };
  const std::vector<Fits> fits = {
      {"fits-palette.jp2", 160 * MiB, 2000, 1500, [&](int x, int y) { return palette[index(x, y)]; }},
      {"fits-tiles.jp2", 64 * MiB, rgb.width, rgb.height, rgb.colour},
      {"fits-rle.bmp", 96 * MiB, rle.width, rle.height, [&](int x, int y) { return palette[index(x, y)]; }},
  };
  for (const Fits& c : fits) {
    SCOPED_TRACE(c.input);
    const std::string input = in + "/" + c.input, output = OutputFor(input, out);
    const CodecRun run = RunWatched(input, output, errorLog, c.limit);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    std::string bmp = output;
    if (output.substr(output.size() - 4) == ".jp2") {  // back through tuvik for its pixels
      bmp = out + "/back.bmp";
      ASSERT_EQ(RunWatched(output, bmp, errorLog).exitCode, 0);
    }
    ExpectPixels(bmp, c.width, c.height, c.expected);
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
  }
}

// Without a limit, the machine's available memory is the rule: files beyond
// any machine are refused at once, where they would grow until the system
// ended the codec or another program.
TEST_F(CodecMemoryTest, WithoutALimitFilesBeyondTheMachineAreRefusedUpFront) {
  for (const Huge& huge : BeyondAnyMachine(subsampled, scratch.Path())) {
    SCOPED_TRACE(huge.name);
    const std::string input = in + "/" + huge.name;
    WriteFile(input, huge.file);
    ExpectRefused(RunWatched(input, OutputFor(input, out), errorLog), input);
  }
}

// The boxes of a .jp2 read as the library reads them: a codestream box whose
// length runs past the end of the file holds the codestream to the end, and
// of two image headers the first counts. A 65535 x 65535 palettized file
// with either is still refused at once. It is one tile, all there: only its
// memory is wrong with it.
TEST_F(CodecMemoryTest, WithoutALimitBoxesAreReadAsTheLibraryReadsThem) {
  const Bytes palette =
      Declaring(PaletteJp2(Codestream(600, 400, {{1, 1}}, scratch.Path()), 600, 400), 65535, 65535);
  auto boxAt = [&](const char* type) {
    const auto at = std::search(palette.begin(), palette.end(), type, type + 4);
    if (at == palette.end()) throw std::runtime_error(std::string("no box ") + type);
    return size_t(at - palette.begin()) - 4;
  };
  Bytes runsPast = palette;
  const size_t jp2c = boxAt("jp2c");
  SetBe32(runsPast, jp2c, uint32_t(palette.size() - jp2c + 1000));

  // A second image header of 1 x 1 after the first, within the header box.
  Bytes secondHeader = palette;
  const size_t jp2h = boxAt("jp2h"), ihdr = boxAt("ihdr");
  Bytes tiny;
  PutBe(tiny, 1, 4);
  PutBe(tiny, 1, 4);
  PutBe(tiny, 1, 2);
  tiny.insert(tiny.end(), {7, 7, 0, 0});
  const Bytes box = Box("ihdr", tiny);
  secondHeader.insert(secondHeader.begin() + std::ptrdiff_t(ihdr + 22), box.begin(), box.end());
  SetBe32(secondHeader, jp2h, uint32_t(Be32At(palette, jp2h) + box.size()));

  const std::vector<Huge> dodges = {{"codestream box past the end", runsPast},
                                    {"a second image header of 1 x 1", secondHeader}};
  for (const Huge& d : dodges) {
    SCOPED_TRACE(d.name);
    const std::string input = in + "/dodge.jp2";
    WriteFile(input, d.file);
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog), input);
  }
}

// A codestream of 4 x 4 code-blocks whose packets are all empty: the library
// sets up every code-block of a tile before reading its packets, some 25
// bytes a sample. The main header gives blocks of 64 x 64 and each tile its
// own of 4 x 4 in its part's header.
Bytes EmptyPackets(uint32_t width, uint32_t height, uint32_t tile, const std::vector<Subsampling>& comps) {
  Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
  PutBe(b, 38 + 3 * comps.size(), 2);
  PutBe(b, 0, 2);
  for (uint32_t v : {width, height, 0u, 0u, tile, tile, 0u, 0u}) PutBe(b, v, 4);
  PutBe(b, comps.size(), 2);
  for (const Subsampling& k : comps) b.insert(b.end(), {7, uint8_t(k.dx), uint8_t(k.dy)});
  // One layer, no wavelet levels, code-blocks of 64 x 64 (exponents 4) or
  // 4 x 4 (0), the 5/3 filter; no quantization.
  auto cod = [](uint8_t exponent) -> Bytes { return {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 0, exponent, exponent, 0, 1}; };
  const Bytes wide = cod(4), small = cod(0);
  b.insert(b.end(), wide.begin(), wide.end());
  b.insert(b.end(), {0xFF, 0x5C, 0, 4, 0x40, 9 << 3});
  const uint32_t tiles = ((width + tile - 1) / tile) * ((height + tile - 1) / tile);
  for (uint32_t t = 0; t < tiles; ++t) {
    b.insert(b.end(), {0xFF, 0x90, 0, 10});
    PutBe(b, t, 2);
    PutBe(b, 14 + small.size() + comps.size(), 4);
    b.insert(b.end(), {0, 1});
    b.insert(b.end(), small.begin(), small.end());
    b.insert(b.end(), {0xFF, 0x93});
    b.insert(b.end(), comps.size(), 0);  // one empty packet a component
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

// Under any limit the file converts or is refused with the memory line: the
// figure taken from its headers covers what the library takes, tile parts'
// code-blocks included, and an allocation that fails all the same (the
// library fails some without a word) is told as memory too.
TEST_F(CodecMemoryTest, UnderAnyLimitAFileConvertsOrIsToldAsMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
#endif
  const std::string input = in + "/blocks.j2k", bmp = out + "/blocks.bmp";
  WriteFile(input, EmptyPackets(2000, 4000, 2000, subsampled));
  int converted = 0, refused = 0;
  for (rlim_t limit = 200 * MiB; limit <= 700 * MiB; limit += 50 * MiB) {
    SCOPED_TRACE(std::to_string(limit / MiB) + " MiB");
    const CodecRun run = RunWatched(input, bmp, errorLog, limit);
    ASSERT_FALSE(run.killed);
    if (run.exitCode == 0) {
      ++converted;
      QImage picture;
      const Bytes bytes = ReadFile(bmp);
      ASSERT_TRUE(picture.loadFromData(bytes.data(), int(bytes.size()), "BMP"));
      EXPECT_EQ(picture.size(), QSize(2000, 4000));
      std::filesystem::remove(bmp);
    } else {
      ++refused;
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.stderrText, "tuvik: not enough memory to convert \"" + input + "\"\n");
      EXPECT_THAT(FolderEntries(out), IsEmpty());
    }
  }
  EXPECT_GT(converted, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
