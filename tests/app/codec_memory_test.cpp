// tuvik and the memory a file declares: small files whose headers declare
// images of gigabytes are refused with the out-of-memory line before that
// memory is taken, under an address space limit and on the machine's own
// memory, while images that fit still convert. Every run is watched
// (RunWatched).

#include <sys/resource.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"
#include "memory_left.h"

using namespace pellmar::test;
using ::testing::IsEmpty;

namespace {

constexpr rlim_t MiB = rlim_t{1} << 20;

// ------------------------------------------------------------ fixtures

uint8_t Noise(uint32_t x, uint32_t y, uint32_t c) {
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE35u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return uint8_t(h >> 13);
}

// 8-bit noise, one component for each given, coded losslessly as one tile
// in three resolutions and square code-blocks of that side.
Image Noisy(uint32_t width, uint32_t height, std::vector<Component> comps, int codeBlock = 64) {
  Image image = RandomImage(width, height, std::move(comps), 7);
  image.resolutions = 3;
  image.codeBlock = codeBlock;
  return image;
}

std::vector<Rgb> NoisePalette() {
  std::vector<Rgb> palette;
  for (uint32_t i = 0; i < 256; ++i) palette.push_back({Noise(i, 0, 7), Noise(i, 1, 7), Noise(i, 2, 7)});
  return palette;
}

// A .jp2 whose single component indexes NoisePalette(): the library applies
// a palette to the whole decoded image only.
Bytes PaletteJp2(const Image& indices) {
  std::vector<std::vector<uint32_t>> entries;
  for (const Rgb& c : NoisePalette()) entries.push_back({c[0], c[1], c[2]});
  return Jp2(indices, Concat({Enumerated(16), Palette(entries, {8, 8, 8})}));
}

// The single-tile file made to declare another image size, as damage would:
// its codestream's size marker, the one tile's size (else the tiles it then
// lacks refuse it first) and a .jp2's image header.
Bytes Declaring(Bytes file, uint32_t width, uint32_t height) {
  const uint8_t start[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto siz = std::search(file.begin(), file.end(), start, start + 4);
  if (siz == file.end()) throw std::runtime_error("no size marker");
  const size_t at = size_t(siz - file.begin());
  SetBe(file, at + 8, width, 4);
  SetBe(file, at + 12, height, 4);
  SetBe(file, at + 24, width, 4);
  SetBe(file, at + 28, height, 4);
  const char ihdr[4] = {'i', 'h', 'd', 'r'};
  const auto header = std::search(file.begin(), file.end(), ihdr, ihdr + 4);
  if (header != file.end()) {
    SetBe(file, size_t(header - file.begin()) + 4, height, 4);
    SetBe(file, size_t(header - file.begin()) + 8, width, 4);
  }
  return file;
}

class CodecMemoryTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string in = scratch.Sub("in");
  std::string out = scratch.Sub("out");
  std::string errorLog = scratch.Path() + "/stderr.txt";
  // Four components, two of them subsampled, or a palette: decoded whole.
  std::vector<Component> subsampled = {{1, 1}, {2, 2}, {2, 2}, {1, 1}};
};

// Declared sizes beyond any machine: 65535 x 65535 with four components
// decoded whole, with a palette, and tile by tile from one tile; a
// run-length bitmap of 2^31 - 1 x 65535 indices.
// The least of them declares some 43 GB; a machine that can give more
// could hold them, and would convert them.
constexpr uint64_t BeyondAnyMachineBytes = uint64_t{40} << 30;

struct Huge {
  std::string name;
  Bytes file;
};

std::vector<Huge> BeyondAnyMachine(const std::vector<Component>& subsampled) {
  return {{"whole.j2k", Declaring(Codestream(Noisy(600, 400, subsampled)), 65535, 65535)},
          {"palette.jp2", Declaring(PaletteJp2(Noisy(600, 400, {Component{}})), 65535, 65535)},
          {"tiles.j2k", Declaring(Codestream(Noisy(64, 48, std::vector<Component>(4))), 65535, 65535)},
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
      {"whole.j2k", Declaring(Codestream(Noisy(600, 400, subsampled)), 12000, 9000), 512 * MiB},
      {"palette.jp2", Declaring(PaletteJp2(Noisy(600, 400, {Component{}})), 12000, 9000), 512 * MiB},
      // One tile of 8000 x 8000 in three components needs 1 GB.
      {"tiles.j2k", Declaring(Codestream(Noisy(64, 48, std::vector<Component>(3))), 8000, 8000), 512 * MiB},
      // One tile of 6000 x 6000 in code-blocks of 4 x 4: the library's
      // structures for them come to 1 GB, seven times its samples.
      {"blocks.j2k", Declaring(Codestream(Noisy(64, 48, {Component{}}, 4)), 6000, 6000), 512 * MiB},
      // Room for 24000 x 24000 indices, not for coding them as well.
      {"rle.bmp", BlankRle8(24000, 24000), rlim_t{24000} * 24000 + 24 * MiB},
      // The codec's set-up of its 58,594 tiles needs some 600 MB.
      {"wide.bmp", wide, 400 * MiB, 54 + 180000000},
  };
  for (Huge& huge : BeyondAnyMachine(subsampled))
    over.push_back({"huge-" + huge.name, std::move(huge.file), 512 * MiB});
  for (const Over& c : over) {
    SCOPED_TRACE(c.name);
    const std::string input = in + "/" + c.name;
    WriteFile(input, c.file);
    if (c.length > 0) {
      ASSERT_EQ(truncate(input.c_str(), c.length), 0);
    }
    ExpectRefused(RunWatched(input, OutputFor(input, out), errorLog, c.limit), NoMemoryLine(input), out);
  }

  // Images that fit convert exactly under a limit that covers them: decoded
  // whole through a palette, tile by tile from tuvik's own .jp2, and coded
  // from run-length indices.
  const std::vector<Rgb> palette = NoisePalette();
  auto index = [](int x, int y) { return Noise(uint32_t(x), uint32_t(y), 0); };
  const Image indices = Noisy(2000, 1500, {Component{}});
  WriteFile(in + "/fits-palette.jp2", PaletteJp2(indices));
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
      {"fits-palette.jp2", 160 * MiB, 2000, 1500,
       [&](int x, int y) { return palette[size_t(indices.At(0, uint32_t(x), uint32_t(y)))]; }},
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
    ASSERT_NO_FATAL_FAILURE(ExpectPixels(bmp, c.width, c.height, [&](uint32_t x, uint32_t y) {
      const Rgb p = c.expected(int(x), int(y));
      return Colour{double(p[0]), double(p[1]), double(p[2])};
    }));
    std::filesystem::remove_all(out);
    std::filesystem::create_directory(out);
  }
}

