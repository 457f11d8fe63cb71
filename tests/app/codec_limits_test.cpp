// tuvik's bounds on a decoding where the headers cannot show what it costs:
// the passes that packet headers give each code-block, records the decoder
// keeps of them, and the inverse wavelet's buffers. A decoding may take 16
// bytes of memory a byte of its file beyond its estimate, and twice its
// allowance of processor time and 3 seconds; a file that asks for more ends
// with the memory or the time line and leaves nothing. Every run is watched
// (RunWatched).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"
#include "table_profile.h"

using namespace pellmar::test;

namespace {

constexpr uint64_t MiB = uint64_t{1} << 20;

// A packet header's bits, written as the decoder reads them: after a byte
// 0xFF only seven bits go into the next.
class PacketBits {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      FByte = uint8_t(FByte << 1 | (value >> i & 1));
      if (++FBits == FRoom) Flush();
    }
  }
  // The number of passes a code-block takes, in the decoder's code (37 to
  // 164 here).
  void Passes(uint32_t n) {
    Put(0x1FF, 9);
    Put(n - 37, 7);
  }
  Bytes Done() {
    if (FBits > 0) Put(0, FRoom - FBits);
    if (!FBytes.empty() && FBytes.back() == 0xFF) FBytes.push_back(0);
    return FBytes;
  }

 private:
  void Flush() {
    FBytes.push_back(FByte);
    FRoom = FByte == 0xFF ? 7 : 8;
    FByte = 0;
    FBits = 0;
  }
  Bytes FBytes;
  uint8_t FByte = 0;
  int FBits = 0, FRoom = 8;
};

// A square picture of one resolution whose 64 x 64 code-blocks are each a
// precinct of their own, with 30 bit-planes, each given 88 passes (all 30
// planes) from a single byte: some 290 ns a sample of decoding, where the
// picture allows 50.
Bytes BitPlanes(uint32_t side) {
  Style style;
  style.levels = 0;
  style.precincts = {0x66};
  style.codeBlockStyle = 0x02;  // contexts reset on each pass: the costliest found
  PacketBits header;
  header.Put(0b111, 3);  // not empty; included; no bit-plane missing
  header.Passes(88);
  header.Put(0, 1);  // the length's bits as they start
  header.Put(1, 3 + 6);
  Bytes packet = header.Done();
  packet.push_back(0x7F);
  Bytes packets;
  for (uint32_t i = 0; i < (side / 64) * (side / 64); ++i) packets.insert(packets.end(), packet.begin(), packet.end());
  return HandBuilt(side, side, 0, style, {}, {}, {Component{}}, packets, 29);
}

// One 4 x 4 code-block with every pass terminated, given 164 passes of no
// bytes in each layer: a record of each pass kept, some 100 bytes of memory
// for each byte of the file.
Bytes EmptyPasses(uint16_t layers) {
  Style style;
  style.levels = 0;
  style.codeBlock = 0;
  style.layers = layers;
  style.codeBlockStyle = 0x04;
  Bytes packets;
  for (uint16_t l = 0; l < layers; ++l) {
    PacketBits header;
    header.Put(l == 0 ? 0b111 : 0b11, l == 0 ? 3 : 2);  // not empty; included; (first) no bit-plane missing
    header.Passes(164);
    header.Put(0, 1);
    for (int pass = 0; pass < 164; ++pass) header.Put(0, 3);
    const Bytes b = header.Done();
    packets.insert(packets.end(), b.begin(), b.end());
  }
  return HandBuilt(4, 4, 0, style, {}, {}, {Component{}}, packets);
}

// Smooth ramps of colour, as OpenJPEG's encoder codes them at 300:1 with
// the 9/7 wavelet.
Image Ramps(uint32_t side) {
  Image image;
  image.x1 = image.y1 = side;
  image.comps.assign(3, Component{});
  image.irreversible = true;
  image.layers = {300};
  image.resolutions = 6;
  for (uint32_t c = 0; c < 3; ++c) {
    std::vector<int32_t> plane(size_t(side) * side);
    for (uint32_t y = 0; y < side; ++y)
      for (uint32_t x = 0; x < side; ++x) plane[size_t(y) * side + x] = int32_t((x * (c + 1) + y * (3 - c)) * 255 / (4 * side));
    image.samples.push_back(std::move(plane));
  }
  return image;
}

