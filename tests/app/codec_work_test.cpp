// tuvik and the work a file declares. A codestream of a hundred bytes can
// declare billions of packets (a packet for each layer, resolution,
// component and precinct of each tile), which the library would walk one by
// one, or structures of gigabytes in a tile-part header that the main header
// does not foresee: such files are refused before the library sees them,
// while honest files of many layers, precincts and tiles convert exactly as
// OpenJPEG's own decoder reads them. Every run is watched (RunWatched).

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"

using namespace pellmar::test;

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// ------------------------------------------------------------ hand-built codestreams

// Precincts of 2 x 2 at every resolution; at the lowest, of one sample
// with lowest 0, the only resolution that may have them.
std::vector<uint8_t> Tiny(uint8_t levels, uint8_t lowest) {
  std::vector<uint8_t> p(levels + 1u, 0x11);
  p[0] = lowest;
  return p;
}

// Comments of about that many bytes in all.
Bytes Comments(size_t bytes) {
  Bytes all;
  while (all.size() < bytes) {
    Bytes body = {0, 1};  // Latin text
    body.resize(std::min<size_t>(65533, bytes - all.size() + 2), 'x');
    const Bytes com = Segment(0xFF64, body);
    all.insert(all.end(), com.begin(), com.end());
  }
  return all;
}

class CodecWorkTest : public ::testing::Test {
 protected:
  std::regex TooMuchWork(const std::string& input) const {
    return std::regex("tuvik: cannot decode \"" + Escaped(input) +
                      "\": its headers declare about [0-9.e+]+ seconds of decoding, more than the [0-9.e+]+ its [0-9]+ "
                      "bytes and its picture allow\n");
  }

  ScratchFolder scratch;
  std::string in = scratch.Sub("in");
  std::string out = scratch.Sub("out");
  std::string errorLog = scratch.Path() + "/stderr.txt";
};

struct Hostile {
  std::string name;
  Bytes file;
};

// Packets beyond any file's bytes, most declared where only a tile-part
// header says so: refused, without a limit, at once and in little memory.
TEST_F(CodecWorkTest, PacketsBeyondWhatTheBytesCanCarryAreRefusedUpFront) {
  const Style plain;  // 64 x 64 code-blocks, no precincts
  Style tinyPrecincts = plain;
  tinyPrecincts.precincts = Tiny(plain.levels, 0x00);
  Style layers = plain;
  layers.layers = 65535;
  layers.precincts = Tiny(plain.levels, 0x11);
  Style oneLevel = plain;
  oneLevel.levels = 0;
  Style oneLevelLayers = oneLevel;
  oneLevelLayers.layers = 65535;
  const std::vector<Hostile> cases = {
      // Some 16 million precincts of a 7000 x 7000 tile in 117 bytes.
      {"tile-part COD of 2x2 precincts", HandBuilt(7000, 7000, 0, plain, {}, Cod(tinyPrecincts))},
      {"tile-part COC of 2x2 precincts", HandBuilt(7000, 7000, 0, plain, {}, Coc(tinyPrecincts))},
      // 65535 layers of 21,846 precincts.
      {"main COD of 65535 layers", HandBuilt(256, 255, 0, layers, {}, {})},
      {"tile-part COD of 65535 layers", HandBuilt(256, 255, 0, plain, {}, Cod(layers))},
      // 65535 tiles of a sample each, 65535 layers each: 4.3e9 packets in
      // 1.9 MB.
      {"65535 tiles of 65535 layers", HandBuilt(255, 257, 1, oneLevel, {}, Cod(oneLevelLayers))},
      // 49 tiles of 2000 x 2000 of 2x2 precincts: 65 million packets in 2 KB.
      {"49 tiles of 2x2 precincts", HandBuilt(14000, 14000, 2000, plain, {}, Cod(tinyPrecincts))},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.file.size()) + " bytes");
    const std::string input = in + "/hostile.j2k";
    WriteFile(input, c.file);
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog), TooMuchWork(input), out);
  }
}

// A progression change's body: resolutions [rs, re), components [cs, ce) of
// fewer than 257, layers up to le, in that order.
Bytes Change(uint8_t rs, uint8_t cs, uint16_t le, uint8_t re, uint8_t ce, uint8_t order) {
  Bytes b = {rs, cs};
  PutBe(b, le, 2);
  b.insert(b.end(), {re, ce, order});
  return b;
}

