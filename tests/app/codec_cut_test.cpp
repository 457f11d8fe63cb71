// tuvik on .jp2 files of several tiles cut short. Files whose colours need
// the whole image (a palette, channel definitions, colours other than sRGB or
// grey, subsampled components) are decoded whole, the others tile by tile;
// either way a file that lacks any part of any tile, or holds one only in
// part, is refused: one line, exit status 1, no bitmap.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <tuple>

#include "bitmaps.h"
#include "jp2_fixtures.h"

using namespace pellmar::test;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The same file with every tile part's count of its tile's parts (TNsot)
// left at 0, as some writers leave it: only the end marker then tells that a
// tile has no more parts.
Bytes Uncounted(Bytes file, const std::vector<TilePart>& parts) {
  for (const TilePart& p : parts) file[p.start + 11] = 0;
  return file;
}

// The file with its end marker damaged.
Bytes DamagedEnd(Bytes file) {
  file.back() = 0xD8;
  return file;
}

uint32_t TileOf(const Bytes& file, const TilePart& part) { return Be(file, part.start + 4, 2); }

// The refusal of a file some of whose tiles are missing or cut short.
std::string MissingLine(const std::string& input, size_t missing, size_t tiles) {
  return "tuvik: cannot decode \"" + input + "\": " + std::to_string(missing) + " of its " + std::to_string(tiles) +
         (missing == 1 ? " tiles is" : " tiles are") + " missing or cut short\n";
}
// The same where how many tiles is left open: any number from 1, told in
// its number.
bool IsMissingLine(const std::string& line, const std::string& input, size_t tiles) {
  const std::string of = " of its " + std::to_string(tiles) + " tiles ";
  return std::regex_match(line, std::regex("tuvik: cannot decode \"" + Escaped(input) + "\": (1" + of +
                                           "is|([2-9]|[1-9][0-9]+)" + of + "are) missing or cut short\n"));
}

const char* const Paths[2] = {"tile by tile", "whole"};

// A .jp2 made by Jp2(): where its codestream starts.
size_t CodestreamAt(const Bytes& file, const Bytes& codestream) { return file.size() - codestream.size(); }

class CodecCutTest : public ::testing::Test {
 protected:
  // Runs tuvik on the bytes; a refusal must be one line starting with what
  // is given, and leave no bitmap. Returns whether it converted.
  bool Converts(const Bytes& file, const std::string& refusal = "cannot ") {
    const std::string line = Refusal(file);
    if (line.empty()) return true;
    EXPECT_THAT(line, StartsWith("tuvik: " + refusal));
    return false;
  }

  // Runs tuvik on the bytes: empty when it converted (its error stream then
  // in warnings), else its line on the error stream, which must be its only
  // one, with exit status 1 and no bitmap left.
  std::string Refusal(const Bytes& file) {
    WriteFile(input, file);
    const RunResult run = RunCodec(input, bmp, errorLog);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.signal, 0);
    warnings = run.stderrText;
    if (run.exitCode == 0) return {};
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1) << run.stderrText;
    EXPECT_EQ(run.stderrText.back(), '\n');
    EXPECT_THAT(FolderEntries(out), IsEmpty());
    return run.stderrText.empty() ? "(no line)" : run.stderrText;
  }

  // tuvik on the twins of a codestream of the RGB image, cut to its first
  // kept bytes: tile by tile with sRGB colours, and whole with the same
  // colours through channel definitions. Their refusals, empty where they
  // converted (their warnings then in warned); with pixels, a conversion must
  // show the image exactly.
  std::array<std::string, 2> OnBothPaths(const Image& image, const Bytes& codestream, size_t kept, bool pixels) {
    const std::array<Bytes, 2> boxes = PathBoxes();
    std::array<std::string, 2> refusals;
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(Paths[i]);
      Bytes file = Jp2(image, boxes[i], codestream);
      file.resize(CodestreamAt(file, codestream) + kept);
      refusals[i] = Refusal(file);
      warned[i] = refusals[i].empty() ? warnings : "";
      if (refusals[i].empty() && pixels) {
        ExpectBitmap(bmp,
                     {"", image, boxes[i], false, int(image.x1), int(image.y1), false, 0, [&](uint32_t x, uint32_t y) {
                        return Colour{double(image.At(0, x, y)), double(image.At(1, x, y)), double(image.At(2, x, y))};
                      }});
      }
      std::filesystem::remove(bmp);
    }
    return refusals;
  }

  // The colour boxes of an RGB image decoded tile by tile, and of its twin
  // decoded whole.
  static std::array<Bytes, 2> PathBoxes() {
    return {Enumerated(16), Concat({Enumerated(16), Definitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}})})};
  }

  // What OpenJPEG's own decoder shows of a codestream of the image in a
  // .jp2, its codestream box of length 0 where asked; nothing where it
  // refuses it.
  std::optional<Decoded> Peer(const Image& image, const Bytes& codestream, const Bytes& boxes,
                              bool boxToTheEnd = false) {
    Bytes file = Jp2(image, boxes, codestream);
    if (boxToTheEnd) SetBe(file, CodestreamAt(file, codestream) - 8, 0, 4);
    const std::string peer = scratch.Path() + "/peer.jp2";
    WriteFile(peer, file);
    try {
      return DecodeWithOpenJpeg(peer);
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }

  // The samples the decoder shows otherwise than the image holds them.
  static size_t Wrong(const Decoded& d, const Image& image) {
    size_t wrong = 0;
    for (size_t k = 0; k < image.comps.size(); ++k)
      for (uint32_t y = 0; y < image.Height(k); ++y)
        for (uint32_t x = 0; x < image.Width(k); ++x)
          wrong += d.planes[k][size_t(y) * image.Width(k) + x] != image.At(k, x, y);
    return wrong;
  }

  // The warning of a file that ends without its end marker.
  std::string MayBeCut() const {
    return "tuvik: warning: \"" + input + "\": it has no end marker, so it may have been cut short\n";
  }

  ScratchFolder scratch;
  std::string warnings;
  std::array<std::string, 2> warned;
  std::string out = scratch.Sub("out");
  std::string input = scratch.Path() + "/in.jp2";
  std::string bmp = out + "/out.bmp";
  std::string errorLog = scratch.Path() + "/stderr.txt";
};

