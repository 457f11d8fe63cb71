// tuvik's bounds on a decoding where the headers cannot show what it costs:
// the passes that packet headers give each code-block, records the decoder
// keeps of them, and the inverse wavelet's buffers. A decoding may take 16
// bytes of memory a byte of its file beyond its estimate, and twice its
// allowance of processor time and 3 seconds; a file that asks for more ends
// with the memory or the time line and leaves nothing. Every run is watched
// (RunWatched).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"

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

}  // namespace