// Files of a few hundred bytes that keep the decoder busy for tens of
// seconds within the packets their bytes carry: non-empty packets of one
// byte (the inclusion tree's root raised past the layer), each visiting
// every code-block of its precinct, and changes of one packet each in a
// position-major order, each walking every position of the tile at the
// finest precinct of any component. Refused at once.
TEST_F(CodecWorkTest, WorkBeyondWhatTheBytesAndThePictureTakeIsRefused) {
  Style visits;  // one resolution of 4 x 4 code-blocks, one precinct
  visits.levels = 0;
  visits.codeBlock = 0;
  visits.layers = 1000;
  Style visitsTiled = visits;
  visitsTiled.layers = 999;
  // Two components, the second in 1 x 1 precincts, the changes over the
  // first's one packet.
  auto positions = [](uint8_t order, size_t changes) {
    Style main;
    main.levels = 0;
    main.order = order;
    Bytes poc;
    for (size_t i = 0; i < changes; ++i) {
      const Bytes change = Change(0, 0, 1, 1, 1, order);
      poc.insert(poc.end(), change.begin(), change.end());
    }
    return std::pair(main, Concat({Segment(0xFF53, {1, 1, 0, 4, 4, 0, 1, 0x00}), Segment(0xFF5F, poc)}));
  };
  const auto [rpcl, rpclChanges] = positions(2, 31);
  const auto [pcrl, pcrlChanges] = positions(3, 31);
  const std::vector<Component> two(2);
  const std::vector<Hostile> cases = {
      // 262,144 code-blocks visited in each of 1000 layers.
      {"1000 one-byte packets over 4x4 code-blocks",
       HandBuilt(2048, 2048, 0, visits, {}, {}, {Component{}}, Bytes(1000, 0x80))},
      {"2x2 tiles of 999 one-byte packets over 4x4 code-blocks",
       HandBuilt(4096, 4096, 2048, visitsTiled, {}, {}, {Component{}}, Bytes(999, 0x80))},
      // 31 walks of 2048 x 2048 positions in each of 9 tiles, beside 4
      // million precincts a tile.
      {"3x3 tiles of 31 RPCL changes over 1x1 precincts", HandBuilt(6144, 6144, 2048, rpcl, rpclChanges, {}, two)},
      // The same segments within the length of a marker the decoder does not
      // know, which it reads through.
      {"3x3 tiles of 31 RPCL changes inside an unknown marker",
       HandBuilt(6144, 6144, 2048, rpcl, Segment(0xFF70, rpclChanges), {}, two)},
      {"31 PCRL changes over 1x1 precincts", HandBuilt(2048, 2048, 0, pcrl, pcrlChanges, {}, two)},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.file.size()) + " bytes");
    const std::string input = in + "/hostile.j2k";
    WriteFile(input, c.file);
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog), TooMuchWork(input), out);
  }
}

// Tile-part headers that give each of hundreds of tiles its own coding
// over thousands of components: working out the estimate takes no more than
// the file's bytes, whatever memory the machine has, so such a file ends in
// well under its processor-time limit here, with the work line where the
// estimate refuses it and with the headers' own line where its groups of
// components are too many to work out within what its bytes allow.
TEST_F(CodecWorkTest, TheEstimateOfManyTilesAndComponentsTakesTimeByTheFilesBytes) {
  const Style plain;
  Style levels = plain;
  levels.levels = 32;
  const std::vector<Component> alike(16384);
  std::vector<Component> subsampled(16384);
  for (uint32_t c = 0; c < subsampled.size(); ++c) subsampled[c] = {1 + c % 128, 1 + c / 128};
  struct Case {
    std::string name;
    Bytes file;
    bool headerTime;  // refused by the time its headers take to read
  };
  const std::vector<Case> cases = {
      // 800 tiles of 4 x 4 by 16384 components, each tile part with a COD of
      // 32 levels: 72 KB.
      {"16384 components alike", HandBuilt(160, 80, 4, plain, {}, Cod(levels), alike), false},
      {"16384 components each subsampled otherwise", HandBuilt(10240, 5120, 256, plain, {}, Cod(levels), subsampled),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.file.size()) + " bytes");
#ifdef __SANITIZE_ADDRESS__
    if (c.headerTime) continue;  // the sanitizer build arms no time limit
#endif
    const std::string input = in + "/hostile.j2k";
    WriteFile(input, c.file);
    const std::regex line =
        c.headerTime ? std::regex("tuvik: cannot decode \"" + Escaped(input) +
                                  "\": reading its headers took longer than the [0-9.e+]+ seconds its " +
                                  std::to_string(c.file.size()) + " bytes allow\n")
                     : TooMuchWork(input);
    // The time limit for headers of this size comes at 1.15 s.
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog, UINT64_MAX, {}, 2), line, out);
  }
}

