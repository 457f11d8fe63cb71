// tuvik reads a codestream's headers as OpenJPEG's decoder reads them. In
// the main header, a code the decoder does not know, or knows to have no
// parameters, starts a scan two bytes at a time to the next code it knows,
// so that what an unknown marker's length seems to cover is read: edited
// there, a file converts to the decoder's pixels where the decoder reads it
// and is refused where it does not. In a tile-part header the decoder reads
// no code it does not allow there, and tuvik refuses such a file first.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"

using namespace pellmar::test;

namespace {

// Where the main header of a codestream can be edited: after its
// start-of-codestream marker and after each of its segments, the last
// place being the first tile part's.
std::vector<size_t> MainHeaderPlaces(const Bytes& codestream) {
  std::vector<size_t> places = {2};
  for (size_t at = 2; Be(codestream, at, 2) != 0xFF90;) {
    at += 2 + Be(codestream, at + 2, 2);
    places.push_back(at);
  }
  return places;
}

Bytes Inserted(Bytes file, size_t at, const Bytes& bytes) {
  file.insert(file.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
  return file;
}

Bytes Code(uint16_t code) { return {uint8_t(code >> 8), uint8_t(code)}; }

std::string Hex(uint16_t code) {
  char text[5];
  std::snprintf(text, sizeof text, "%04X", unsigned(code));
  return text;
}

// The first segment of the main header with that marker.
Bytes MainSegment(const Bytes& codestream, uint16_t marker) {
  for (size_t at = 2; Be(codestream, at, 2) != 0xFF90; at += 2 + Be(codestream, at + 2, 2))
    if (Be(codestream, at, 2) == marker)
      return Bytes(codestream.begin() + std::ptrdiff_t(at),
                   codestream.begin() + std::ptrdiff_t(at + 2 + Be(codestream, at + 2, 2)));
  throw std::runtime_error("no such segment");
}

class CodecHeaderTest : public ::testing::Test {
 protected:
  // tuvik on the file: whether it converted; a refusal must be one line
  // with exit status 1 and no bitmap.
  bool Converts(const Bytes& file) {
    WriteFile(input, file);
    std::filesystem::remove(bmp);
    const RunResult run = RunCodec(input, bmp, errorLog);
    EXPECT_TRUE(run.ended);
    warnings = run.stderrText;
    if (run.exitCode == 0) return true;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_THAT(FolderEntries(out), ::testing::IsEmpty());
    return false;
  }

  // OpenJPEG's own decoder on the file last given to Converts.
  std::optional<Decoded> Peer() const {
    try {
      return DecodeWithOpenJpeg(input);
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }

  ScratchFolder scratch;
  std::string warnings;
  std::string out = scratch.Sub("out");
  std::string input = scratch.Path() + "/in.jp2";
  std::string bmp = out + "/out.bmp";
  std::string errorLog = scratch.Path() + "/stderr.txt";
};

// Codes the decoder does not read in a tile-part header, in the last
// tile's: refused first, at once, naming the marker and the tile, where the
// library would refuse them in words of its own or none.
TEST_F(CodecHeaderTest, CodesTheDecoderCannotReadInAPartHeaderAreRefusedByName) {
  const Component c8;
  Image image = RandomImage(13, 11, {c8, c8, c8}, 92);
  image.tile = 7;
  const Bytes coded = Codestream(image);
  const std::vector<TilePart> parts = TileParts(coded, coded.size());
  ASSERT_EQ(parts.size(), 4u);
  const TilePart last = parts.back();
  ASSERT_EQ(Be(coded, last.start + 4, 2), 3u);
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"FF30", {0xFF, 0x30}},
      {"FF3F", Segment(0xFF3F, {})},
      {"FFD9", {0xFF, 0xD9}},
      {"FF70", Segment(0xFF70, {0xAB, 0xCD})},
      {"FF55", Segment(0xFF55, {0, 0x20, 3, 0, 0, 0, 50})},  // lengths of the tile parts: main header only
      {"FF91", Segment(0xFF91, {0, 0})},                      // start of packet
  };
  for (const auto& [code, segment] : cases) {
    SCOPED_TRACE(code);
    Bytes file = Inserted(coded, last.start + 12, segment);
    SetBe(file, last.start + 6, last.length + segment.size(), 4);
    WriteFile(input, Jp2(image, Enumerated(16), file));
    EXPECT_FALSE(Peer().has_value());
    ExpectRefused(RunWatched(input, bmp, errorLog),
                  std::regex(Escaped("tuvik: cannot decode \"" + input + "\": tile 3 has the marker " + code +
                                     " in a part header, which the decoder cannot read\n")),
                  out);
  }
}

// A table of edits made at every place of the main header: codes the
// decoder does not know, or knows only elsewhere, alone, before a stray
// word, or with a length over stray bytes, over a segment of its own, over
// a code it does not know, or of an odd number of bytes. tuvik converts
// exactly where OpenJPEG's decoder reads the file, to the same pixels, and
// refuses the rest.
TEST_F(CodecHeaderTest, MainHeaderEditsConvertExactlyWhereTheDecoderReadsThem) {
  const Component c8;
  const Image image = RandomImage(13, 11, {c8, c8, c8}, 90);
  const Bytes coded = Codestream(image);
  const Bytes com = Segment(0xFF64, {0, 1, 'h', 'i'});
  const Bytes cod = MainSegment(coded, 0xFF52);
  struct Edit {
    std::string name;
    Bytes bytes;
  };
  std::vector<Edit> edits = {{"a stray word", {0x12, 0x34}}, {"FF30 twice", {0xFF, 0x30, 0xFF, 0x30}}};
  // Without parameters, an end marker, unknown, start of data; start of
  // packet (refused anywhere), packet lengths (a tile-part header's), size.
  for (const uint16_t code : {0xFF30, 0xFF3F, 0xFFD9, 0xFF4E, 0xFF70, 0xFF93, 0xFF91, 0xFF58, 0xFF51}) {
    const std::string name = Hex(code);
    edits.push_back({name + " alone", Code(code)});
    edits.push_back({name + " and a stray word", Concat({Code(code), {0x12, 0x34}})});
    edits.push_back({name + " over stray bytes", Segment(code, {0xAB, 0xCD})});
    edits.push_back({name + " over a comment", Segment(code, com)});
    edits.push_back({name + " over the coding style", Segment(code, cod)});
    edits.push_back({name + " over an unknown code", Segment(code, {0xFF, 0x70, 0x12, 0x34})});
    edits.push_back({name + " over an odd byte", Segment(code, {0xAB})});
  }
  size_t converted = 0, refused = 0;
  for (const size_t at : MainHeaderPlaces(coded)) {
    for (const Edit& e : edits) {
      SCOPED_TRACE(e.name + " at byte " + std::to_string(at));
      const bool ours = Converts(Jp2(image, Enumerated(16), Inserted(coded, at, e.bytes)));
      const std::optional<Decoded> peer = Peer();
      EXPECT_EQ(ours, peer.has_value()) << warnings;
      if (!ours || !peer) {
        ++refused;
        continue;
      }
      ++converted;
      EXPECT_EQ(warnings, "");
      ExpectPixels(bmp, int(image.x1), int(image.y1), [&](uint32_t x, uint32_t y) {
        const size_t i = size_t(y) * image.x1 + x;
        return Colour{double(peer->planes[0][i]), double(peer->planes[1][i]), double(peer->planes[2][i])};
      });
    }
  }
  EXPECT_GT(converted, 0u);
  EXPECT_GT(refused, 0u);
}

// Files the decoder reads whole, which the walk once took for damaged.
TEST_F(CodecHeaderTest, MarkersTheDecoderScansPastConvertToTheImage) {
  const Component c8;
  const Image image = RandomImage(13, 11, {c8, c8, c8}, 91);
  const Bytes coded = Codestream(image);
  const std::vector<size_t> places = MainHeaderPlaces(coded);
  const size_t afterSiz = places[1], firstPart = places.back();
  const std::vector<std::pair<std::string, Bytes>> cases = {
      {"FF30 between the start of the codestream and its size marker", Inserted(coded, 2, {0xFF, 0x30})},
      {"an end marker just before the first tile part", Inserted(coded, firstPart, {0xFF, 0xD9})},
      {"FF30 and a stray word", Inserted(coded, afterSiz, {0xFF, 0x30, 0x12, 0x34})},
      {"FF4E after the size marker", Inserted(coded, afterSiz, {0xFF, 0x4E})},
  };
  for (const auto& [name, codestream] : cases) {
    SCOPED_TRACE(name);
    if (!Converts(Jp2(image, Enumerated(16), codestream))) {
      ADD_FAILURE() << warnings;
      continue;
    }
    EXPECT_EQ(warnings, "");
    ExpectPixels(bmp, int(image.x1), int(image.y1), [&](uint32_t x, uint32_t y) {
      return Colour{double(image.At(0, x, y)), double(image.At(1, x, y)), double(image.At(2, x, y))};
    });
  }
}

}  // namespace