// Each colour case decoded whole, its tiles in one part or several, their
// parts counted or not: the whole file converts exactly, also with a damaged
// end marker after its last tile, then with a warning; cut at
// the start of any tile part, 2, 4 or 6 bytes into its header, or within its
// data, it is refused.
TEST_F(CodecCutTest, FilesDecodedWholeAreRefusedWhereverATilePartIsCut) {
  const Component c8, sub2x2{2, 2};
  std::vector<std::pair<Case, bool>> cases;  // the case, its parts counted
  {
    Image image = RandomImage(13, 11, {c8}, 50);
    image.tile = 5;
    image.tileParts = 'R';
    for (int32_t& v : image.samples[0]) v %= 5;
    const std::vector<std::vector<uint32_t>> entries = {
        {255, 0, 7}, {0, 200, 30}, {12, 34, 250}, {99, 99, 99}, {1, 128, 254}};
    cases.push_back({{"palette, parts by resolution", image, Concat({Enumerated(16), Palette(entries, {8, 8, 8})}),
                      false, 13, 11, false, 0,
                      [image, entries](uint32_t x, uint32_t y) {
                        const auto& e = entries[size_t(image.At(0, x, y))];
                        return Colour{double(e[0]), double(e[1]), double(e[2])};
                      }},
                     true});
  }
  {  // Blue, green, red.
    Image image = RandomImage(13, 11, {c8, c8, c8}, 51);
    image.tile = 5;
    image.tileParts = 'C';
    cases.push_back({{"channel definitions, parts by component", image,
                      Concat({Enumerated(16), Definitions({{0, 0, 3}, {1, 0, 2}, {2, 0, 1}})}), false, 13, 11, false, 0,
                      [image](uint32_t x, uint32_t y) {
                        return Colour{double(image.At(2, x, y)), double(image.At(1, x, y)), double(image.At(0, x, y))};
                      }},
                     true});
  }
  {
    Image image = RandomImage(13, 11, {c8, c8, c8}, 52);
    image.tile = 5;
    cases.push_back({{"sYCC, one part a tile, not counted", image, Enumerated(18), false, 13, 11, false, 1,
                      [image](uint32_t x, uint32_t y) {
                        return FromYcc(image.Unit(0, x, y), (image.At(1, x, y) - 128) / 255.0,
                                       (image.At(2, x, y) - 128) / 255.0);
                      }},
                     false});
  }
  {  // Colour differences at half resolution, in a codestream of its own.
    Image image = RandomImage(13, 11, {c8, sub2x2, sub2x2}, 54);
    image.tile = 6;
    image.tileParts = 'R';
    cases.push_back({{"bare codestream, 4:2:0, parts by resolution", image, {}, true, 13, 11, false, 1,
                      [image](uint32_t x, uint32_t y) {
                        return FromYcc(image.Unit(0, x, y), (image.At(1, x / 2, y / 2) - 128) / 255.0,
                                       (image.At(2, x / 2, y / 2) - 128) / 255.0);
                      }},
                     true});
  }
  {  // Every component at half resolution: the bitmap has their size.
    Image image = RandomImage(13, 11, {sub2x2, sub2x2, sub2x2}, 53);
    image.tile = 6;
    image.tileParts = 'R';
    cases.push_back({{"subsampled, parts by resolution, not counted", image, Enumerated(16), false, 7, 6, false, 0.5,
                      [image](uint32_t x, uint32_t y) {
                        return Colour{double(image.At(0, x, y)), double(image.At(1, x, y)), double(image.At(2, x, y))};
                      }},
                     false});
  }

  for (const auto& [c, counted] : cases) {
    SCOPED_TRACE(c.name);
    input = scratch.Path() + (c.bare ? "/in.j2k" : "/in.jp2");
    const Bytes coded = c.bare ? Codestream(c.image) : Jp2(c.image, c.colourBoxes);
    const std::vector<TilePart> parts = TileParts(coded, Codestream(c.image).size());
    const Bytes whole = counted ? coded : Uncounted(coded, parts);
    ASSERT_GT(parts.size(), 4u);
    ASSERT_EQ(Be(whole, whole.size() - 2, 2), 0xFFD9u);
    // A tile's later parts (TPsot above 0) where the case splits tiles.
    const bool split = std::any_of(parts.begin(), parts.end(), [&](const TilePart& p) { return whole[p.start + 10]; });
    ASSERT_EQ(split, c.image.tileParts != 0);

    ASSERT_TRUE(Converts(whole));
    ExpectBitmap(bmp, c);
    std::filesystem::remove(bmp);
    // Two stray bytes in place of the end marker are no end marker: nothing
    // tells whether parts were cut off after them.
    ASSERT_TRUE(Converts(DamagedEnd(whole)));
    EXPECT_EQ(warnings, MayBeCut());
    ExpectBitmap(bmp, c);
    std::filesystem::remove(bmp);

    const uint32_t lastTile = TileOf(whole, parts.back());
    for (const TilePart& part : parts) {
      for (const size_t into : {size_t{0}, size_t{2}, size_t{4}, size_t{6}, part.length / 2, part.length - 1}) {
        const size_t size = part.start + into;
        SCOPED_TRACE("cut to " + std::to_string(size) + " bytes, " + std::to_string(into) + " into the tile part at " +
                     std::to_string(part.start));
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        // Parts that do not count themselves, cut cleanly where every tile
        // has one: nothing tells that from a file written without its end
        // marker.
        if (!counted && into == 0 && TileOf(whole, part) == lastTile && whole[part.start + 10] != 0) {
          EXPECT_TRUE(Converts(cut));
          EXPECT_EQ(warnings, MayBeCut());
          std::filesystem::remove(bmp);
          continue;
        }
        // Cut before the first tile-part header is read, the file's header
        // cannot be; past it, the tiles cannot be decoded.
        const bool header = size < parts.front().start + 2;
        EXPECT_FALSE(Converts(cut, (header ? "cannot read \"" : "cannot decode \"") + input + "\""));
        std::filesystem::remove(bmp);
      }
    }
  }
}