// Without a limit, the machine's available memory is the rule: files beyond
// any machine are refused at once, where they would grow until the system
// ended the codec or another program.
TEST_F(CodecMemoryTest, WithoutALimitFilesBeyondTheMachineAreRefusedUpFront) {
  if (tuvik::MemoryLeft() > BeyondAnyMachineBytes) GTEST_SKIP() << "this machine could hold these files";
  for (const Huge& huge : BeyondAnyMachine(subsampled)) {
    SCOPED_TRACE(huge.name);
    const std::string input = in + "/" + huge.name;
    WriteFile(input, huge.file);
    ExpectRefused(RunWatched(input, OutputFor(input, out), errorLog), NoMemoryLine(input), out);
  }
}

// The boxes of a .jp2 read as the library reads them: a codestream box whose
// length runs past the end of the file holds the codestream to the end, and
// of two image headers the first counts. A 65535 x 65535 palettized file
// with either is still refused at once. It is one tile, all there: only its
// memory is wrong with it.
TEST_F(CodecMemoryTest, WithoutALimitBoxesAreReadAsTheLibraryReadsThem) {
  if (tuvik::MemoryLeft() > BeyondAnyMachineBytes) GTEST_SKIP() << "this machine could hold these files";
  const Bytes palette = Declaring(PaletteJp2(Noisy(600, 400, {Component{}})), 65535, 65535);
  auto boxAt = [&](const char* type) {
    const auto at = std::search(palette.begin(), palette.end(), type, type + 4);
    if (at == palette.end()) throw std::runtime_error(std::string("no box ") + type);
    return size_t(at - palette.begin()) - 4;
  };
  Bytes runsPast = palette;
  const size_t jp2c = boxAt("jp2c");
  SetBe(runsPast, jp2c, palette.size() - jp2c + 1000, 4);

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
  SetBe(secondHeader, jp2h, Be(palette, jp2h, 4) + box.size(), 4);

  const std::vector<Huge> dodges = {{"codestream box past the end", runsPast},
                                    {"a second image header of 1 x 1", secondHeader}};
  for (const Huge& d : dodges) {
    SCOPED_TRACE(d.name);
    const std::string input = in + "/dodge.jp2";
    WriteFile(input, d.file);
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog), NoMemoryLine(input), out);
  }
}