// Structures the library would build for a tile beyond an address space
// limit, declared within the packet bound: refused as memory before the
// library takes it.
TEST_F(CodecWorkTest, StructuresOfTileHeadersAndPacketsAreCountedAsMemory) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit here";
#endif
  const Style plain;
  Style smallBlocks = plain;
  smallBlocks.codeBlock = 0;  // 4 x 4
  // The packet iterator's table of what each packet included: (layers + 1)
  // x resolutions x components x the most precincts of any resolution x 2
  // bytes, 301 x 21 x 65536 x 2 here, some 830 MB, beside 170 MB for the
  // tile's 2 x 2 precincts and their code-blocks, which the library builds
  // first; 3 MB of comments keep the file's 26 million packets near 8 a
  // byte.
  Style includes = plain;
  includes.layers = 300;
  includes.levels = 20;
  includes.precincts = Tiny(includes.levels, 0x11);
  const std::vector<Hostile> cases = {
      // Code-blocks of 4 x 4 on a 7000 x 7000 tile: over a gigabyte.
      {"tile-part COD of 4x4 code-blocks", HandBuilt(7000, 7000, 0, plain, {}, Cod(smallBlocks))},
      {"packet iterator's table", HandBuilt(512, 510, 0, includes, Comments(3 << 20), {})},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.file.size()) + " bytes");
    const std::string input = in + "/hostile.j2k";
    WriteFile(input, c.file);
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog, 512 * MiB), NoMemoryLine(input), out);
  }
}

// ------------------------------------------------------------ honest files

// A codestream of layer progression with its packets' lengths in its
// tile-part headers, each tile part's data cut after the packets of its
// first layer, as a server sends a preview: the main header still declares
// every layer. The lengths, which no longer fit, are left out and the
// parts' lengths follow. Counts the packets declared into packets.
Bytes FirstLayerOnly(const Bytes& codestream, size_t layers, size_t& packets) {
  const std::vector<TilePart> parts = TileParts(codestream, codestream.size());
  Bytes cut(codestream.begin(), codestream.begin() + std::ptrdiff_t(parts.front().start));
  packets = 0;
  for (const TilePart& part : parts) {
    const size_t start = cut.size(), data = DataStart(codestream, part);
    cut.insert(cut.end(), codestream.begin() + std::ptrdiff_t(part.start),
               codestream.begin() + std::ptrdiff_t(part.start + 12));
    std::vector<size_t> lengths;
    for (size_t at = part.start + 12; at < data - 2; at += 2 + Be(codestream, at + 2, 2)) {
      const size_t segment = 2 + Be(codestream, at + 2, 2);
      if (Be(codestream, at, 2) != 0xFF58) {
        cut.insert(cut.end(), codestream.begin() + std::ptrdiff_t(at),
                   codestream.begin() + std::ptrdiff_t(at + segment));
        continue;
      }
      // Seven bits a byte, the high bit set on all but a length's last.
      size_t length = 0;
      for (size_t i = at + 5; i < at + segment; ++i) {
        length = length << 7 | (codestream[i] & 0x7Fu);
        if ((codestream[i] & 0x80) == 0) lengths.push_back(std::exchange(length, 0));
      }
    }
    if (lengths.empty() || lengths.size() % layers != 0) throw std::runtime_error("not a packet for every layer");
    if (data + std::accumulate(lengths.begin(), lengths.end(), size_t{0}) != part.start + part.length)
      throw std::runtime_error("packet lengths that do not fill their part");
    const size_t firstLayer =
        std::accumulate(lengths.begin(), lengths.begin() + std::ptrdiff_t(lengths.size() / layers), size_t{0});
    cut.insert(cut.end(), codestream.begin() + std::ptrdiff_t(data - 2),
               codestream.begin() + std::ptrdiff_t(data + firstLayer));
    packets += lengths.size();
    SetBe(cut, start + 6, cut.size() - start, 4);
  }
  cut.insert(cut.end(), codestream.begin() + std::ptrdiff_t(parts.back().start + parts.back().length),
             codestream.end());
  return cut;
}

// Slopes under 5 bits of noise: coded in about 5 bits a sample, and so,
// unlike pure noise, within what OpenJPEG's encoder allows a tile's packets
// of many layers.
Image Textured(uint32_t width, uint32_t height, size_t comps, uint32_t seed) {
  Image image = RandomImage(width, height, std::vector<Component>(comps), seed);
  for (size_t c = 0; c < comps; ++c)
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        int32_t& v = image.samples[c][size_t(y) * width + x];
        v = int32_t((x + 2 * y + 50 * c) % 200) + v % 32;
      }
  return image;
}