// Twins with one codestream: the plain file is decoded tile by tile, the one
// with the same colours in a palette or channel definitions whole. Cut at
// every byte around the start and the end of each tile part and within its
// data, with a damaged end marker, or with more parts counted than a tile
// has, both convert or both are refused.
TEST_F(CodecCutTest, DecodedWholeOrTileByTileTheSameCutsAreRefused) {
  const Component c8;
  struct Twins {
    std::string name;
    Image image;
    Bytes tileWise, whole;  // colour boxes
    bool counted;
  };
  std::vector<std::vector<uint32_t>> greyEntries;
  for (uint32_t i = 0; i < 256; ++i) greyEntries.push_back({i, i, i});
  Image rgb = RandomImage(11, 9, {c8, c8, c8}, 60);
  rgb.tile = 4;
  rgb.tileParts = 'R';
  Image grey = RandomImage(11, 9, {c8}, 61);
  grey.tile = 4;
  const Bytes inOrder = Definitions({{0, 0, 1}, {1, 0, 2}, {2, 0, 3}});
  const std::vector<Twins> twins = {
      {"RGB, parts by resolution", rgb, Enumerated(16), Concat({Enumerated(16), inOrder}), true},
      {"RGB, parts by resolution, not counted", rgb, Enumerated(16), Concat({Enumerated(16), inOrder}), false},
      {"grey, one part a tile", grey, Enumerated(17), Concat({Enumerated(16), Palette(greyEntries, {8, 8, 8})}), true},
  };
  for (const Twins& t : twins) {
    SCOPED_TRACE(t.name);
    const size_t codestream = Codestream(t.image).size();
    Bytes tileWise = Jp2(t.image, t.tileWise), whole = Jp2(t.image, t.whole);
    const std::vector<TilePart> parts = TileParts(tileWise, codestream), wholeParts = TileParts(whole, codestream);
    if (!t.counted) {
      tileWise = Uncounted(tileWise, parts);
      whole = Uncounted(whole, wholeParts);
    }
    // Both twins cut to the same bytes of their codestream, or otherwise
    // changed alike: whether each converts.
    auto convert = [&](const std::function<Bytes(Bytes)>& change) {
      std::array<bool, 2> converts;
      for (size_t i = 0; i < 2; ++i) {
        converts[i] = Converts(change(i == 0 ? tileWise : whole));
        std::filesystem::remove(bmp);
      }
      return converts;
    };
    auto cut = [&](size_t kept) {
      return [&, kept](Bytes file) {
        file.resize(file.size() - codestream + kept);
        return file;
      };
    };
    // Every byte around each tile part's start and end, and one within its data.
    std::set<size_t> cuts;
    for (const TilePart& p : parts) {
      const size_t start = p.start - (tileWise.size() - codestream), end = start + p.length;
      for (size_t kept = start - 2; kept <= start + 14; ++kept) cuts.insert(kept);
      cuts.insert(start + p.length / 2);
      for (size_t kept = end - 2; kept <= std::min(end + 2, codestream); ++kept) cuts.insert(kept);
    }
    ASSERT_EQ(*cuts.rbegin(), codestream);
    for (const size_t kept : cuts) {
      const std::array<bool, 2> converts = convert(cut(kept));
      EXPECT_EQ(converts[1], converts[0]) << kept << " bytes of the codestream";
      if (kept == codestream) {
        EXPECT_TRUE(converts[0]) << "the whole file";
      }
    }
    const std::array<bool, 2> damagedEnd = convert(DamagedEnd);
    EXPECT_EQ(damagedEnd[1], damagedEnd[0]) << "with a damaged end marker";
    // A count of parts too high is damage, not a cut: the end marker follows.
    const size_t firstCount = parts.front().start + 11 - (tileWise.size() - codestream);
    const std::array<bool, 2> overcounted = convert([&](Bytes file) {
      file[file.size() - codestream + firstCount] = 9;
      return file;
    });
    EXPECT_EQ(overcounted[1], overcounted[0]) << "with the first tile's parts counted too high";
  }
}

Image TiledRgb(uint32_t seed) {
  const Component c8;
  Image image = RandomImage(11, 9, {c8, c8, c8}, seed);
  image.tile = 4;
  image.tileParts = 'R';
  image.resolutions = 3;
  return image;
}