// A picture of comps components whose packets are all empty, coded by hand:
// every sample mid-grey, whatever its size.
struct Blank {
  Image image;
  Bytes codestream;
};
Blank BlankPicture(uint32_t side, size_t comps) {
  Blank b;
  b.image.x1 = b.image.y1 = side;
  b.image.comps.assign(comps, Component{});
  const Style style;  // one layer, five levels: a packet for each resolution of each component
  b.codestream = HandBuilt(side, side, 0, style, {}, {}, b.image.comps, Bytes((style.levels + 1u) * comps, 0));
  return b;
}

Bytes Profile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes icc(size);
  cmsSaveProfileToMem(profile, icc.data(), &size);
  cmsCloseProfile(profile);
  return Box("colr", Concat({{2, 0, 0}, icc}));
}

// sRGB by its matrix and tone curves, or by a table of 17 points an axis
// sampled from them, as a profile of version 2 holds it.
Bytes MatrixProfile() { return Profile(cmsCreate_sRGBProfile()); }
Bytes TableProfile() {
  cmsHPROFILE p = cmsCreate_sRGBProfile(), matrix = cmsCreate_sRGBProfile();
  AddTable(p, matrix, 17);
  cmsCloseProfile(matrix);
  return Profile(p);
}

class CodecLimitsTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::string in = scratch.Sub("in");
  std::string out = scratch.Sub("out");
  std::string errorLog = scratch.Path() + "/stderr.txt";
};

TEST_F(CodecLimitsTest, DecodingEndsAtItsBoundsWhateverThePacketsDeclare) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build sets neither the time nor the data limit, and its shadow memory needs more "
                  "address space than any limit here";
#endif
  enum class Ends { MemoryAtOnce, Memory, Time };
  struct Hostile {
    std::string name;
    Bytes file;
    Ends ends;
    uint64_t addressSpace = UINT64_MAX;
  };
  const std::vector<Hostile> cases = {
      // 50 million samples of 4 bytes, and 32 bytes of the wavelet's buffer
      // for each: 2.1 GB from 97 bytes.
      {"1 x 50,000,000 in one tile", HandBuilt(1, 50000000, 0, Style{}, {}, {}), Ends::MemoryAtOnce, 1536 * MiB},
      // 19 seconds allowed, some 39 taken here: large enough that the
      // limit's seconds beside the samples' leave a machine twice as fast
      // still past it.
      {"88 passes from a byte over 11584 x 11584", BitPlanes(11584), Ends::Time},
      // 1 MB that would take 110 MB.
      {"164 empty passes in each of 16384 layers", EmptyPasses(16384), Ends::Memory},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name + ", " + std::to_string(c.file.size()) + " bytes");
    const std::string input = in + "/hostile.j2k";
    WriteFile(input, c.file);
    const CodecRun run = RunWatched(input, out + "/out.bmp", errorLog, c.addressSpace);
    if (c.ends == Ends::MemoryAtOnce) {
      ExpectRefused(run, NoMemoryLine(input), out);
      continue;
    }
    EXPECT_FALSE(run.killed) << "the codec passed the watchdog's limits";
    EXPECT_EQ(run.exitCode, 1);
    if (c.ends == Ends::Memory) {
      EXPECT_TRUE(std::regex_match(run.stderrText, NoMemoryLine(input))) << run.stderrText;
      // Within 64 bytes a byte beside a small picture's estimate.
      EXPECT_LT(run.peakBytes, RefusalPeakBytes + 64 * long(c.file.size()));
    } else {
      EXPECT_TRUE(std::regex_match(run.stderrText,
                                   std::regex("tuvik: cannot decode \"" + Escaped(input) +
                                              "\": its decoding took longer than the [0-9.e+]+ seconds its " +
                                              std::to_string(c.file.size()) + " bytes and its picture allow\n")))
          << run.stderrText;
    }
    EXPECT_THAT(FolderEntries(out), ::testing::IsEmpty());
  }
}

