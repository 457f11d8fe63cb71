#include "budget.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "codestream.h"

namespace tuvik {
namespace {

uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// a / 2^e rounded up and down, for a that may be negative.
int64_t CeilShift(int64_t a, unsigned e) { return -((-a) >> e); }
int64_t FloorShift(int64_t a, unsigned e) { return a >> e; }

// Code-blocks or precincts of side 2^e along [b0, b1), on a grid from 0.
uint64_t Cells(int64_t b0, int64_t b1, unsigned e) {
  return b1 > b0 ? static_cast<uint64_t>(CeilShift(b1, e) - FloorShift(b0, e)) : 0;
}

// ---------------------------------------------------------------- the tiles
//
// A tile-component's precincts and code-blocks are products of what lies
// along each axis, so sums over the tile grid are products of sums over its
// columns and rows.

// Along one axis of a tile-component, per resolution: the precincts, and the
// code-blocks of its low and high subbands (the lowest resolution has the
// low one only).
struct Axis {
  double samples = 0;
  std::array<double, 33> precincts{}, low{}, high{};

  void Add(const Axis& a) {
    samples += a.samples;
    for (size_t r = 0; r < 33; ++r) {
      precincts[r] += a.precincts[r];
      low[r] += a.low[r];
      high[r] += a.high[r];
    }
  }
  void Max(const Axis& a) {
    samples = std::max(samples, a.samples);
    for (size_t r = 0; r < 33; ++r) {
      precincts[r] = std::max(precincts[r], a.precincts[r]);
      low[r] = std::max(low[r], a.low[r]);
      high[r] = std::max(high[r], a.high[r]);
    }
  }
};

// The tile's extent [t0, t1) on the reference grid, for a component
// subsampled by d, along x or (vertical) y.
Axis Measure(uint64_t t0, uint64_t t1, uint32_t d, const CodingStyle& s, bool vertical) {
  Axis a;
  const int64_t c0 = static_cast<int64_t>(CeilDiv(t0, d)), c1 = static_cast<int64_t>(CeilDiv(t1, d));
  a.samples = static_cast<double>(c1 - c0);
  const unsigned block = vertical ? s.cbh : s.cbw;
  for (unsigned r = 0; r < s.resolutions; ++r) {
    const unsigned level = s.resolutions - 1u - r;
    const unsigned precinct = vertical ? s.precincts[r] >> 4 : s.precincts[r] & 0xFu;
    a.precincts[r] = static_cast<double>(Cells(CeilShift(c0, level), CeilShift(c1, level), precinct));
    if (r == 0) {
      a.low[r] = static_cast<double>(Cells(CeilShift(c0, level), CeilShift(c1, level), std::min(block, precinct)));
    } else {
      // A code-block lies within a precinct's share of each subband.
      const unsigned e = std::min(block, precinct - 1);
      const int64_t half = int64_t{1} << level;
      a.low[r] = static_cast<double>(Cells(CeilShift(c0, level + 1), CeilShift(c1, level + 1), e));
      a.high[r] = static_cast<double>(Cells(CeilShift(c0 - half, level + 1), CeilShift(c1 - half, level + 1), e));
    }
  }
  return a;
}

// What a tile-component, or a sum or bound of them, holds and declares.
struct Load {
  double samples = 0, precincts = 0, codeBlocks = 0, mostPrecincts = 0;
  std::array<double, 33> resolutionPrecincts{};
  unsigned resolutions = 0;