// OpenJPEG 2.x counted a tile's parts (TNsot) one short when it split tiles
// by resolution, so each tile's last part numbers itself (TPsot) as many as
// the count. The library reads such files, counting one more part in every
// tile once the first tile shows it, and so they convert; their counts, one
// more, prove every tile whole, also without the end marker or with it
// damaged, which is still warned of.
TEST_F(CodecCutTest, PartsNumberedAsTheirCountAreCountedOneMore) {
  const Image image = TiledRgb(70);
  Bytes codestream = Codestream(image);
  const std::vector<TilePart> parts = TileParts(codestream, codestream.size());
  std::map<uint32_t, uint8_t> count;
  for (const TilePart& p : parts) ++count[TileOf(codestream, p)];
  ASSERT_EQ(count.size(), 9u);
  ASSERT_EQ(count[0], 3);
  std::vector<TilePart> extra;  // the last part of each tile, beyond its count
  for (const TilePart& p : parts) {
    codestream[p.start + 11] = uint8_t(count[TileOf(codestream, p)] - 1);
    if (codestream[p.start + 10] == codestream[p.start + 11]) extra.push_back(p);
  }
  ASSERT_EQ(extra.size(), count.size());

  for (const auto& [name, file] :
       std::vector<std::pair<std::string, Bytes>>{{"whole", codestream},
                                                  {"a damaged end marker", DamagedEnd(codestream)},
                                                  {"no end marker", Bytes(codestream.begin(), codestream.end() - 2)}}) {
    SCOPED_TRACE(name);
    const std::array<std::string, 2> lines = OnBothPaths(image, file, file.size(), true);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(lines[i], "") << Paths[i];
      EXPECT_EQ(warned[i], file == codestream ? "" : MayBeCut()) << Paths[i];
    }
  }
  // Cut right after the marker of an extra part's header: the file ends
  // with a bare FF90, every tile's counted parts before it.
  for (const TilePart& p : extra) {
    const std::array<std::string, 2> lines = OnBothPaths(image, codestream, p.start + 2, false);
    for (size_t i = 0; i < 2; ++i)
      EXPECT_TRUE(IsMissingLine(lines[i], input, 9))
          << Paths[i] << ", cut after the marker of the part at " << p.start << ": " << lines[i];
  }
}

// A file that ends within a tile-part header (its marker alone, its fixed
// fields, or a marker segment of it, down to that segment's bare marker
// code) or before the part's data is refused before the library decodes,
// tile by tile as whole: the tile of that part and every later one are
// missing or cut short.
TEST_F(CodecCutTest, FilesEndingWithinATilePartHeaderAreRefusedOnBothPaths) {
  struct Cut {
    std::string name;
    Image image;
  };
  Image single = TiledRgb(71);
  single.tile = 0;
  Image lengths = TiledRgb(72);
  lengths.tile = 6;
  lengths.plt = true;  // packet lengths (PLT) in every tile-part header
  const std::vector<Cut> cases = {{"one tile, parts by resolution", single},
                                  {"tiles, parts by resolution, packet lengths in their headers", lengths}};
  for (const Cut& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes codestream = Codestream(c.image);
    const std::vector<TilePart> parts = TileParts(codestream, codestream.size());
    const size_t tiles = TileOf(codestream, parts.back()) + 1;
    ASSERT_GE(parts.size(), 3u);
    if (c.image.plt) {
      ASSERT_GT(DataStart(codestream, parts.back()), parts.back().start + 14) << "no segment in a tile-part header";
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      const TilePart& p = parts[i];
      const size_t missing = tiles - TileOf(codestream, p);
      // Cut before the first part's marker, the library cannot read the
      // file's header and says so.
      for (size_t kept = p.start + (i == 0 ? 2 : 0); kept <= DataStart(codestream, p); ++kept) {
        SCOPED_TRACE(std::to_string(kept - p.start) + " bytes into the part at " + std::to_string(p.start));
        const std::array<std::string, 2> lines = OnBothPaths(c.image, codestream, kept, false);
        for (size_t k = 0; k < 2; ++k) EXPECT_EQ(lines[k], MissingLine(input, missing, tiles)) << Paths[k];
      }
    }
  }
}

// Tiles that do not count their parts (TNsot 0) are whole where the end
// marker follows the last part. Cut cleanly after a part where a tile has
// none yet, the tile of that part may have had more and every later tile is
// missing; cut cleanly where every tile has a part, nothing tells the file
// from one written without its end marker, and it converts with a warning.
TEST_F(CodecCutTest, UncountedPartsCutCleanlyAreRefusedUnlessEveryTileIsThere) {
  const Image image = TiledRgb(73);
  const Bytes coded = Codestream(image);
  const std::vector<TilePart> parts = TileParts(coded, coded.size());
  const Bytes codestream = Uncounted(coded, parts);
  const size_t tiles = TileOf(codestream, parts.back()) + 1;
  for (const std::string& line : OnBothPaths(image, codestream, codestream.size(), true)) EXPECT_EQ(line, "");
  EXPECT_EQ(warned, (std::array<std::string, 2>{"", ""}));
  for (const TilePart& p : parts) {
    const size_t end = p.start + p.length;
    const bool last = end + 2 == codestream.size();
    SCOPED_TRACE("cut after the part at " + std::to_string(p.start) + (last ? ", the last" : ""));
    const bool everyTile = TileOf(codestream, p) + 1 == tiles;
    const std::array<std::string, 2> lines = OnBothPaths(image, codestream, end, last);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(lines[i], everyTile ? "" : MissingLine(input, tiles - TileOf(codestream, p), tiles)) << Paths[i];
      EXPECT_EQ(warned[i], everyTile ? MayBeCut() : "") << Paths[i];
    }
  }
}