// Files of many layers, precincts, tiles and packet markers, and one whose
// later layers were dropped, convert exactly as OpenJPEG's decoder reads
// them: tile by tile, and decoded whole from a twin whose colours pass
// through a palette of greys or channel definitions.
TEST_F(CodecWorkTest, HonestFilesOfManyPacketsConvertAsTheLibraryReadsThem) {
  // Ratios falling from 200 to 8, the last layer lossless.
  std::vector<float> layers;
  for (int i = 0; i < 24; ++i) layers.push_back(200.0f / float(i + 1));
  layers.push_back(0);
  struct Honest {
    std::string name;
    Image image;
    bool firstLayerOnly = false;
  };
  std::vector<Honest> cases;
  {
    Image image = Textured(256, 192, 3, 80);
    image.resolutions = 6;
    image.layers = layers;
    image.precinct = 16;
    cases.push_back({"25 layers, 16 x 16 precincts", image});
  }
  {
    Image image = Textured(600, 400, 3, 81);
    image.resolutions = 6;
    image.tile = 128;
    image.tileParts = 'R';
    image.sop = image.eph = true;
    cases.push_back({"128 x 128 tiles in parts by resolution, packet markers", image});
  }
  {
    // As many layers as OpenJPEG's encoder writes, all but the first
    // dropped: the most packets a byte an honest file declares.
    Image image = Textured(384, 256, 1, 82);
    image.resolutions = 6;
    image.tile = 128;
    for (int i = 0; i < 99; ++i) image.layers.push_back(400.0f / float(i + 1));
    image.layers.push_back(0);
    image.precinct = 32;
    image.plt = true;
    cases.push_back({"grey, 128 x 128 tiles, the first of 100 layers", image, true});
  }

  {
    // Changes that overlap, each up to its layer, in a tile part each: the
    // decoder reads each packet once, some 20,000 in 1.7 KB.
    Image image = Textured(256, 256, 3, 83);
    image.resolutions = 6;
    for (int i = 0; i < 19; ++i) image.layers.push_back(400.0f / float(i + 1));
    image.layers.push_back(0);
    image.precinct = 16;
    image.changePerLayer = true;
    cases.push_back({"20 layers, a progression change a layer", image});
  }
  {
    // Tiles narrower, or lower, than the columns or rows the 9/7 wavelet
    // works on at once: the lanes left over hold old memory, and are thrown
    // away.
    const auto narrow = [](Image image, uint32_t tileWidth, uint32_t tileHeight, int resolutions) {
      image.irreversible = true;
      image.layers = {20};
      image.tile = tileWidth;
      image.tileHeight = tileHeight;
      image.resolutions = resolutions;
      return image;
    };
    // Tiles as wide as the grid allows their resolutions, on a picture a pixel wide.
    cases.push_back({"9/7 at 20:1, grey, tiles of 1 x 256", narrow(Textured(1, 3000, 1, 84), 64, 256, 5)});
    cases.push_back({"9/7 at 20:1, tiles of 4 x 128", narrow(Textured(12, 1000, 3, 85), 4, 128, 3)});
    cases.push_back({"9/7 at 20:1, grey, tiles of 300 x 4", narrow(Textured(300, 60, 1, 86), 300, 4, 3)});
  }

  std::vector<std::vector<uint32_t>> greys;
  for (uint32_t i = 0; i < 256; ++i) greys.push_back({i, i, i});
  for (const Honest& c : cases) {
    SCOPED_TRACE(c.name);
    const bool grey = c.image.comps.size() == 1;
    Bytes codestream;
    ASSERT_NO_THROW(codestream = Codestream(c.image));
    if (c.firstLayerOnly) {
      const size_t all = codestream.size();
      size_t packets = 0;
      ASSERT_NO_THROW(codestream = FirstLayerOnly(codestream, c.image.layers.size(), packets));
      ASSERT_LT(codestream.size(), all / 10);
      // Well past one packet a byte: a bound near it would refuse the file.
      ASSERT_GT(packets, 32 * codestream.size());
    }
    const std::string tileWise = in + "/tiles.jp2", whole = in + "/whole.jp2";
    WriteFile(tileWise, Jp2(c.image, Enumerated(grey ? 17 : 16), codestream));
    WriteFile(whole, Jp2(c.image,
                         grey ? Concat({Enumerated(16), Palette(greys, {8, 8, 8})})
                              : Concat({Enumerated(16), Definitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}})}),
                         codestream));
    Decoded expected;
    ASSERT_NO_THROW(expected = DecodeWithOpenJpeg(tileWise));
    ASSERT_EQ(expected.width, int(c.image.x1));
    for (const std::string& input : {tileWise, whole}) {
      SCOPED_TRACE(input == tileWise ? "tile by tile" : "whole");
      const std::string bmp = out + "/out.bmp";
      const CodecRun run = RunWatched(input, bmp, errorLog);
      ASSERT_EQ(run.exitCode, 0) << run.stderrText;
      EXPECT_EQ(run.stderrText, "");
      ASSERT_NO_FATAL_FAILURE(ExpectPixels(bmp, expected.width, expected.height, [&](uint32_t x, uint32_t y) {
        const size_t at = size_t(y) * size_t(expected.width) + x;
        return Colour{double(expected.planes[0][at]), double(expected.planes[grey ? 0 : 1][at]),
                      double(expected.planes[grey ? 0 : 2][at])};
      }));
      std::filesystem::remove(bmp);
    }
  }
}

}  // namespace