// The library starts the threads its variable asks for where the tiles keep
// them busy, with their stacks and buffers; honest files convert whatever
// it holds, to the same pixels.
TEST_F(CodecLimitsTest, HonestFilesConvertWhateverThreadsTheLibraryIsTold) {
  std::vector<std::pair<std::string, Bytes>> files = {{"256 x 256", Jp2(Ramps(256), Enumerated(16))}};
#ifndef __SANITIZE_ADDRESS__  // which sets no limits, and decodes many times slower
  files.push_back({"2048 x 2048", Jp2(Ramps(2048), Enumerated(16))});
#endif
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name + ", 9/7 at 300:1, " + std::to_string(file.size()) + " bytes");
    const std::string input = in + "/honest.jp2";
    WriteFile(input, file);
    const CodecRun alone = RunWatched(input, out + "/alone.bmp", errorLog, UINT64_MAX, {"OPJ_NUM_THREADS"});
    ASSERT_EQ(alone.exitCode, 0) << alone.stderrText;
    const Bytes expected = ReadFile(out + "/alone.bmp");
    for (const std::string threads : {"1", "2", "8", "64", "ALL_CPUS"}) {
      SCOPED_TRACE("OPJ_NUM_THREADS=" + threads);
      const CodecRun run = RunWatched(input, out + "/threads.bmp", errorLog, UINT64_MAX, {"OPJ_NUM_THREADS=" + threads});
      EXPECT_FALSE(run.killed) << "the codec passed the watchdog's limits";
      EXPECT_EQ(run.stderrText, "");
      if (run.exitCode != 0) {
        ADD_FAILURE() << "exit status " << run.exitCode;
        continue;
      }
      EXPECT_TRUE(ReadFile(out + "/threads.bmp") == expected) << "other pixels than without threads";
      std::filesystem::remove(out + "/threads.bmp");
    }
  }
}

// The library is told threads only where a tile's work keeps them busy:
// over small tiles or small code-blocks, handing out the jobs would cost
// several times the work shared. Where they pay, it is told what the
// variable asks for, and starts no more than that: the estimate counts
// those. The threads started are counted by a library preloaded into the
// child, its variable set for the child alone, and the pixels are those
// decoded without threads.
TEST_F(CodecLimitsTest, ThreadsStartOnlyWhereTheTilesKeepThemBusy) {
  auto coded = [](uint32_t side, uint32_t tile, int codeBlock, float ratio) {
    Image image = Ramps(side);
    image.tile = tile;
    image.codeBlock = codeBlock;
    image.resolutions = 5;
    image.layers = {ratio};
    return Jp2(image, Enumerated(16));
  };
  struct Told {
    std::string variable;
    unsigned started;
  };
  struct Shared {
    std::string name;
    Bytes file;
    std::vector<Told> runs;
  };
  const std::vector<Shared> cases = {
      {"1024 x 1024 in tiles of 64 x 64", coded(1024, 64, 64, 50), {{"8", 0}, {"ALL_CPUS", 0}, {"64", 0}}},
      {"1024 x 1024 in tiles of 256 x 256", coded(1024, 256, 64, 50), {{"8", 0}, {"16", 0}}},
      {"1024 x 1024 in code-blocks of 4 x 4", coded(1024, 0, 4, 50), {{"8", 0}, {"ALL_CPUS", 0}}},
      {"2048 x 2048 in code-blocks of 64 x 64", coded(2048, 0, 64, 50), {{"1", 0}, {"2", 2}, {"8", 8}}},
  };
  const std::string counted = scratch.Path() + "/started.txt";
  for (const Shared& c : cases) {
    SCOPED_TRACE(c.name + ", 9/7 at 50:1, " + std::to_string(c.file.size()) + " bytes");
    const std::string input = in + "/shared.jp2";
    WriteFile(input, c.file);
    const CodecRun alone = RunWatched(input, out + "/alone.bmp", errorLog, UINT64_MAX, {"OPJ_NUM_THREADS"});
    ASSERT_EQ(alone.exitCode, 0) << alone.stderrText;
    const Bytes expected = ReadFile(out + "/alone.bmp");
    for (const Told& t : c.runs) {
      SCOPED_TRACE("OPJ_NUM_THREADS=" + t.variable);
      std::filesystem::remove(counted);
      std::vector<std::string> environment = {"OPJ_NUM_THREADS=" + t.variable, "LD_PRELOAD=" TUVIK_THREAD_PROBE,
                                              "TUVIK_THREAD_PROBE_OUT=" + counted};
#ifdef __SANITIZE_ADDRESS__  // whose runtime would otherwise have to be loaded before the probe
      environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
      const CodecRun run = RunWatched(input, out + "/threads.bmp", errorLog, UINT64_MAX, environment);
      EXPECT_FALSE(run.killed) << "the codec passed the watchdog's limits";
      EXPECT_EQ(run.stderrText, "");
      if (run.exitCode != 0) {
        ADD_FAILURE() << "exit status " << run.exitCode;
        continue;
      }
      unsigned started = 0, ended = 0;
      std::ifstream probe(counted);
      for (std::string who, mode; probe >> who >> mode;) (who == "thread" ? started : ended) += 1;
      EXPECT_EQ(ended, 1u) << "the probe did not see the program end";
      EXPECT_EQ(started, t.started);
      EXPECT_TRUE(ReadFile(out + "/threads.bmp") == expected) << "other pixels than without threads";
      std::filesystem::remove(out + "/threads.bmp");
    }
  }
}