// A tile part whose length (Psot) is 0 runs to the end of the codestream:
// valid on the last part, and a contradiction where another part follows.
TEST_F(CodecCutTest, APartRunningToTheEndMustBeTheLast) {
  const Image image = TiledRgb(74);
  const Bytes codestream = Codestream(image);
  const std::vector<TilePart> parts = TileParts(codestream, codestream.size());
  for (const size_t i : {size_t{0}, parts.size() / 2, parts.size() - 2, parts.size() - 1}) {
    SCOPED_TRACE("Psot 0 on part " + std::to_string(i) + " of " + std::to_string(parts.size()));
    Bytes changed = codestream;
    SetBe(changed, parts[i].start + 6, 0, 4);  // Psot
    const bool last = i + 1 == parts.size();
    const std::array<std::string, 2> lines = OnBothPaths(image, changed, changed.size(), last);
    for (size_t k = 0; k < 2; ++k) {
      EXPECT_EQ(lines[k], last ? ""
                               : "tuvik: cannot decode \"" + input +
                                     "\": a tile part that runs to the end of the codestream is followed by another\n")
          << Paths[k];
    }
  }
}

// The parts of each tile as the decoder reads them: it counts a tile's parts
// by the last count (TNsot) given, one more in every tile once the first
// tile it completes shows a part numbered as its count, decodes the tile at
// the part numbered one less, and leaves any later part of it unread. Files
// whose parts it would read otherwise than they were written are refused on
// both paths with the reason; OpenJPEG's own decoder refuses each, or shows
// it wrong.
TEST_F(CodecCutTest, TilesArePartedAsTheDecoderPartsThem) {
  Image single = TiledRgb(75);
  single.tile = 0;
  using Parts = std::vector<TilePart>;
  auto count = [](Bytes file, const TilePart& p, uint8_t n) {
    file[p.start + 11] = n;
    return file;
  };
  // Every part of the tiles from `first` on counting its tile's parts one
  // short, so that a tile's last part numbers itself as the count.
  auto numberedAsCount = [](Bytes file, const Parts& parts, size_t first = 0) {
    for (size_t i = first; i < parts.size(); ++i) file[parts[i].start + 11] = 2;
    return file;
  };
  auto without = [](Bytes file, const TilePart& p) {
    file.erase(file.begin() + std::ptrdiff_t(p.start), file.begin() + std::ptrdiff_t(p.start + p.length));
    return file;
  };
  auto withEnd = [](Bytes file, const TilePart& p) {
    file.insert(file.begin() + std::ptrdiff_t(p.start), {0xFF, 0xD9});
    return file;
  };
  // The last part's length cut to its header: its data and the end marker follow.
  const Bytes singleCoded = Codestream(single);
  const Parts singleParts = TileParts(singleCoded, singleCoded.size());
  const std::string followed = "its last tile part is followed by " + std::to_string(singleParts[2].length - 14 + 2) +
                               " bytes that are neither a tile part nor the end marker";
  const std::string missing = "1 of its 9 tiles is missing or cut short", beyond = ", which would be left out",
                    afterTheEnd = "it has tile parts after its end marker" + beyond;
  struct Case {
    std::string name;
    Image image;
    std::function<Bytes(Bytes, const Parts&)> change;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"one tile, its first part counting 1", single, [&](Bytes f, const Parts& p) { return count(f, p[0], 1); },
       "tile 0 has a part beyond its count of 1" + beyond},
      {"the last tile's first part counting 1", TiledRgb(77),
       [&](Bytes f, const Parts& p) { return count(f, p[p.size() - 3], 1); },
       "tile 8 has a part beyond its count of 1" + beyond},
      {"one tile counting 1, then 0", single,
       [&](Bytes f, const Parts& p) { return count(count(count(f, p[0], 1), p[1], 0), p[2], 0); },
       "tile 0 has a part beyond its count of 1" + beyond},
      {"the same without the end marker", single,
       [&](Bytes f, const Parts& p) {
         f = count(count(count(f, p[0], 1), p[1], 0), p[2], 0);
         return Bytes(f.begin(), f.end() - 2);
       },
       "tile 0 has a part beyond its count of 1" + beyond},
      {"the same cut after its second part", single,
       [&](Bytes f, const Parts& p) {
         f = count(count(f, p[0], 1), p[1], 0);
         return Bytes(f.begin(), f.begin() + std::ptrdiff_t(p[2].start));
       },
       "tile 0 has a part beyond its count of 1" + beyond},
      {"the last tile's parts each counting one short", TiledRgb(78),
       [&](Bytes f, const Parts& p) { return numberedAsCount(f, p, p.size() - 3); },
       "tile 8 has a part beyond its count of 2" + beyond},
      {"one tile's parts disagreeing on their number", single,
       [&](Bytes f, const Parts& p) { return count(f, p[1], 2); },
       "the parts of tile 0 disagree on their number (3, then 2)"},
      {"one tile, its last part's length cut to its header", single,
       [&](Bytes f, const Parts& p) {
         SetBe(f, p[2].start + 6, 14, 4);
         return f;
       },
       followed},
      {"one tile's parts out of order", single,
       [&](Bytes f, const Parts& p) {
         std::swap(f[p[1].start + 10], f[p[2].start + 10]);
         return f;
       },
       "tile 0 has its part 2 where its part 1 belongs"},
      {"numbered as their count, one tile short of its extra part", TiledRgb(79),
       [&](Bytes f, const Parts& p) { return without(numberedAsCount(f, p), p[14]); }, missing},
      {"numbered as their count, an end marker before the last tile's extra part", TiledRgb(80),
       [&](Bytes f, const Parts& p) { return withEnd(numberedAsCount(f, p), p.back()); }, afterTheEnd},
      {"uncounted, an end marker before the last part", TiledRgb(86),
       [&](Bytes f, const Parts& p) { return withEnd(Uncounted(f, p), p.back()); }, afterTheEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes coded = Codestream(c.image);
    const Parts parts = TileParts(coded, coded.size());
    ASSERT_EQ(parts.size(), c.image.tile == 0 ? 3u : 27u);
    const Bytes changed = c.change(coded, parts);
    const std::optional<Decoded> peer = Peer(c.image, changed, Enumerated(16));
    EXPECT_TRUE(!peer || Wrong(*peer, c.image) > 0) << "OpenJPEG shows it right";
    const std::array<std::string, 2> lines = OnBothPaths(c.image, changed, changed.size(), false);
    for (size_t i = 0; i < 2; ++i)
      EXPECT_EQ(lines[i], "tuvik: cannot decode \"" + input + "\": " + c.reason + "\n") << Paths[i];
  }
}

