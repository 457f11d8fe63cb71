// tuvik and the work a file declares. A codestream of a hundred bytes can
// declare billions of packets (a packet for each layer, resolution,
// component and precinct of each tile), which the library would walk one by
// one, or structures of gigabytes in a tile-part header that the main header
// does not foresee: such files are refused before the library sees them,
// while honest files of many layers, precincts and tiles convert exactly as
// OpenJPEG's own decoder reads them. Every run is watched (RunWatched).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openjpeg.h>
#include <sys/resource.h>

#include <QImage>
#include <array>
#include <filesystem>
#include <memory>
#include <numeric>
#include <regex>
#include <stdexcept>
#include <string>
#include <utility>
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
    EXPECT_FALSE(run.killed) << "the codec passed "
                             << (run.outOfTime ? std::to_string(WatchdogSeconds) + " s"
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
    ExpectRefused(RunWatched(input, out + "/out.bmp", errorLog, 512 * MiB), NoMemory(input));
  }
}

// ------------------------------------------------------------ honest files

uint32_t Be(const Bytes& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | b[at + size_t(i)];
  return v;
}

// A codestream of layer progression with its packets' lengths in its
// tile-part headers, each tile part's data cut after the packets of its
// first layer, as a server sends a preview: the main header still declares
// every layer. The lengths, which no longer fit, are left out and the
// parts' lengths follow. Counts the packets declared into packets.
Bytes FirstLayerOnly(const Bytes& codestream, size_t layers, size_t& packets) {
  size_t at = 2;
  while (Be(codestream, at, 2) != 0xFF90) at += 2 + Be(codestream, at + 2, 2);
  Bytes cut(codestream.begin(), codestream.begin() + std::ptrdiff_t(at));
  packets = 0;
  for (; Be(codestream, at, 2) == 0xFF90; at += Be(codestream, at + 6, 4)) {
    const size_t start = cut.size();
    cut.insert(cut.end(), codestream.begin() + std::ptrdiff_t(at), codestream.begin() + std::ptrdiff_t(at + 12));
    std::vector<size_t> lengths;
    size_t data = at + 12;
    for (; Be(codestream, data, 2) != 0xFF93; data += 2 + Be(codestream, data + 2, 2)) {
      const size_t segment = 2 + Be(codestream, data + 2, 2);
      if (Be(codestream, data, 2) != 0xFF58) {
        cut.insert(cut.end(), codestream.begin() + std::ptrdiff_t(data),
                   codestream.begin() + std::ptrdiff_t(data + segment));
        continue;
      }
      // Seven bits a byte, the high bit set on all but a length's last.
      size_t length = 0;
      for (size_t i = data + 5; i < data + segment; ++i) {
        length = length << 7 | (codestream[i] & 0x7Fu);
        if ((codestream[i] & 0x80) == 0) lengths.push_back(std::exchange(length, 0));
      }
    }
    data += 2;
    if (lengths.empty() || lengths.size() % layers != 0) throw std::runtime_error("not a packet for every layer");
    if (data + std::accumulate(lengths.begin(), lengths.end(), size_t{0}) != at + Be(codestream, at + 6, 4))
      throw std::runtime_error("packet lengths that do not fill their part");
    const size_t firstLayer =
        std::accumulate(lengths.begin(), lengths.begin() + std::ptrdiff_t(lengths.size() / layers), size_t{0});
    cut.insert(cut.end(), codestream.begin() + std::ptrdiff_t(data - 2),
               codestream.begin() + std::ptrdiff_t(data + firstLayer));
    packets += lengths.size();
    const uint32_t length = uint32_t(cut.size() - start);
    for (size_t i = 0; i < 4; ++i) cut[start + 6 + i] = uint8_t(length >> (24 - 8 * i));
  }
  cut.insert(cut.end(), codestream.begin() + std::ptrdiff_t(at), codestream.end());
  return cut;
}

// The image OpenJPEG's own decoder reads from a .jp2, 8 bits a sample:
// grey or red, green and blue.
struct Decoded {
  uint32_t width = 0, height = 0;
  std::vector<std::vector<int32_t>> planes;
};

Decoded OpenJpegDecode(const std::string& path) {
  std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec(opj_create_decompress(OPJ_CODEC_JP2), opj_destroy_codec);
  std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream(
      opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE), opj_stream_destroy);
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  opj_image_t* raw = nullptr;
  if (!stream || !opj_setup_decoder(codec.get(), &parameters) || !opj_read_header(stream.get(), codec.get(), &raw))
    throw std::runtime_error("OpenJPEG cannot read " + path);
  std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(raw, opj_image_destroy);
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    throw std::runtime_error("OpenJPEG cannot decode " + path);
  Decoded d{image->comps[0].w, image->comps[0].h, {}};
  for (uint32_t c = 0; c < image->numcomps; ++c) {
    const opj_image_comp_t& k = image->comps[c];
    if (k.prec != 8 || k.sgnd || k.w != d.width || k.h != d.height) throw std::runtime_error("not 8-bit planes");
    d.planes.emplace_back(k.data, k.data + size_t(k.w) * k.h);
  }
  return d;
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
    const Decoded expected = OpenJpegDecode(tileWise);
    ASSERT_EQ(expected.width, c.image.x1);
    for (const std::string& input : {tileWise, whole}) {
      SCOPED_TRACE(input == tileWise ? "tile by tile" : "whole");
      const std::string bmp = out + "/out.bmp";
      const CodecRun run = RunWatched(input, bmp, errorLog);
      ASSERT_EQ(run.exitCode, 0) << run.stderrText;
      EXPECT_EQ(run.stderrText, "");
      QImage picture;
      const Bytes bytes = ReadFile(bmp);
      ASSERT_TRUE(picture.loadFromData(bytes.data(), int(bytes.size()), "BMP"));
      ASSERT_EQ(picture.width(), int(expected.width));
      ASSERT_EQ(picture.height(), int(expected.height));
      for (uint32_t y = 0; y < expected.height; ++y)
        for (uint32_t x = 0; x < expected.width; ++x) {
          const size_t at = size_t(y) * expected.width + x;
          const QRgb have = picture.pixel(int(x), int(y));
          const int32_t r = expected.planes[0][at], g = expected.planes[grey ? 0 : 1][at],
                        b = expected.planes[grey ? 0 : 2][at];
          ASSERT_EQ((std::array<int, 3>{qRed(have), qGreen(have), qBlue(have)}), (std::array<int, 3>{r, g, b}))
              << x << "," << y;
        }
      std::filesystem::remove(bmp);
    }
  }
}

}  // namespace
