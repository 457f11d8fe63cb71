// tuvik reads what OpenJPEG's decoder would misread as the standard defines
// it, and hands the decoder that reading: a POC wherever it stands among the
// main header's segments, or a tile-part header's, and a component end of 0;
// a last tile part of length 0 over whatever bytes follow it. What the
// decoder cannot read it refuses with a reason of its own: progression
// changes outside the standard's ranges or reaching none of a tile's
// packets, a COD it cannot read, a component end of 0 it reads as none,
// coordinates past the decoder's, empty packed headers. Changes that reach
// only some of a tile's packets convert with a warning.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "jp2_fixtures.h"

using namespace pellmar::test;

namespace {

// A codestream's main header segments, from its size marker on, by code.
std::vector<std::pair<uint16_t, Bytes>> MainSegments(const Bytes& codestream) {
  std::vector<std::pair<uint16_t, Bytes>> segments;
  for (size_t at = 2; Be(codestream, at, 2) != 0xFF90; at += 2 + Be(codestream, at + 2, 2))
    segments.emplace_back(Be(codestream, at, 2),
                          Bytes(codestream.begin() + std::ptrdiff_t(at),
                                codestream.begin() + std::ptrdiff_t(at + 2 + Be(codestream, at + 2, 2))));
  return segments;
}

Bytes MainSegment(const Bytes& codestream, uint16_t marker) {
  for (const auto& [code, segment] : MainSegments(codestream))
    if (code == marker) return segment;
  throw std::runtime_error("no such segment");
}

// The codestream with its main header made of the segments given, in that
// order, and its tile parts as they were.
Bytes WithMainHeader(const Bytes& codestream, const std::vector<Bytes>& segments) {
  size_t first = 2;
  while (Be(codestream, first, 2) != 0xFF90) first += 2 + Be(codestream, first + 2, 2);
  Bytes b = {0xFF, 0x4F};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  b.insert(b.end(), codestream.begin() + std::ptrdiff_t(first), codestream.end());
  return b;
}

// The codestream with the segments that make(tile) gives at the start of
// each tile part's header.
Bytes WithPartSegments(Bytes codestream, const std::function<Bytes(uint32_t tile)>& make) {
  const std::vector<TilePart> parts = TileParts(codestream, codestream.size());
  for (auto p = parts.rbegin(); p != parts.rend(); ++p) {
    const Bytes segments = make(Be(codestream, p->start + 4, 2));
    codestream.insert(codestream.begin() + std::ptrdiff_t(p->start + 12), segments.begin(), segments.end());
    SetBe(codestream, p->start + 6, p->length + segments.size(), 4);
  }
  return codestream;
}

// A POC of changes in the order RSpoc, CSpoc, LYEpoc, REpoc, CEpoc, Ppoc,
// for fewer than 257 components.
Bytes Poc(const std::vector<std::array<uint32_t, 6>>& changes) {
  Bytes body;
  for (const auto& [rs, cs, le, re, ce, order] : changes) {
    body.insert(body.end(), {uint8_t(rs), uint8_t(cs)});
    PutBe(body, le, 2);
    body.insert(body.end(), {uint8_t(re), uint8_t(ce), uint8_t(order)});
  }
  return Segment(0xFF5F, body);
}

// The codestream with the length (Psot) of its last tile part 0, and without
// its end marker where asked.
Bytes LastPartToTheEnd(Bytes codestream, bool withEnd) {
  SetBe(codestream, TileParts(codestream, codestream.size()).back().start + 6, 0, 4);
  if (!withEnd) codestream.resize(codestream.size() - 2);
  return codestream;
}

// What OpenJPEG's decoder makes of a file: the picture coded, another, or
// a refusal.
enum class Peer { Right, Wrong, Refuses };

struct Case {
  std::string name;
  const Image* image;  // what was coded
  Bytes file;          // a .jp2, or a bare codestream
  Peer peer;
  // What tuvik does: "" converts to the picture coded, quietly; a line
  // "warning: ..." converts to OpenJPEG's picture with that warning; any
  // other is the line of its refusal, after "tuvik: " and before the name.
  std::string line;
};

Colour Expected(const Image& image, uint32_t x, uint32_t y) {
  if (image.comps.size() == 1) return Grey(double(image.At(0, x, y)));
  return {double(image.At(0, x, y)), double(image.At(1, x, y)), double(image.At(2, x, y))};
}

// Pixels of the decoded planes that differ from the image's.
size_t Wrong(const Decoded& d, const Image& image) {
  size_t wrong = 0;
  for (uint32_t y = 0; y < image.y1; ++y)
    for (uint32_t x = 0; x < image.x1; ++x)
      for (size_t c = 0; c < image.comps.size(); ++c)
        wrong += d.planes[c][size_t(y) * image.x1 + x] != image.At(c, x, y);
  return wrong;
}

// Runs tuvik, under the watchdog, and OpenJPEG's decoder on each case.
void ExpectCases(const std::vector<Case>& cases) {
  ScratchFolder scratch;
  const std::string out = scratch.Sub("out"), bmp = out + "/out.bmp", errorLog = scratch.Path() + "/stderr.txt";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const bool bare = k.file[0] == 0xFF;
    const std::string input = scratch.Path() + (bare ? "/in.j2k" : "/in.jp2");
    WriteFile(input, k.file);
    std::optional<Decoded> peer;
    try {
      peer = DecodeWithOpenJpeg(input);
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(peer.has_value(), k.peer != Peer::Refuses);
    if (peer && k.image) {
      EXPECT_EQ(Wrong(*peer, *k.image) == 0, k.peer == Peer::Right);
    }

    const CodecRun run = RunWatched(input, bmp, errorLog);
    const bool warned = k.line.rfind("warning: ", 0) == 0;
    if (!k.line.empty() && !warned) {
      const size_t colon = k.line.find(':');
      ExpectRefused(
          run,
          std::regex(Escaped("tuvik: " + k.line.substr(0, colon) + " \"" + input + "\"" + k.line.substr(colon) + "\n")),
          out);
      std::filesystem::remove(bmp);
      continue;
    }
    EXPECT_FALSE(run.killed);
    if (run.exitCode != 0) {
      ADD_FAILURE() << run.stderrText;
      continue;
    }
    if (!warned) {
      EXPECT_EQ(run.stderrText, "");
      ExpectPixels(bmp, int(k.image->x1), int(k.image->y1),
                   [&](uint32_t x, uint32_t y) { return Expected(*k.image, x, y); });
    } else {
      EXPECT_EQ(run.stderrText, "tuvik: warning: \"" + input + "\": " + k.line.substr(9) + "\n");
      if (peer) {
        ExpectPixels(bmp, int(k.image->x1), int(k.image->y1), [&](uint32_t x, uint32_t y) {
          const size_t i = size_t(y) * k.image->x1 + x;
          return Colour{double(peer->planes[0][i]), double(peer->planes[1][i]), double(peer->planes[2][i])};
        });
      }
    }
    std::filesystem::remove(bmp);
  }
}

TEST(CodecReadingTest, WhatTheDecoderWouldMisreadIsReadAsTheStandardDefinesItOrRefused) {
  const Component c8;
  // A grey picture in 3 layers, the last lossless, at 3 resolutions, like
  // the conformance codestream p0_09; the same in colour; the colour one in
  // 4 tiles.
  Image grey = RandomImage(17, 37, {c8}, 95);
  grey.layers = {12, 4, 0};
  grey.resolutions = 3;
  Image colour = RandomImage(13, 11, {c8, c8, c8}, 96);
  colour.layers = {12, 4, 0};
  colour.resolutions = 3;
  Image tiled = colour;
  tiled.tile = 8;
  const Bytes g = Codestream(grey), c = Codestream(colour), t = Codestream(tiled);
  const Bytes gSiz = MainSegment(g, 0xFF51), gCod = MainSegment(g, 0xFF52), gQcd = MainSegment(g, 0xFF5C);
  const Bytes cSiz = MainSegment(c, 0xFF51), cCod = MainSegment(c, 0xFF52), cQcd = MainSegment(c, 0xFF5C);
  const Bytes greyBox = Enumerated(17), rgbBox = Enumerated(16);
  // Every layer, resolution and component in the order coded (LRCP).
  const Bytes own = Poc({{0, 0, 3, 3, 1, 0}}), ownColour = Poc({{0, 0, 3, 3, 3, 0}});
  // The colour image with a POC after its coding style.
  auto changed = [&](const Bytes& poc) { return Jp2(colour, rgbBox, WithMainHeader(c, {cSiz, cCod, poc, cQcd})); };

  // The tiles' own coding style of 3 layers where the main header's says 1.
  Bytes oneLayer = MainSegment(t, 0xFF52);
  SetBe(oneLayer, 6, 1, 2);
  const Bytes tCod = MainSegment(t, 0xFF52), tSiz = MainSegment(t, 0xFF51), tQcd = MainSegment(t, 0xFF5C);
  const Bytes mainOneLayer = WithMainHeader(t, {tSiz, oneLayer, tQcd});
  const auto pocThenCod = [&](uint32_t) { return Concat({ownColour, tCod}); };
  const auto noLayerInTile2 = [&](uint32_t tile) { return Poc({{0, 0, tile == 2 ? 0u : 3u, 3, 3, 0}}); };
  const auto allLayersInTile3 = [&](uint32_t tile) { return tile == 3 ? ownColour : Bytes{}; };

  // A tile-part header's worth of bytes that read as one: tile 3, part 0.
  const Bytes sot = {0xFF, 0x90, 0, 10, 0, 3, 0, 0, 0, 14, 0, 1};
  const Bytes toTheEnd = LastPartToTheEnd(t, true);

  // A 1 x 1 picture at (2^31 - 4096, 2^31 - 4096), in a tile of its own.
  Style single;
  single.levels = 0;
  Bytes far = HandBuilt(1, 1, 1, single, {}, {});
  const uint32_t origin = 0x80000000u - 4096;
  for (const size_t at : {size_t{8}, size_t{12}}) SetBe(far, at, origin + 1, 4);  // Xsiz, Ysiz
  for (const size_t at : {size_t{16}, size_t{20}, size_t{32}, size_t{36}}) SetBe(far, at, origin, 4);

  const std::vector<Case> cases = {
      // POCs the decoder reads with the layers known so far: none before
      // the main header's COD, the main header's where a tile's COD has
      // more.
      {"a POC equal to its progression after SIZ, before COD", &grey,
       Jp2(grey, greyBox, WithMainHeader(g, {gSiz, own, gCod, gQcd})), Peer::Wrong, ""},
      {"a POC between QCD and COD", &grey, Jp2(grey, greyBox, WithMainHeader(g, {gSiz, gQcd, own, gCod})), Peer::Wrong,
       ""},
      {"two POCs before COD that split the layers", &grey,
       Jp2(grey, greyBox, WithMainHeader(g, {gSiz, Poc({{0, 0, 1, 3, 1, 0}}), gQcd, Poc({{0, 0, 3, 3, 1, 0}}), gCod})),
       Peer::Wrong, ""},
      {"a POC before the COD of each tile-part header", &tiled,
       Jp2(tiled, rgbBox, WithPartSegments(mainOneLayer, pocThenCod)), Peer::Wrong, ""},
      {"a component end of 0, every component", &colour, changed(Poc({{0, 0, 3, 3, 0, 0}})), Peer::Wrong, ""},
      // Outside the standard's ranges.
      {"a layer end of 0", &colour, changed(Poc({{0, 0, 0, 3, 3, 0}})), Peer::Wrong,
       "cannot decode: its progression change 1 in the main header has a layer end of 0"},
      {"a resolution start at its end", &colour, changed(Poc({{2, 0, 3, 2, 3, 0}})), Peer::Wrong,
       "cannot decode: its progression change 1 in the main header covers no resolution (from 2 to 2)"},
      {"a resolution end past 33", &colour, changed(Poc({{0, 0, 3, 34, 3, 0}})), Peer::Right,
       "cannot decode: its progression change 1 in the main header ends past the 33 resolutions there can be (at 34)"},
      {"a component start at the number of components", &colour, changed(Poc({{0, 3, 3, 3, 3, 2}})), Peer::Wrong,
       "cannot decode: its progression change 1 in the main header starts past the 3 components (at 3)"},
      {"a component start past its end", &colour, changed(Poc({{0, 2, 3, 3, 1, 0}})), Peer::Wrong,
       "cannot decode: its progression change 1 in the main header covers no component (from 2 to 1)"},
      {"a progression order of 5", &colour, changed(Poc({{0, 0, 3, 3, 3, 0}, {0, 0, 3, 3, 3, 5}})), Peer::Right,
       "cannot decode: its progression change 2 in the main header has the progression order 5, of the five from 0 "
       "to 4"},
      {"a tile-part header's layer end of 0", &tiled, Jp2(tiled, rgbBox, WithPartSegments(t, noLayerInTile2)),
       Peer::Wrong, "cannot decode: its progression change 1 in the part headers of tile 2 has a layer end of 0"},
      // Within the ranges, but reaching no packet of a tile, or some.
      {"changes over a resolution the tiles lack", &colour, changed(Poc({{3, 0, 3, 4, 3, 0}})), Peer::Wrong,
       "cannot decode: its progression changes leave out every packet of tile 0"},
      {"changes short of the finest resolution", &colour, changed(Poc({{0, 0, 3, 2, 3, 0}})), Peer::Wrong,
       "cannot decode: its progression changes leave out every packet of a component's finest resolution in tile 0, "
       "which the decoder then gives at a coarser one"},
      {"changes up to the first layer", &colour, changed(Poc({{0, 0, 1, 3, 3, 0}})), Peer::Wrong,
       "warning: its progression changes leave out some packets of tile 0, so it is shown incomplete"},
      {"changes up to the first layer, all layers in tile 3", &tiled,
       Jp2(tiled, rgbBox,
           WithPartSegments(WithMainHeader(t, {tSiz, tCod, Poc({{0, 0, 1, 3, 3, 0}}), tQcd}), allLayersInTile3)),
       Peer::Wrong,
       "warning: its progression changes leave out some packets of 3 of its 4 tiles (tile 0 first), so they are "
       "shown incomplete"},
      // A last part of length 0 over bytes that look like another part.
      {"a second codestream box after the first", &tiled, Concat({Jp2(tiled, rgbBox, toTheEnd), Box("jp2c", t)}),
       Peer::Right, ""},
      {"an XML box after the codestream's holding a tile-part header", &tiled,
       Concat({Jp2(tiled, rgbBox, toTheEnd), Box("xml ", Concat({{'<', 'a', '>'}, sot, {'<', '/', 'a', '>'}}))}),
       Peer::Right, ""},
      {"a free box after the codestream's holding a tile-part header", &tiled,
       Concat({Jp2(tiled, rgbBox, toTheEnd), Box("free", sot)}), Peer::Right, ""},
      {"a tile-part header before the end marker", &tiled, Concat({LastPartToTheEnd(t, false), sot, {0xFF, 0xD9}}),
       Peer::Right, ""},
      // Failures the library words as memory.
      {"a picture at 2^31 - 4096", nullptr, far, Peer::Refuses,
       "cannot decode: its picture reaches the coordinate 2147479553 across, which with its precincts of 32768 passes "
       "the 2147483647 the decoder can handle"},
      {"empty packed headers", nullptr, HandBuilt(8, 8, 0, Style{}, Segment(0xFF60, {0, 0, 0, 0, 0}), {}),
       Peer::Refuses, "cannot read: its packed packet headers (PPM) are empty"},
  };

  ExpectCases(cases);
}


// Files whose refusal once gave another reason than the true one, and a
// file once refused that the decoder reads as its POC stood after its COD.
TEST(CodecReadingTest, RefusalsGiveTheirTrueReason) {
  const Component c8;
  Image grey = RandomImage(17, 37, {c8}, 97);
  grey.layers = {12, 4, 0};
  grey.resolutions = 3;
  Image tiled = RandomImage(13, 11, {c8, c8, c8}, 98);
  tiled.layers = {12, 4, 0};
  tiled.resolutions = 3;
  tiled.tile = 8;
  const Bytes g = Codestream(grey), t = Codestream(tiled);
  const Bytes gSiz = MainSegment(g, 0xFF51), gCod = MainSegment(g, 0xFF52), gQcd = MainSegment(g, 0xFF5C);
  const Bytes tSiz = MainSegment(t, 0xFF51), tCod = MainSegment(t, 0xFF52), tQcd = MainSegment(t, 0xFF5C);
  const Bytes greyBox = Enumerated(17), rgbBox = Enumerated(16);
  const Bytes own = Poc({{0, 0, 3, 3, 1, 0}}), ownColour = Poc({{0, 0, 3, 3, 3, 0}});

  // COD segments the decoder cannot read: a byte short, 0 layers, 41
  // resolutions, code-blocks of 2^9 x 2^4.
  const auto damaged = [](Bytes cod, const std::string& how) {
    if (how == "a byte short") return Segment(0xFF52, Bytes(cod.begin() + 4, cod.end() - 1));
    if (how == "with 0 layers") SetBe(cod, 6, 0, 2);
    if (how == "with 41 resolutions") cod[9] = 40;
    if (how == "with code-blocks of 2^9 x 2^4") cod[10] = 7, cod[11] = 2;
    return cod;
  };
  const std::string unreadCod = "cannot read: its coding style marker (COD) in the main header is damaged";

  // A picture that ends at 2^31 on the reference grid, every component
  // subsampled by 2 that way, so that each holds 32 samples across (down).
  const auto farEdge = [](bool vertical, uint32_t components) {
    Style single;
    single.levels = 0;
    Bytes b = HandBuilt(1, 1, 1, single, {}, {}, std::vector<Component>(components), Bytes(components, 0));
    // The fields across, or down: Xsiz, XOsiz, XTsiz, XTOsiz, XRsiz.
    const size_t along = vertical ? 4 : 0;
    SetBe(b, 8 + along, 0x80000000u, 4);
    for (const size_t at : {16 + along, 32 + along}) SetBe(b, at, 0x80000000u - 64, 4);
    SetBe(b, 24 + along, 64, 4);
    for (uint32_t c = 0; c < components; ++c) b[43 + 3 * c + along / 4] = 2;
    return b;
  };
  const auto pastEdge = [](const char* way) {
    return std::string("cannot decode: its picture reaches the coordinate 2147483648 ") + way +
           ", which passes the 2147483647 the decoder can handle";
  };

  // 256 components of one sample, with a POC over all of them whose
  // component end, one byte, is 0.
  Style single;
  single.levels = 0;
  const std::vector<Component> c256(256);
  const Bytes allEnd = Poc({{0, 0, 1, 1, 0, 0}});
  const std::string endOfNone =
      " has a component end of 0, for all 256 components, which the decoder reads as none";

  std::vector<Case> cases;
  for (const std::string how :
       {"a byte short", "with 0 layers", "with 41 resolutions", "with code-blocks of 2^9 x 2^4"}) {
    const Bytes cod = damaged(gCod, how);
    cases.push_back({"a COD " + how + " before a POC", &grey,
                     Jp2(grey, greyBox, WithMainHeader(g, {gSiz, cod, own, gQcd})), Peer::Refuses, unreadCod});
    cases.push_back({"a COD " + how + " after a POC", &grey,
                     Jp2(grey, greyBox, WithMainHeader(g, {gSiz, own, cod, gQcd})), Peer::Refuses, unreadCod});
    cases.push_back({"a COD " + how + " and a POC in each tile-part header", &tiled,
                     Jp2(tiled, rgbBox,
                         WithPartSegments(WithMainHeader(t, {tSiz, damaged(tCod, how), tQcd}),
                                          [&](uint32_t) { return ownColour; })),
                     Peer::Refuses, unreadCod});
  }
  const std::vector<Case> more = {
      {"every component subsampled across up to 2^31", nullptr, farEdge(false, 1), Peer::Refuses, pastEdge("across")},
      {"every component subsampled down up to 2^31", nullptr, farEdge(true, 1), Peer::Refuses, pastEdge("down")},
      {"three components subsampled across up to 2^31", nullptr, farEdge(false, 3), Peer::Refuses,
       pastEdge("across")},
      // The decoder reads these, as it does the POC before its COD with
      // nothing between, with no layer: tuvik moves the POC past the COD.
      {"a POC, FF30, then COD", &grey, Jp2(grey, greyBox, WithMainHeader(g, {gSiz, own, {0xFF, 0x30}, gCod, gQcd})),
       Peer::Wrong, ""},
      {"a POC, an unknown segment, then COD", &grey,
       Jp2(grey, greyBox, WithMainHeader(g, {gSiz, own, {0xFF, 0x6F, 0, 4, 0, 0}, gCod, gQcd})), Peer::Wrong, ""},
      {"a POC, FF30, QCD, a POC, an unknown marker over a word, then COD", &grey,
       Jp2(grey, greyBox,
           WithMainHeader(g, {gSiz, Poc({{0, 0, 1, 3, 1, 0}}), {0xFF, 0x30}, gQcd, own, {0xFF, 0x6F, 0, 4, 0x12, 0x34},
                              gCod})),
       Peer::Wrong, ""},
      {"256 components and a component end of 0 in the main header", nullptr,
       HandBuilt(1, 1, 0, single, allEnd, {}, c256, Bytes(256, 0)), Peer::Wrong,
       "cannot decode: its progression change 1 in the main header" + endOfNone},
      {"256 components and a component end of 0 in a tile-part header", nullptr,
       HandBuilt(1, 1, 0, single, {}, allEnd, c256, Bytes(256, 0)), Peer::Wrong,
       "cannot decode: its progression change 1 in the part headers of tile 0" + endOfNone},
      {"256 components and a component end of 0 after one of 100", nullptr,
       HandBuilt(1, 1, 0, single, Poc({{0, 0, 1, 1, 100, 0}, {0, 100, 1, 1, 0, 4}}), {}, c256, Bytes(256, 0)),
       Peer::Wrong, "cannot decode: its progression change 2 in the main header" + endOfNone},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  ExpectCases(cases);
}

}  // namespace