// What the decoder reads whole converts exactly on both paths: markers
// without parameters in the main header, which it skips; and a file without
// its end marker where every tile is there, given the marker it needs.
// Nothing in the file then proves it was not cut at the end of a part, and a
// warning says so.
TEST_F(CodecCutTest, WhatTheDecoderReadsWholeConverts) {
  Image onePart = TiledRgb(82);
  onePart.tileParts = 0;
  auto withoutEnd = [](const Bytes& f) { return Bytes(f.begin(), f.end() - 2); };
  struct Case {
    std::string name;
    Image image;
    std::function<Bytes(Bytes, const std::vector<TilePart>&)> change;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"markers without parameters in the main header", TiledRgb(83),
       [](Bytes f, const std::vector<TilePart>& p) {
         f.insert(f.begin() + std::ptrdiff_t(p[0].start), {0xFF, 0x3F, 0xFF, 0x35});
         const size_t afterSiz = 4 + Be(f, 4, 2);
         f.insert(f.begin() + std::ptrdiff_t(afterSiz), {0xFF, 0x30});
         return f;
       },
       false},
      {"counted parts, no end marker", TiledRgb(84),
       [&](Bytes f, const std::vector<TilePart>&) { return withoutEnd(f); }, true},
      {"parts numbered as their count, no end marker", TiledRgb(85),
       [&](Bytes f, const std::vector<TilePart>& p) {
         for (const TilePart& part : p) f[part.start + 11] = 2;
         return withoutEnd(f);
       },
       true},
      {"one uncounted part a tile, no end marker", onePart,
       [&](Bytes f, const std::vector<TilePart>& p) { return withoutEnd(Uncounted(f, p)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes coded = Codestream(c.image);
    const Bytes changed = c.change(coded, TileParts(coded, coded.size()));
    const std::array<std::string, 2> lines = OnBothPaths(c.image, changed, changed.size(), true);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(lines[i], "") << Paths[i];
      EXPECT_EQ(warned[i], c.warned ? MayBeCut() : "") << Paths[i];
    }
  }
}

// One or two stray bytes in place of the end marker are no end marker, under
// each numbering of the parts: the decoder, given the end marker for them,
// reads the tiles alike either way, and the file converts exactly on both
// paths, with the warning. OpenJPEG's own decoder refuses a single stray
// byte, as it refuses a file without its end marker, and shows two exactly
// only where the tiles count their parts. (A file that ends with the bytes
// that begin a tile part, FF90, is cut within that part, and refused as
// above.)
TEST_F(CodecCutTest, StrayBytesInPlaceOfTheEndMarkerAreNoEndMarker) {
  const Image image = TiledRgb(87);
  const Bytes coded = Codestream(image);
  const std::vector<TilePart> parts = TileParts(coded, coded.size());
  Bytes numberedAsCount = coded;
  for (const TilePart& p : parts) numberedAsCount[p.start + 11] = 2;
  struct Numbering {
    std::string name;
    Bytes whole;
    bool counted;
  };
  const std::vector<Numbering> numberings = {{"counted", coded, true},
                                             {"uncounted", Uncounted(coded, parts), false},
                                             {"numbered as their count", numberedAsCount, true}};
  const std::vector<std::pair<std::string, Bytes>> endings = {
      {"a stray byte", {0x00}}, {"the first byte of a marker", {0xFF}}, {"two stray bytes", {0x12, 0x34}}};
  for (const auto& [numbering, whole, counted] : numberings) {
    for (const auto& [ending, bytes] : endings) {
      SCOPED_TRACE(numbering + ", " + ending + " in place of the end marker");
      Bytes file(whole.begin(), whole.end() - 2);
      file.insert(file.end(), bytes.begin(), bytes.end());
      const std::optional<Decoded> peer = Peer(image, file, Enumerated(16));
      EXPECT_EQ(peer && Wrong(*peer, image) == 0, counted && bytes.size() == 2) << "by OpenJPEG";
      const std::array<std::string, 2> lines = OnBothPaths(image, file, file.size(), true);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i], "") << Paths[i];
        EXPECT_EQ(warned[i], MayBeCut()) << Paths[i];
      }
    }
  }
}

