// tuvik and the work a file declares. A codestream of a hundred bytes can
// declare billions of packets (a packet for each layer, resolution,
// component and precinct of each tile), which the library would walk one by
// one, or structures of gigabytes in a tile-part header that the main header
// does not foresee: such files are refused before the library sees them,
// while honest files of many layers, precincts and tiles convert exactly as
// OpenJPEG's own decoder reads them. Every run is watched (RunWatched).

#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <QImage>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"

using namespace pellmar::test;
using ::testing::IsEmpty;

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;
// A refusal reads headers only, in the sanitizer build too.
constexpr long RefusalPeakBytes = 64L << 20;

// ------------------------------------------------------------ hand-built codestreams

Bytes Segment(uint16_t marker, const Bytes& body) {
  Bytes b;
  PutBe(b, marker, 2);
  PutBe(b, body.size() + 2, 2);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// A coding style: layers, wavelet levels, code-blocks of 2^(codeBlock + 2)
// square, and each resolution's precinct exponents (PPx | PPy << 4, from
// the lowest resolution up); no precincts: one for each resolution.
struct Style {
  uint16_t layers = 1;
  uint8_t levels = 5;
  uint8_t codeBlock = 4;
  std::vector<uint8_t> precincts;
};

// Precincts of 2 x 2 at every resolution; at the lowest, of one sample
// with lowest 0, the only resolution that may have them.
std::vector<uint8_t> Tiny(uint8_t levels, uint8_t lowest) {
  std::vector<uint8_t> p(levels + 1u, 0x11);
  p[0] = lowest;
  return p;
}

// The style's parameters after its style byte: levels, code-blocks, the 5/3
// filter, precincts.
Bytes Parameters(const Style& s) {
  Bytes b = {s.levels, s.codeBlock, s.codeBlock, 0, 1};
  b.insert(b.end(), s.precincts.begin(), s.precincts.end());
  return b;
}

// COD: layer progression, no colour transform.
Bytes Cod(const Style& s) {
  Bytes body = {uint8_t(s.precincts.empty() ? 0 : 1), 0};
  PutBe(body, s.layers, 2);
  body.push_back(0);
  const Bytes p = Parameters(s);
  body.insert(body.end(), p.begin(), p.end());
  return Segment(0xFF52, body);
}

// COC of component 0.
Bytes Coc(const Style& s) {
  Bytes body = {0, uint8_t(s.precincts.empty() ? 0 : 1)};
  const Bytes p = Parameters(s);
  body.insert(body.end(), p.begin(), p.end());
  return Segment(0xFF53, body);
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

// A grey 8-bit codestream of tiles of tile x tile (0: one tile), its main
// header's coding style and any segments after it, and every tile in one
// part whose header holds tileSegments, then a byte of data. The
// quantization (none) covers levels.
Bytes HandBuilt(uint32_t width, uint32_t height, uint32_t tile, const Style& main, const Bytes& mainSegments,
                const Bytes& tileSegments) {
  if (tile == 0) tile = std::max(width, height);
  Bytes b = {0xFF, 0x4F, 0xFF, 0x51, 0, 41, 0, 0};
  for (uint32_t v : {width, height, 0u, 0u, tile, tile, 0u, 0u}) PutBe(b, v, 4);
  b.insert(b.end(), {0, 1, 7, 1, 1});
  const Bytes cod = Cod(main);
  b.insert(b.end(), cod.begin(), cod.end());
  Bytes qcd = {0x40};
  qcd.insert(qcd.end(), 3 * main.levels + 1u, 10 << 3);
  const Bytes q = Segment(0xFF5C, qcd);
  b.insert(b.end(), q.begin(), q.end());
  b.insert(b.end(), mainSegments.begin(), mainSegments.end());
  const uint32_t tiles = ((width + tile - 1) / tile) * ((height + tile - 1) / tile);
  for (uint32_t t = 0; t < tiles; ++t) {
    b.insert(b.end(), {0xFF, 0x90, 0, 10});
    PutBe(b, t, 2);
    PutBe(b, 12 + tileSegments.size() + 3, 4);
    b.insert(b.end(), {0, 1});
    b.insert(b.end(), tileSegments.begin(), tileSegments.end());
    b.insert(b.end(), {0xFF, 0x93, 0});
  }
  b.insert(b.end(), {0xFF, 0xD9});
  return b;
}

std::string Escaped(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class CodecWorkTest : public ::testing::Test {
 protected:
  // A refused file: one line as expected, exit status 1, no output, and a
  // peak of memory that shows the refusal came before the library's work.
  void ExpectRefused(const CodecRun& run, const std::regex& line) {
    EXPECT_FALSE(run.killed) << "the codec passed " << (run.outOfTime ? std::to_string(WatchdogSeconds) + " s"
                                                                       : std::to_string(WatchdogBytes >> 20) + " MB");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(std::regex_match(run.stderrText, line)) << run.stderrText;
    EXPECT_LT(run.peakBytes, RefusalPeakBytes);
    EXPECT_THAT(FolderEntries(out), IsEmpty());
  }
  std::regex TooManyPackets(const std::string& input) const {
    return std::regex("tuvik: cannot decode \"" + Escaped(input) +
                      "\": its headers declare [0-9]+ packets, more than its [0-9]+ bytes can carry\n");
  }
  std::regex NoMemory(const std::string& input) const {
    return std::regex("tuvik: not enough memory to convert \"" + Escaped(input) + "\"\n");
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
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog), TooManyPackets(input));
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
  // bytes, 1000 x 21 x 16384 x 2 here, some 690 MB; the file's 2 MB of
  // comments keep its 22 million packets near 10 a byte.
  Style includes = plain;
  includes.layers = 1000;
  includes.levels = 20;
  includes.precincts = Tiny(includes.levels, 0x11);
  const std::vector<Hostile> cases = {
      // Code-blocks of 4 x 4 on a 7000 x 7000 tile: over a gigabyte.
      {"tile-part COD of 4x4 code-blocks", HandBuilt(7000, 7000, 0, plain, {}, Cod(smallBlocks))},
      {"packet iterator's table", HandBuilt(256, 255, 0, includes, Comments(2 << 20), {})},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.file.size()) + " bytes");
    const std::string input = in + "/hostile.j2k";
    WriteFile(input, c.file);
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog, 512 * MiB), NoMemory(input));
  }
}

}  // namespace