  Load(const Axis& x, const Axis& y, const CodingStyle& s) : resolutions(s.resolutions) {
    samples = x.samples * y.samples;
    for (unsigned r = 0; r < s.resolutions; ++r) {
      const double p = x.precincts[r] * y.precincts[r];
      resolutionPrecincts[r] = p;
      precincts += p;
      mostPrecincts = std::max(mostPrecincts, p);
      codeBlocks += r == 0 ? x.low[r] * y.low[r] : x.high[r] * y.low[r] + x.low[r] * y.high[r] + x.high[r] * y.high[r];
    }
  }
};

// The extents of the tile grid's columns (or rows) that differ: the first
// and last may be cut by the image, the ones between are alike but for
// where they lie, which moves precinct and code-block boundaries.
struct Span {
  uint64_t t0, t1;
};
std::vector<Span> Spans(uint64_t origin, uint64_t size, uint64_t image0, uint64_t image1) {
  std::vector<Span> spans;
  for (uint64_t t = origin; t < image1; t += size) spans.push_back({std::max(t, image0), std::min(t + size, image1)});
  return spans;
}

// ---------------------------------------------------------------- the estimates
//
// Calibrated on OpenJPEG 2.5 against the peak resident memory of conversions
// of tiled and single-tile files, subsampled, palettized, 8-bit and 16-bit,
// noise (whose coded bytes outgrow the samples) and smooth: a few percent
// above it, and under an address space limit refused only within a few
// megabytes of the least limit the file converts under.

// The program and its libraries, the file stream's buffer, colour transforms.
constexpr double Base = 8u << 20;
// The library's coding parameters, kept for every tile of the image.
constexpr double PerTile = 9000, PerTileComponent = 1100;
// The library's structures for each code-block and each precinct (of all its
// subbands) of the tile it decodes, with the coded bytes of noise: 430 and
// 540 to 650 measured.
constexpr double PerCodeBlock = 450, PerPrecinct = 680;
// Rows of a tile converted at once on the tile-by-tile path (StripRows).
constexpr uint64_t StripRows = 64;

double SampleBytes(uint32_t prec) { return prec <= 8 ? 1 : prec <= 16 ? 2 : 4; }

// Estimates are added up in floating point: a header's sizes multiplied out
// can pass 64 bits.
double Count(uint64_t n) { return static_cast<double>(n); }
uint64_t Bytes(double estimate) {
  return estimate >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(std::ceil(estimate));
}

// The packets that components [first, last) of a tile declare, by the tile's
// layers and progression order changes: a change iterates its own ranges,
// up to its last layer.
double Packets(const std::vector<Progression>& progressions, double layers, const uint32_t* first,
               const uint32_t* last, const Load& load) {
  if (progressions.empty())
    return layers * static_cast<double>(last - first) *
           std::accumulate(load.resolutionPrecincts.begin(), load.resolutionPrecincts.end(), 0.0);
  double packets = 0;
  for (const Progression& p : progressions) {
    const double comps = static_cast<double>(std::lower_bound(first, last, p.ce) - std::lower_bound(first, last, p.cs));
    double precincts = 0;
    for (uint32_t r = p.rs; r < std::min<uint32_t>(p.re, load.resolutions); ++r)
      precincts += load.resolutionPrecincts[r];
    packets += std::min<double>(p.le, layers) * comps * precincts;
  }
  return packets;
}

// The library's structures for a tile: its code-blocks and precincts, a
// quarter byte a sample at least, and its packet iterator's table of the
// packets it has read, two bytes for each layer (and one more) of each
// resolution of each component of the most precincts any has.
double TileStructures(double samples, double codeBlocks, double precincts, double layers, double resolutions,
                      double comps, double mostPrecincts) {
  return std::max(0.25 * samples, PerCodeBlock * codeBlocks + PerPrecinct * precincts) +
         2 * (layers + 1) * resolutions * comps * mostPrecincts;
}

}  // namespace

DecodeDemand Demand(const Codestream& cs, bool tileWise, uint64_t memoryLeft) {
  DecodeDemand demand;
  const std::vector<Span> columns = Spans(cs.tx0, cs.tdx, cs.x0, cs.x1), rows = Spans(cs.ty0, cs.tdy, cs.y0, cs.y1);
  const double comps = static_cast<double>(cs.comps.size());
  const double tiles = static_cast<double>(columns.size() * rows.size());
  const double fixed = Base + tiles * (PerTile + PerTileComponent * comps);

  // Every tile-component that holds a sample declares a packet in each layer
  // at least: a bound that takes no more than the subsamplings to work out,
  // where a header may multiply tiles and components past what the rest of
  // the work can be done for.
  {
    std::map<uint32_t, double> across, down;  // columns and rows where a subsampling holds samples
    auto holding = [](const std::vector<Span>& spans, uint32_t d) {
      return static_cast<double>(std::count_if(spans.begin(), spans.end(), [d](const Span& s) {
        return CeilDiv(s.t1, d) > CeilDiv(s.t0, d);
      }));
    };
    for (const Component& k : cs.comps) {
      if (!across.count(k.dx)) across[k.dx] = holding(columns, k.dx);
      if (!down.count(k.dy)) down[k.dy] = holding(rows, k.dy);
      demand.packets += across[k.dx] * down[k.dy];
    }
  }
  if (!CanCarry(demand.packets, cs.fileBytes) || fixed > Count(memoryLeft)) {
    demand.bytes = Bytes(fixed);
    return demand;
  }
  demand.packets = 0;

  // Tiles coded as the main header says, by components alike in style and
  // subsampling: the sums over all tiles, and a bound of the largest tile.
  std::vector<const CodingStyle*> mainStyle(cs.comps.size(), &cs.main.style);
  for (const auto& [c, style] : cs.main.components) mainStyle[c] = &style;
  std::map<std::tuple<const CodingStyle*, uint32_t, uint32_t>, std::vector<uint32_t>> groups;
  for (uint32_t c = 0; c < cs.comps.size(); ++c) groups[{mainStyle[c], cs.comps[c].dx, cs.comps[c].dy}].push_back(c);
  const double mainLayers = cs.main.layers;
  double codeBlocks = 0, precincts = 0, mostPrecincts = 0, resolutions = 0;
  for (const auto& [key, members] : groups) {
    const auto& [style, dx, dy] = key;
    Axis sumX, maxX, sumY, maxY;
    for (const Span& s : columns) {
      const Axis a = Measure(s.t0, s.t1, dx, *style, false);
      sumX.Add(a);
      maxX.Max(a);
    }
    for (const Span& s : rows) {
      const Axis a = Measure(s.t0, s.t1, dy, *style, true);
      sumY.Add(a);
      maxY.Max(a);
    }
    demand.packets += Packets(cs.main.progressions, mainLayers, members.data(), members.data() + members.size(),
                              Load(sumX, sumY, *style));
    const Load largest(maxX, maxY, *style);
    const double n = static_cast<double>(members.size());
    codeBlocks += n * largest.codeBlocks;
    precincts += n * largest.precincts;
    mostPrecincts = std::max(mostPrecincts, largest.mostPrecincts);
    resolutions = std::max(resolutions, static_cast<double>(style->resolutions));
  }

  // The largest tile's samples, and the bytes its samples take coded.
  const uint64_t tileWidth = std::min(cs.tdx, cs.x1 - cs.x0), tileHeight = std::min(cs.tdy, cs.y1 - cs.y0);
  double tileSamples = 0, tileBytes = 0;
  bool subsampled = false;
  for (const Component& k : cs.comps) {
    const double samples =
        Count(CeilDiv(tileWidth, k.dx) + (k.dx > 1)) * Count(CeilDiv(tileHeight, k.dy) + (k.dy > 1));
    tileSamples += samples;
    tileBytes += samples * SampleBytes(k.prec);
    subsampled = subsampled || k.dx > 1 || k.dy > 1;
  }
  double structures =
      cs.tiles.size() < tiles
          ? TileStructures(tileSamples, codeBlocks, precincts, mainLayers, resolutions, comps, mostPrecincts)
          : 0;

  // Tiles whose part headers code them otherwise, one by one, in place of
  // what the main header said of them.
  for (const auto& [index, own] : cs.tiles) {
    const Span& column = columns[index % columns.size()];
    const Span& row = rows[index / columns.size()];
    std::unordered_map<uint32_t, const CodingStyle*> changed;
    for (const auto& [c, style] : own.components) changed[c] = &style;
    std::vector<Progression> progressions = cs.main.progressions;
    progressions.insert(progressions.end(), own.progressions.begin(), own.progressions.end());
    const double layers = own.styled ? own.layers : mainLayers;
    double blocks = 0, cells = 0, most = 0, levels = 0;
    for (uint32_t c = 0; c < cs.comps.size(); ++c) {
      const Component& k = cs.comps[c];
      const auto found = changed.find(c);
      const CodingStyle& style = found != changed.end() ? *found->second : own.styled ? own.style : *mainStyle[c];
      const Load main(Measure(column.t0, column.t1, k.dx, *mainStyle[c], false),
                      Measure(row.t0, row.t1, k.dy, *mainStyle[c], true), *mainStyle[c]);
      const Load load(Measure(column.t0, column.t1, k.dx, style, false), Measure(row.t0, row.t1, k.dy, style, true),
                      style);
      demand.packets += Packets(progressions, layers, &c, &c + 1, load) -
                        Packets(cs.main.progressions, mainLayers, &c, &c + 1, main);
      blocks += load.codeBlocks;
      cells += load.precincts;
      most = std::max(most, load.mostPrecincts);
      levels = std::max(levels, static_cast<double>(style.resolutions));
    }
    structures = std::max(structures, TileStructures(tileSamples, blocks, cells, layers, levels, comps, most));
  }
  const double coded = std::min(Count(cs.fileBytes), 1.25 * tileBytes);

  if (tileWise && !subsampled) {
    // Beside it tuvik's copy at the samples' precision, and a strip of it as
    // 32-bit samples and as the picture's three planes.
    const double strip = Count(std::min(StripRows, tileHeight) * tileWidth) * (4 * comps + 3);
    demand.bytes = Bytes(fixed + 4 * tileSamples + structures + coded + tileBytes + strip + tiles / 8);
    return demand;
  }

  // Whole: the library's image, into which a single tile's samples pass,
  // with the coded bytes then kept to the end; the channels a palette makes
  // of its index component; the picture converted from it, whose planes are
  // filled from one more.
  double imageSamples = 0, largest = 0;
  uint32_t dx = UINT32_MAX, dy = UINT32_MAX;
  for (const Component& k : cs.comps) {
    const double samples =
        Count(CeilDiv(cs.x1, k.dx) - CeilDiv(cs.x0, k.dx)) * Count(CeilDiv(cs.y1, k.dy) - CeilDiv(cs.y0, k.dy));
    imageSamples += samples;
    largest = std::max(largest, samples);
    dx = std::min(dx, k.dx);
    dy = std::min(dy, k.dy);
  }
  const double image = 4 * imageSamples, palette = 4 * largest * Count(cs.paletteChannels);
  const double kept = tiles > 1 ? 4 * tileSamples + structures : coded;
  const double decoding = image + structures + coded + (tiles > 1 ? 4 * tileSamples : 0);
  const double applying = image + palette + kept;
  const double width = Count(CeilDiv(cs.x1, dx) - CeilDiv(cs.x0, dx));
  const double height = Count(CeilDiv(cs.y1, dy) - CeilDiv(cs.y0, dy));
  const double channels = cs.paletteChannels > 0 ? Count(cs.paletteChannels) : comps;
  const double planes = channels >= 3 ? 3 : 1;
  const double converting = (palette > 0 ? image - 4 * largest + palette : image) + kept +
                            width * height * (planes + 1) + (width + height) * 4 * std::min(channels, 4.0);
  demand.bytes = Bytes(fixed + std::max({decoding, applying, converting}));
  return demand;
}

uint64_t EncodeBytes(const BitmapInfo& bitmap, int tileSide) {
  const uint64_t width = static_cast<uint64_t>(bitmap.width), height = static_cast<uint64_t>(bitmap.height);
  const uint64_t side = static_cast<uint64_t>(tileSide);
  const double tiles = Count(CeilDiv(width, side) * CeilDiv(height, side));
  const double tileSamples = 3 * Count(std::min(width, side) * std::min(height, side));
  // The indices, the library's coding parameters for every tile, and one
  // tile: tuvik's bytes, and the library's 32-bit samples, code-blocks and
  // coded bytes, which come to 10 bytes a sample.
  const double indices = bitmap.rle8 ? Count(width) * Count(height) : 0;
  return Bytes(Base + indices + tiles * (PerTile + 3 * PerTileComponent) + tileSamples * 11);
}

}  // namespace tuvik