// A file in the old numbering whose tiles' extra parts all come last, cut
// right before them, is a counted file that lacks only its end marker: the
// decoder finds no part numbered as its count and takes every tile as whole
// without its extra part. It converts as the decoder reads it, but with the
// warning (OpenJPEG refuses it); whole, it converts exactly and quietly.
TEST_F(CodecCutTest, OldNumberingCutBeforeItsExtraPartsIsWarned) {
  const Image image = TiledRgb(88);
  const Bytes coded = Codestream(image);
  const std::vector<TilePart> parts = TileParts(coded, coded.size());
  Bytes codestream(coded.begin(), coded.begin() + std::ptrdiff_t(parts.front().start));
  Bytes extra;  // each tile's last part, numbered as its count
  size_t extraParts = 0;
  for (const TilePart& p : parts) {
    Bytes part(coded.begin() + std::ptrdiff_t(p.start), coded.begin() + std::ptrdiff_t(p.start + p.length));
    part[11] = 2;
    extraParts += part[10] == 2;
    Bytes& into = part[10] == 2 ? extra : codestream;
    into.insert(into.end(), part.begin(), part.end());
  }
  ASSERT_EQ(extraParts, 9u);
  const size_t cut = codestream.size();
  codestream = Concat({codestream, extra, {0xFF, 0xD9}});

  const std::optional<Decoded> whole = Peer(image, codestream, Enumerated(16));
  ASSERT_TRUE(whole);
  EXPECT_EQ(Wrong(*whole, image), 0u);
  std::array<std::string, 2> lines = OnBothPaths(image, codestream, codestream.size(), true);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i], "") << Paths[i] << ", whole";
    EXPECT_EQ(warned[i], "") << Paths[i] << ", whole";
  }
  EXPECT_FALSE(Peer(image, Bytes(codestream.begin(), codestream.begin() + std::ptrdiff_t(cut)), Enumerated(16)))
      << "OpenJPEG decodes it cut";
  lines = OnBothPaths(image, codestream, cut, false);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(lines[i], "") << Paths[i] << ", cut";
    EXPECT_EQ(warned[i], MayBeCut()) << Paths[i] << ", cut";
  }
}

// A last tile part of length 0 (Psot) runs to the end of the codestream.
// The decoder takes its data to the end less two bytes, the end marker's
// place, and reads those two as a marker; tuvik gives it the file as it is,
// so that it shows what OpenJPEG shows. With the end marker at the end, or
// with one or two stray bytes after it, the file converts exactly and
// quietly; with two stray bytes in its place, exactly and with the warning.
// In a .jp2 whose codestream box has length 0, without the end marker and
// cut anywhere in the part's data, it converts with the warning and
// OpenJPEG's pixels wherever OpenJPEG decodes it, and is refused wherever
// OpenJPEG refuses it.
TEST_F(CodecCutTest, APartRunningToTheEndIsReadAsTheDecoderReadsIt) {
  Image markers = TiledRgb(76);
  markers.sop = markers.plt = true;
  Image single = TiledRgb(89);
  single.tile = 0;
  const std::vector<std::pair<std::string, Image>> images = {
      {"tiles", TiledRgb(81)}, {"tiles with packet markers and lengths", markers}, {"one tile", single}};
  const std::vector<std::tuple<std::string, Bytes, bool>> endings = {
      {"the end marker and a stray byte", {0xFF, 0xD9, 0x00}, false},
      {"the end marker and two stray bytes", {0xFF, 0xD9, 0x12, 0x34}, false},
      {"two stray bytes in its place", {0xFF, 0xD8}, true}};
  const std::array<Bytes, 2> boxes = PathBoxes();
  for (const auto& [name, image] : images) {
    SCOPED_TRACE(name);
    Bytes codestream = Codestream(image);
    const std::vector<TilePart> parts = TileParts(codestream, codestream.size());
    SetBe(codestream, parts.back().start + 6, 0, 4);
    codestream.resize(codestream.size() - 2);  // without its end marker
    for (const auto& [ending, bytes, warning] : endings) {
      SCOPED_TRACE(ending);
      const Bytes file = Concat({codestream, bytes});
      const std::optional<Decoded> peer = Peer(image, file, boxes[0]);
      ASSERT_TRUE(peer) << "OpenJPEG refuses it";
      EXPECT_EQ(Wrong(*peer, image), 0u);
      const std::array<std::string, 2> lines = OnBothPaths(image, file, file.size(), true);
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(lines[i], "") << Paths[i];
        EXPECT_EQ(warned[i], warning ? MayBeCut() : "") << Paths[i];
      }
    }

    size_t decoded = 0;
    for (size_t kept = DataStart(codestream, parts.back()); kept <= codestream.size(); ++kept) {
      SCOPED_TRACE("without the end marker, cut to " + std::to_string(kept) + " bytes");
      const Bytes cut(codestream.begin(), codestream.begin() + std::ptrdiff_t(kept));
      const std::optional<Decoded> peer = Peer(image, cut, boxes[0], true);
      decoded += peer.has_value();
      for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(Paths[i]);
        Bytes file = Jp2(image, boxes[i], cut);
        SetBe(file, CodestreamAt(file, cut) - 8, 0, 4);
        const std::string line = Refusal(file);
        if (!peer) {
          EXPECT_THAT(line, StartsWith("tuvik: cannot decode \"" + input + "\": "));
          continue;
        }
        EXPECT_EQ(line, "");
        EXPECT_EQ(warnings, MayBeCut());
        ExpectPixels(bmp, int(image.x1), int(image.y1), [&](uint32_t x, uint32_t y) {
          const size_t at = size_t(y) * image.x1 + x;
          return Colour{double(peer->planes[0][at]), double(peer->planes[1][at]), double(peer->planes[2][at])};
        });
        std::filesystem::remove(bmp);
      }
    }
    EXPECT_GT(decoded, 0u) << "OpenJPEG decodes none of the cuts";
  }
}

// A grey codestream, its component subsampled, in square tiles on a grid
// from (origin, origin), written as encoders write it: a part for each tile
// that holds a sample, and none for a tile that holds none. OpenJPEG's own
// encoder refuses such a grid, so it codes each tile's samples alone, with
// one resolution so that nothing in them depends on where the tile lies.
struct SparseTiles {
  Bytes codestream;
  std::vector<TilePart> parts;
  std::vector<uint32_t> empty;  // the tiles that hold no sample
};