// A codestream of 4 x 4 code-blocks whose packets are all empty: the library
// sets up every code-block of a tile before reading its packets, some 25
// bytes a sample. The main header gives blocks of 64 x 64 and each tile its
// own of 4 x 4 in its part's header.
Bytes EmptyPackets(uint32_t width, uint32_t height, uint32_t tile, const std::vector<Component>& comps) {
  Style wide;  // 64 x 64
  wide.levels = 0;
  Style small = wide;
  small.codeBlock = 0;  // 4 x 4
  return HandBuilt(width, height, tile, wide, {}, Cod(small), comps, Bytes(comps.size(), 0), 9);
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
      EXPECT_TRUE(std::regex_match(run.stderrText, NoMemoryLine(input))) << run.stderrText;
      EXPECT_THAT(FolderEntries(out), IsEmpty());
    }
  }
  EXPECT_GT(converted, 0);
  EXPECT_GT(refused, 0);
}

// Pictures no bitmap can hold, and palettes deeper than the colours take,
// are refused before decoding with the line the conversion would end with:
// 65535 x 65535 in 24 bits in tiles of 8192, tile by tile from a codestream
// and a .jp2, and 32-bit palette entries at 4096 x 4096, decoded whole. Each
// needs little enough memory that the memory line never comes first.
TEST_F(CodecMemoryTest, PicturesNoBitmapHoldsAreRefusedBeforeDecoding) {
  const std::vector<Component> rgb(3);
  const Style style;
  auto image = [](uint32_t width, uint32_t height, const std::vector<Component>& comps) {
    Image i;
    i.x1 = width;
    i.y1 = height;
    i.comps = comps;
    return i;
  };
  const Bytes tiles8192 = HandBuilt(65535, 65535, 8192, style, {}, {}, rgb, {0});
  std::vector<std::vector<uint32_t>> entries(4, {1u << 31, 1, 2});
  const std::string tooLarge = Escaped("tuvik: the image is too large for a bitmap\n");
  struct Unwritable {
    std::string name;
    Bytes file;
    std::string line;  // as a regular expression, the input's name for IN
  };
  const std::vector<Unwritable> cases = {
      {"tiles of 8192.j2k", tiles8192, tooLarge},
      {"tiles of 8192.jp2", Jp2(image(65535, 65535, rgb), Enumerated(16), tiles8192), tooLarge},
      {"deep palette.jp2",
       Jp2(image(4096, 4096, {Component{}}), Concat({Enumerated(16), Palette(entries, {32, 8, 8})}),
           HandBuilt(4096, 4096, 0, style, {}, {}, {Component{}}, {0})),
       "tuvik: \"IN\" has unusable components\n"},
  };
  for (const Unwritable& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = in + "/" + c.name;
    WriteFile(input, c.file);
    const std::regex line(std::regex_replace(c.line, std::regex("IN"), Escaped(input)));
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog), line, out);
  }
}

}  // namespace