// Each colour description converts a picture of 8000 x 8000 within the
// memory and time its estimate and allowance count for it, to the colour
// it gives a small picture.
TEST_F(CodecLimitsTest, EveryColourDescriptionConvertsALargePicture) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer build sets no limits, and its shadow memory and speed pass the watchdog's";
#endif
  const Blank three = BlankPicture(8000, 3), four = BlankPicture(8000, 4), one = BlankPicture(8000, 1);
  std::vector<std::vector<uint32_t>> entries;
  for (uint32_t i = 0; i < 256; ++i) entries.push_back({i, 255 - i, i / 2});
  struct Described {
    std::string name;
    const Blank& picture;
    Bytes colours;
  };
  const std::vector<Described> cases = {
      {"CIELab", three, Enumerated(14)},
      {"CIELab with its fields", three, Enumerated(14, {100, 0, 170, 128, 200, 96, 0x00443635})},
      {"a matrix profile", three, MatrixProfile()},
      {"a table profile", three, TableProfile()},
      {"e-sRGB", three, Enumerated(20)},
      {"sYCC", three, Enumerated(18)},
      {"CMYK", four, Enumerated(12)},
      {"a palette", one, Concat({Enumerated(16), Palette(entries, {8, 8, 8})})},
  };
  for (const Described& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string small = in + "/small.jp2", large = in + "/large.jp2";
    const Blank tiny = BlankPicture(16, c.picture.image.comps.size());
    WriteFile(small, Jp2(tiny.image, c.colours, tiny.codestream));
    WriteFile(large, Jp2(c.picture.image, c.colours, c.picture.codestream));
    ASSERT_EQ(RunWatched(small, out + "/small.bmp", errorLog).exitCode, 0);
    const Bytes reference = ReadFile(out + "/small.bmp");
    const CodecRun run = RunWatched(large, out + "/large.bmp", errorLog);
    EXPECT_FALSE(run.killed) << "the codec passed the watchdog's limits";
    if (run.exitCode != 0) {
      ADD_FAILURE() << run.stderrText;
      continue;
    }
    // Every pixel the small picture's: the rows of both are whole pixels.
    const Bytes bitmap = ReadFile(out + "/large.bmp");
    const size_t pixel = 3, start = reference.size() - 16 * 16 * pixel;
    ASSERT_EQ(bitmap.size(), size_t{54} + size_t{8000} * 8000 * pixel);
    const Bytes colour(reference.begin() + long(start), reference.begin() + long(start + pixel));
    size_t wrong = 0;
    for (size_t at = 54; at < bitmap.size(); at += pixel) wrong += !std::equal(colour.begin(), colour.end(), bitmap.begin() + long(at));
    EXPECT_EQ(wrong, 0u);
    std::filesystem::remove(out + "/small.bmp");
    std::filesystem::remove(out + "/large.bmp");
  }
}

}  // namespace