SparseTiles Sparse(const Image& image, uint32_t tile, uint32_t origin) {
  const Component& k = image.comps[0];
  const uint32_t across = Image::Ceil(image.x1 - origin, tile), down = Image::Ceil(image.y1 - origin, tile);
  const uint32_t left = Image::Ceil(image.x0, k.dx), top = Image::Ceil(image.y0, k.dy);
  SparseTiles s;
  Bytes main, body;
  for (uint32_t t = 0; t < across * down; ++t) {
    const uint32_t p = t % across, q = t / across;
    const uint32_t x0 = Image::Ceil(std::max(origin + p * tile, image.x0), k.dx),
                   x1 = Image::Ceil(std::min(origin + (p + 1) * tile, image.x1), k.dx),
                   y0 = Image::Ceil(std::max(origin + q * tile, image.y0), k.dy),
                   y1 = Image::Ceil(std::min(origin + (q + 1) * tile, image.y1), k.dy);
    if (x0 >= x1 || y0 >= y1) {
      s.empty.push_back(t);
      continue;
    }
    Image alone = RandomImage(x1 - x0, y1 - y0, {Component{}}, 0);
    alone.resolutions = 1;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x)
        alone.samples[0][size_t(y - y0) * alone.x1 + (x - x0)] =
            image.samples[0][size_t(y - top) * image.Width(0) + (x - left)];
    const Bytes coded = Codestream(alone);
    const TilePart part = TileParts(coded, coded.size()).at(0);
    if (main.empty()) main.assign(coded.begin() + 4 + Be(coded, 4, 2), coded.begin() + std::ptrdiff_t(part.start));
    s.parts.push_back({body.size(), part.length});
    body.insert(body.end(), coded.begin() + std::ptrdiff_t(part.start), coded.end() - 2);
    SetBe(body, s.parts.back().start + 4, t, 2);
  }
  Bytes siz = {0, 0};
  for (const uint32_t v : {image.x1, image.y1, image.x0, image.y0, tile, tile, origin, origin}) PutBe(siz, v, 4);
  PutBe(siz, 1, 2);
  siz.insert(siz.end(), {uint8_t(k.prec - 1), uint8_t(k.dx), uint8_t(k.dy)});
  const Bytes head = Concat({{0xFF, 0x4F}, Segment(0xFF51, siz), main});
  for (TilePart& p : s.parts) p.start += head.size();
  s.codestream = Concat({head, body, {0xFF, 0xD9}});
  return s;
}

// With its component subsampled, a tile may hold no sample, and then has no
// part: such a file converts exactly, as OpenJPEG decodes it. A missing tile
// that holds samples is still refused; a part for a tile that holds none is
// what the library refuses (OpenJPEG's decoder fails on its tile), and tuvik
// refuses it before the library decodes.
TEST_F(CodecCutTest, TilesThatHoldNoSampleNeedNoPart) {
  struct Grid {
    std::string name;
    Image image;
    uint32_t tile, origin;
    size_t tiles, empty;
  };
  // A grey image on the reference grid from (x0, y0) to (x1, y1).
  auto grey = [](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, Component k, uint32_t seed) {
    Image image = RandomImage(x1, y1, {k}, seed);
    image.x0 = x0;
    image.y0 = y0;
    image.samples[0].resize(size_t(image.Width(0)) * image.Height(0));
    return image;
  };
  const std::vector<Grid> grids = {
      {"subsampled by 2 both ways, tiles of 5 from (1, 1)", grey(5, 5, 22, 21, {2, 2}, 90), 5, 1, 20, 11},
      {"subsampled by 3 across, tiles of 2", grey(1, 0, 13, 4, {3, 1}, 91), 2, 0, 14, 6}};
  input = scratch.Path() + "/in.j2k";
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.name);
    const Image& image = g.image;
    const SparseTiles s = Sparse(image, g.tile, g.origin);
    ASSERT_EQ(s.parts.size() + s.empty.size(), g.tiles);
    ASSERT_EQ(s.empty.size(), g.empty);

    const std::optional<Decoded> peer = Peer(image, s.codestream, Enumerated(17));
    ASSERT_TRUE(peer) << "OpenJPEG refuses it";
    EXPECT_EQ(Wrong(*peer, image), 0u);
    EXPECT_EQ(Refusal(s.codestream), "");
    EXPECT_EQ(warnings, "");
    ExpectBitmap(bmp, {"", image, {}, true, int(image.Width(0)), int(image.Height(0)), true, 0,
                       [&](uint32_t x, uint32_t y) { return Grey(double(image.At(0, x, y))); }});
    std::filesystem::remove(bmp);

    // A tile that holds samples left out.
    const TilePart& left = s.parts[s.parts.size() / 2];
    Bytes without = s.codestream;
    without.erase(without.begin() + std::ptrdiff_t(left.start),
                  without.begin() + std::ptrdiff_t(left.start + left.length));
    const std::optional<Decoded> peerWithout = Peer(image, without, Enumerated(17));
    EXPECT_TRUE(!peerWithout || Wrong(*peerWithout, image) > 0) << "OpenJPEG shows it right";
    EXPECT_EQ(Refusal(without), MissingLine(input, 1, g.tiles));

    // A part for the first tile that holds none, before the others.
    Bytes part(s.codestream.begin() + std::ptrdiff_t(s.parts[0].start),
               s.codestream.begin() + std::ptrdiff_t(s.parts[0].start + s.parts[0].length));
    SetBe(part, 4, s.empty.front(), 2);
    Bytes with = s.codestream;
    with.insert(with.begin() + std::ptrdiff_t(s.parts[0].start), part.begin(), part.end());
    EXPECT_FALSE(Peer(image, with, Enumerated(17))) << "OpenJPEG decodes a part for a tile that holds no sample";
    EXPECT_EQ(Refusal(with), "tuvik: cannot decode \"" + input + "\": tile " + std::to_string(s.empty.front()) +
                                 " holds no sample, yet it has a part\n");
  }
}
}  // namespace
