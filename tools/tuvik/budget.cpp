#include "budget.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <array>
#include <map>
#include <vector>

#include "header_walk.h"
#include "colour_rules.h"
#include "library.h"
#include "numbers.h"
#include "shown_colours.h"

namespace tuvik {
namespace {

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
  std::array<double, 33> resolutionPrecincts{}, resolutionCodeBlocks{};
  unsigned resolutions = 0;

  Load(const Axis& x, const Axis& y, const CodingStyle& s) : resolutions(s.resolutions) {
    samples = x.samples * y.samples;
    for (unsigned r = 0; r < s.resolutions; ++r) {
      const double p = x.precincts[r] * y.precincts[r];
      resolutionPrecincts[r] = p;
      precincts += p;
      mostPrecincts = std::max(mostPrecincts, p);
      resolutionCodeBlocks[r] =
          r == 0 ? x.low[r] * y.low[r] : x.high[r] * y.low[r] + x.low[r] * y.high[r] + x.high[r] * y.high[r];
      codeBlocks += resolutionCodeBlocks[r];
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
// megabytes of the least limit the file converts under
// (docs/codec-limits.md tells how).

// The program and its libraries, the file stream's buffer, colour transforms.
constexpr double Base = 8u << 20;
// The library's coding parameters, kept for every tile of the image.
constexpr double PerTile = 9000, PerTileComponent = 1100;
// The library's structures for each code-block and each precinct (of all its
// subbands) of the tile it decodes, with the coded bytes of noise: 430 and
// 540 to 650 measured.
constexpr double PerCodeBlock = 450, PerPrecinct = 680;
// The inverse wavelet's working buffer, taken for one tile-component at a
// time: eight columns of four bytes (or eight floats) for each sample of its
// longest side, 5/3 and 9/7 alike; none without levels. 31.4 measured.
constexpr double WaveletBytes = 32;
// Each of the library's threads, where two or more share the work, takes a
// wavelet buffer of its own, and beside it a code-block's working samples
// and its allocator's arena; every code-block of a tile is queued for them
// at once.
constexpr double PerThread = 1u << 20, PerQueuedCodeBlock = 100;

// Estimates are added up in floating point: a header's sizes multiplied out
// can pass 64 bits.
double Count(uint64_t n) { return static_cast<double>(n); }
uint64_t Bytes(double estimate) {
  return estimate >= 0x1p64 ? UINT64_MAX : static_cast<uint64_t>(std::ceil(estimate));
}

// ---------------------------------------------------------------- the colours
//
// What showing a decoded picture in sRGB costs beside its decoding, by the
// colours its file describes (DescribedBy; a bare codestream's are not
// known before the library reads it). Grey whose tiles are converted one by
// one is the decoding's own (WorkPerSample); colour tiles take the inverse
// colour transform and interleaving; every other description is converted
// from the whole image. A palette costs its lookup whatever it describes.

enum class Colours { Grey, Tiles, Whole, Palette, Ycc, Cmyk, Lab, Profile };

Colours ColoursOf(const Codestream& cs, bool tileWise) {
  const Described described = DescribedBy(cs);
  if (described == Described::Profile) return Colours::Profile;  // or a method the library ignores
  if (cs.paletteChannels > 0) return Colours::Palette;
  switch (described) {
    case Described::Lab: return Colours::Lab;
    case Described::Cmyk: return Colours::Cmyk;
    case Described::Ycc: return Colours::Ycc;
    default: return !tileWise ? Colours::Whole : cs.comps.size() >= 3 ? Colours::Tiles : Colours::Grey;
  }
}

// A pixel's conversion, measured on 8000 x 8000 pictures: samples copied or
// looked up, or colour tiles, some 10 ns; luma and colour differences or
// inks, some 15; CIELab in floating point, 20; a profile, worked out colour
// by colour from its tables in 16 bits (a matrix profile of bytes takes
// Little CMS's faster path), 200 for a table of 17 points an axis (130
// measured). Counted three times over in the allowance, so that with the
// limit's double a conversion takes a sixth of its share.
double PixelSeconds(Colours colours) {
  switch (colours) {
    case Colours::Grey: return 0;
    case Colours::Tiles:
    case Colours::Whole:
    case Colours::Palette: return 10e-9;
    case Colours::Ycc:
    case Colours::Cmyk: return 15e-9;
    case Colours::Lab: return 20e-9;
    case Colours::Profile: return 200e-9;
  }
  return 0;
}
constexpr double ColourMargin = 3;

double ColourSeconds(Colours colours, double pixels) { return ColourMargin * PixelSeconds(colours) * pixels; }

// The picture converted from the whole image, in its planes, and where each
// of its columns and rows takes its samples from in each channel; with a
// profile, Little CMS's reading of it and its transform.
constexpr double ProfileBytes = 4u << 20;
double ColourBytes(Colours colours, double width, double height, double channels) {
  const double planes = channels >= 3 ? 3 : 1;
  return width * height * planes + (width + height) * 4 * std::min(channels, 4.0) +
         (colours == Colours::Profile ? ProfileBytes : 0);
}

// ---------------------------------------------------------------- the work
//
// What the decoder does for a tile, in the kinds whose costs were measured
// (see budget.h): the packets it reads, once each whatever the progression
// changes that cover them; the code-blocks each packet that is not empty
// visits, every one of its precinct's; the precincts it builds; and the
// steps of its packet iterator, which walks each change's whole range.

struct Work {
  double packets = 0, codeBlocks = 0, precincts = 0, steps = 0;
  // Packets that may be non-empty, alike in the most code-blocks one visits:
  // that many, and the code-blocks all of them visit in all.
  struct Visits {
    double each, packets, all;
  };
  std::vector<Visits> visits;

  void Add(const Work& w, double sign) {
    packets += sign * w.packets;
    codeBlocks += sign * w.codeBlocks;
    precincts += sign * w.precincts;
    steps += sign * w.steps;
    if (sign > 0) visits.insert(visits.end(), w.visits.begin(), w.visits.end());
  }
};

// The step of the iterator's positions along an axis of a component
// subsampled by d, on the reference grid: its least precinct there, where
// the decoder can tell it; 0 where it cannot.
uint64_t PositionStep(const CodingStyle& s, uint32_t d, bool vertical) {
  uint64_t step = 0;
  for (unsigned r = 0; r < s.resolutions; ++r) {
    const unsigned e = (vertical ? s.precincts[r] >> 4 : s.precincts[r] & 0xFu) + s.resolutions - 1u - r;
    if (e < 32 && (uint64_t{d} << e) <= UINT32_MAX)
      step = step == 0 ? uint64_t{d} << e : std::min(step, uint64_t{d} << e);
  }
  return step;
}

// Positions the iterator takes over tiles along an axis at that step.
double Positions(const std::vector<Span>& spans, uint64_t step) {
  if (step == 0) return 0;
  double n = 0;
  for (const Span& s : spans) n += static_cast<double>((s.t1 - 1) / step - s.t0 / step + 1);
  return n;
}

// The code-blocks of a precinct at resolution r at most: its share of each
// subband, in code-blocks no larger than the share.
double PrecinctCodeBlocks(const CodingStyle& s, unsigned r) {
  const int px = s.precincts[r] & 0xF, py = s.precincts[r] >> 4, low = r == 0 ? 0 : 1;
  const int ex = std::min<int>(s.cbw, px - low), ey = std::min<int>(s.cbh, py - low);
  return (r == 0 ? 1 : 3) * std::ldexp(1.0, px - low - ex + py - low - ey);
}

// The components by subsampling, worked out once: a header may declare
// thousands of components over thousands of tiles, most of them alike.
struct Subsamplings {
  std::vector<uint32_t> of;                          // by component, its subsampling
  std::vector<std::pair<uint32_t, uint32_t>> steps;  // by subsampling: dx, dy
  std::vector<double> counts;                        // by subsampling: its components

  explicit Subsamplings(const std::vector<Component>& comps) {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> seen;
    for (const Component& k : comps) {
      const auto [at, fresh] = seen.try_emplace({k.dx, k.dy}, static_cast<uint32_t>(steps.size()));
      if (fresh) {
        steps.push_back(at->first);
        counts.push_back(0);
      }
      of.push_back(at->second);
      counts[at->second] += 1;
    }
  }
};

// The components' styles in tiles coded alike: one style for all but the
// components named, the last naming of a component counting.
struct Styles {
  const CodingStyle* all;
  std::vector<std::pair<uint32_t, const CodingStyle*>> named;
};

// The components COCs name, with their styles.
std::vector<std::pair<uint32_t, const CodingStyle*>> Named(const std::vector<std::pair<uint32_t, CodingStyle>>& cocs) {
  std::vector<std::pair<uint32_t, const CodingStyle*>> named;
  for (const auto& [c, style] : cocs) named.emplace_back(c, &style);
  return named;
}

// A tile's styles: its part headers' over the main header's.
Styles TileStyles(const Styles& main, const Coding& own) {
  Styles styles = own.styled ? Styles{&own.style, {}} : main;
  for (const auto& [c, style] : own.components) styles.named.emplace_back(c, &style);
  return styles;
}

// Components of tiles coded alike, in groups of one style and subsampling,
// so that the work of many components costs no more than that of a group.
struct Groups {
  struct Group {
    const CodingStyle* style;
    uint32_t dx, dy;
    double count;
  };
  std::vector<Group> groups;  // first one for each subsampling, in the style of all
  std::vector<std::pair<uint32_t, uint32_t>> named;  // component and its group, by component
  const Subsamplings* subsamplings;

  Groups(const Subsamplings& s, const Styles& styles) : subsamplings(&s) {
    for (size_t i = 0; i < s.steps.size(); ++i)
      groups.push_back({styles.all, s.steps[i].first, s.steps[i].second, s.counts[i]});
    std::map<uint32_t, const CodingStyle*> last;
    for (const auto& [c, style] : styles.named)
      if (c < s.of.size()) last[c] = style;
    std::map<std::pair<const CodingStyle*, uint32_t>, uint32_t> seen;
    for (const auto& [c, style] : last) {
      const uint32_t own = s.of[c];
      if (style == styles.all) {
        named.emplace_back(c, own);
        continue;
      }
      const auto [at, fresh] = seen.try_emplace({style, own}, static_cast<uint32_t>(groups.size()));
      if (fresh) groups.push_back({style, groups[own].dx, groups[own].dy, 0});
      groups[own].count -= 1;
      groups[at->second].count += 1;
      named.emplace_back(c, at->second);
    }
  }

  uint32_t Of(uint32_t c) const {
    const auto at = std::lower_bound(named.begin(), named.end(), std::pair<uint32_t, uint32_t>(c, 0));
    return at != named.end() && at->first == c ? at->second : subsamplings->of[c];
  }
};

// Per group of components alike and resolution, over all the tiles given:
// precincts, code-blocks, and the code-blocks of a precinct at most.
struct Levels {
  unsigned resolutions;
  std::array<double, 33> precincts, codeBlocks, each;
  double positions;  // of the iterator at this group's step
};

// The levels of every group, the most resolutions of any, and the
// iterator's positions over the tiles at the finest step of all.
struct TileLevels {
  std::vector<Levels> levels;
  unsigned resolutions = 0;
  double positions = 0;
};

// Measures the groups over the columns and rows of tiles given, adding
// their precincts and code-blocks to work.
TileLevels MeasureGroups(const Groups& alike, const std::vector<Span>& columns, const std::vector<Span>& rows,
                          Work& work) {
  const std::vector<Groups::Group>& groups = alike.groups;
  TileLevels t;
  t.levels.resize(groups.size());
  uint64_t stepX = 0, stepY = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    const Groups::Group& k = groups[g];
    if (k.count == 0) continue;
    const CodingStyle& s = *k.style;
    Axis sumX, maxX, sumY, maxY;
    for (const Span& span : columns) {
      const Axis a = Measure(span.t0, span.t1, k.dx, s, false);
      sumX.Add(a);
      maxX.Max(a);
    }
    for (const Span& span : rows) {
      const Axis a = Measure(span.t0, span.t1, k.dy, s, true);
      sumY.Add(a);
      maxY.Max(a);
    }
    const Load all(sumX, sumY, s), largest(maxX, maxY, s);
    Levels& l = t.levels[g];
    l.resolutions = s.resolutions;
    l.precincts = all.resolutionPrecincts;
    l.codeBlocks = all.resolutionCodeBlocks;
    for (unsigned r = 0; r < 33; ++r)
      l.each[r] = r < s.resolutions ? std::min(PrecinctCodeBlocks(s, r), largest.resolutionCodeBlocks[r]) : 0;
    const uint64_t x = PositionStep(s, k.dx, false), y = PositionStep(s, k.dy, true);
    l.positions = Positions(columns, x) * Positions(rows, y);
    t.resolutions = std::max(t.resolutions, l.resolutions);
    if (x != 0) stepX = stepX == 0 ? x : std::min(stepX, x);
    if (y != 0) stepY = stepY == 0 ? y : std::min(stepY, y);
    for (unsigned r = 0; r < l.resolutions; ++r) {
      work.precincts += k.count * l.precincts[r];
      work.codeBlocks += k.count * l.codeBlocks[r];  // reset by the first layer's packets
    }
  }
  t.positions = Positions(columns, stepX) * Positions(rows, stepY);
  return t;
}

// The iterator's steps, at least one for each layer, resolution and
// component of a change's ranges in every tile: a bound worked out before
// what takes as long to count.
double LeastSteps(const std::vector<Progression>& walks, unsigned resolutions, size_t n, double tiles,
                  double layers) {
  double steps = 0;
  for (const Progression& p : walks) {
    const double cells =
        static_cast<double>(std::min(p.re, resolutions) > p.rs ? std::min(p.re, resolutions) - p.rs : 0) *
        static_cast<double>(std::min<size_t>(p.ce, n) > p.cs ? std::min<size_t>(p.ce, n) - p.cs : 0);
    steps += cells * tiles * (p.order <= Order::Rlcp ? std::min<double>(p.le, layers) : 1);
  }
  return steps;
}

// The last layer read of each resolution: by group and resolution, and of
// components a change covers without their group.
struct LastLayers {
  std::vector<uint16_t> ofGroups;
  std::map<uint32_t, std::array<uint16_t, 33>> ofComponents;
};

// Each packet once: a resolution is read up to the last layer of any
// change that covers it. Changes over every component are taken group by
// group, the others component by component. Adds the iterator's steps to
// work.
LastLayers Walk(const Groups& alike, const TileLevels& t, size_t n, double tiles, double layers,
                const std::vector<Progression>& walks, Work& work) {
  const std::vector<Groups::Group>& groups = alike.groups;
  LastLayers last{std::vector<uint16_t>(groups.size() * 33, 0), {}};
  for (const Progression& p : walks) {
    const uint16_t le = static_cast<uint16_t>(std::min<double>(p.le, layers));
    if (le == 0 && p.order <= Order::Rlcp) continue;  // its layers come first: nothing to walk
    const size_t ce = std::min<size_t>(p.ce, n);
    // The packets the change's layers hold of count components alike, and
    // the iterator's steps to them: over positions of the whole tile, from
    // the finest precinct of all components, or of their own (CPRL).
    auto walk = [&](const Levels& l, uint16_t* lastOf, double count) {
      const unsigned re = std::min(p.re, l.resolutions);
      for (unsigned r = p.rs; r < re; ++r) {
        lastOf[r] = std::max(lastOf[r], le);
        work.steps += count * le * l.precincts[r];
      }
      const double ownResolutions = std::max(1.0, static_cast<double>(re > p.rs ? re - p.rs : 0));
      if (p.order == Order::Pcrl) work.steps += count * t.positions * ownResolutions;
      if (p.order == Order::Cprl) work.steps += count * l.positions * ownResolutions;
    };
    if (p.cs == 0 && ce == n) {
      for (size_t g = 0; g < groups.size(); ++g)
        if (groups[g].count > 0) walk(t.levels[g], &last.ofGroups[g * 33], groups[g].count);
    } else {
      for (uint32_t c = p.cs; c < ce; ++c) {
        const auto [at, fresh] = last.ofComponents.try_emplace(c);
        if (fresh) at->second.fill(0);
        walk(t.levels[alike.Of(c)], at->second.data(), 1);
      }
    }
    const double ranges =
        static_cast<double>(p.re > p.rs ? p.re - p.rs : 0) * static_cast<double>(ce > p.cs ? ce - p.cs : 0);
    if (p.order <= Order::Rlcp) work.steps += le * ranges * tiles;
    if (p.order == Order::Rpcl) work.steps += t.positions * ranges;
  }
  return last;
}

// The packets read up to those last layers, and the code-blocks they may
// visit, into work.
void ReadPackets(const Groups& alike, const TileLevels& t, LastLayers& last, Work& work) {
  const std::vector<Groups::Group>& groups = alike.groups;
  std::map<double, Work::Visits> visits;
  auto read = [&](const Levels& l, const uint16_t* lastOf, double count) {
    for (unsigned r = 0; r < l.resolutions; ++r) {
      const double packets = count * lastOf[r] * l.precincts[r];
      work.packets += packets;
      Work::Visits& v = visits[l.each[r]];
      v.each = l.each[r];
      v.packets += packets;
      v.all += count * lastOf[r] * l.codeBlocks[r];
    }
  };
  std::vector<double> rest(groups.size());
  for (size_t g = 0; g < groups.size(); ++g) rest[g] = groups[g].count;
  for (auto& [c, own] : last.ofComponents) {
    const uint32_t g = alike.Of(c);
    for (unsigned r = 0; r < 33; ++r) own[r] = std::max(own[r], last.ofGroups[g * 33 + r]);
    read(t.levels[g], own.data(), 1);
    rest[g] -= 1;
  }
  for (size_t g = 0; g < groups.size(); ++g)
    if (rest[g] > 0) read(t.levels[g], &last.ofGroups[g * 33], rest[g]);
  for (const auto& [each, v] : visits) work.visits.push_back(v);
}

// The work of tiles coded alike: their components' groups over the columns
// and rows of tiles given, with their layers, progression order and
// changes. Stops short once the iterator's steps pass stepLimit.
Work WorkOfTilesAlike(const Groups& alike, size_t n, const std::vector<Span>& columns, const std::vector<Span>& rows,
                      double layers, Order order, const std::vector<Progression>& changes, double stepLimit) {
  Work work;
  const double tiles = static_cast<double>(columns.size() * rows.size());
  const TileLevels t = MeasureGroups(alike, columns, rows, work);
  // Without changes, the tile's order over everything.
  std::vector<Progression> walks = changes;
  if (walks.empty()) walks.push_back({0, t.resolutions, 0, static_cast<uint32_t>(n), 65535, order});
  work.steps = LeastSteps(walks, t.resolutions, n, tiles, layers);
  if (work.steps > stepLimit) return work;
  work.steps = 0;
  LastLayers last = Walk(alike, t, n, tiles, layers, walks, work);
  ReadPackets(alike, t, last, work);
  return work;
}

// The code-blocks that non-empty packets visit at most, where a file's
// bytes can make as many packets non-empty: the ones that visit the most.
double Visits(std::vector<Work::Visits> visits, double bytes) {
  std::sort(visits.begin(), visits.end(), [](const Work::Visits& a, const Work::Visits& b) { return a.each > b.each; });
  double all = 0;
  for (const Work::Visits& v : visits) {
    const double packets = std::min(bytes, v.packets);
    all += std::min(packets * v.each, v.all);
    bytes -= packets;
    if (bytes <= 0) break;
  }
  return all;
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

// The threads' stacks, and their own working memory beside the wavelet's
// buffers where two or more share the work: one alone leaves it to the
// calling thread.
double ThreadBytes(const Threads& threads, double codeBlocks) {
  const double n = threads.count;
  return n * Count(threads.stackBytes) + (n >= 2 ? PerThread * n + PerQueuedCodeBlock * codeBlocks : 0);
}

// ---------------------------------------------------------------- the demand
//
// The costs Demand adds up, each worked out on its own.

// The program, and the library's coding parameters kept for every tile.
double FixedBytes(double tiles, double comps) { return Base + tiles * (PerTile + PerTileComponent * comps); }

// The image's samples, in all its components and in the largest, and its
// picture on the grid of the finest components.
struct ImageSamples {
  double samples = 0, largest = 0, width = 0, height = 0;
};
ImageSamples ImageSamplesOf(const Codestream& cs) {
  ImageSamples image;
  uint32_t dx = UINT32_MAX, dy = UINT32_MAX;
  for (const Component& k : cs.comps) {
    const double samples =
        Count(CeilDiv(cs.x1, k.dx) - CeilDiv(cs.x0, k.dx)) * Count(CeilDiv(cs.y1, k.dy) - CeilDiv(cs.y0, k.dy));
    image.samples += samples;
    image.largest = std::max(image.largest, samples);
    dx = std::min(dx, k.dx);
    dy = std::min(dy, k.dy);
  }
  image.width = Count(CeilDiv(cs.x1, dx) - CeilDiv(cs.x0, dx));
  image.height = Count(CeilDiv(cs.y1, dy) - CeilDiv(cs.y0, dy));
  return image;
}

// Every tile-component that holds a sample declares a packet in each layer
// and a precinct at least: a bound that takes no more than the
// subsamplings to work out, where a header may multiply tiles and
// components past what the rest of the work can be done for.
double PacketBoundSeconds(const Codestream& cs, const std::vector<Span>& columns, const std::vector<Span>& rows) {
  std::map<uint32_t, double> across, down;  // columns and rows where a subsampling holds samples
  auto holding = [](const std::vector<Span>& spans, uint32_t d) {
    return static_cast<double>(std::count_if(spans.begin(), spans.end(), [d](const Span& s) {
      return CeilDiv(s.t1, d) > CeilDiv(s.t0, d);
    }));
  };
  double packets = 0;
  for (const Component& k : cs.comps) {
    if (!across.count(k.dx)) across[k.dx] = holding(columns, k.dx);
    if (!down.count(k.dy)) down[k.dy] = holding(rows, k.dy);
    packets += across[k.dx] * down[k.dy];
  }
  return (PacketSeconds + PrecinctSeconds) * packets;
}

// The work of the tiles coded as the main header says, and of those whose
// part headers code them otherwise in place of it.
Work WorkOfAllTiles(const Codestream& cs, const Subsamplings& subsamplings, const Styles& mainStyles,
               const Groups& mainGroups, const std::vector<Span>& columns, const std::vector<Span>& rows,
               double stepLimit) {
  const size_t n = cs.comps.size();
  Work work =
      WorkOfTilesAlike(mainGroups, n, columns, rows, cs.main.layers, cs.main.order, cs.main.progressions, stepLimit);
  for (const auto& [index, own] : cs.tiles) {
    if (work.steps > stepLimit) break;
    const std::vector<Span> column = {columns[index % columns.size()]}, row = {rows[index / columns.size()]};
    std::vector<Progression> changes = cs.main.progressions;
    changes.insert(changes.end(), own.progressions.begin(), own.progressions.end());
    work.Add(
        WorkOfTilesAlike(mainGroups, n, column, row, cs.main.layers, cs.main.order, cs.main.progressions, stepLimit),
        -1);
    work.Add(WorkOfTilesAlike(Groups(subsamplings, TileStyles(mainStyles, own)), n, column, row,
                      own.styled ? own.layers : cs.main.layers, own.styled ? own.order : cs.main.order, changes,
                      stepLimit),
             1);
  }
  return work;
}

// That work in seconds at the decoder's costs, with the code-blocks its
// packets visit.
double WorkSeconds(const Work& work, double visits) {
  return PacketSeconds * work.packets + VisitSeconds * visits + PrecinctSeconds * work.precincts +
         StepSeconds * work.steps;
}

// What handing out the library's jobs costs threads: a job for each
// code-block, and for each pass of the wavelet (two a level) over a
// tile-component, one for each thread.
double PoolSeconds(unsigned threads, double codeBlocks, double tileComponentLevels) {
  const double n = threads;
  return threads < 2 ? 0 : PoolJobSeconds * n * (codeBlocks + 2 * n * tileComponentLevels);
}

// What the components of a tile declare: their code-blocks and precincts,
// the most precincts of any resolution, and the most resolutions.
struct TileLoad {
  double codeBlocks = 0, precincts = 0, mostPrecincts = 0, resolutions = 0;
};

// Tiles coded alike over the columns and rows given, by components alike in
// style and subsampling: a bound of the largest.
TileLoad LargestLoad(const Groups& alike, const std::vector<Span>& columns, const std::vector<Span>& rows) {
  TileLoad load;
  for (const Groups::Group& g : alike.groups) {
    if (g.count == 0) continue;
    Axis maxX, maxY;
    for (const Span& s : columns) maxX.Max(Measure(s.t0, s.t1, g.dx, *g.style, false));
    for (const Span& s : rows) maxY.Max(Measure(s.t0, s.t1, g.dy, *g.style, true));
    const Load largest(maxX, maxY, *g.style);
    load.codeBlocks += g.count * largest.codeBlocks;
    load.precincts += g.count * largest.precincts;
    load.mostPrecincts = std::max(load.mostPrecincts, largest.mostPrecincts);
    load.resolutions = std::max(load.resolutions, static_cast<double>(g.style->resolutions));
  }
  return load;
}

// The largest tile: its size, its samples and the bytes they take decoded,
// and the inverse wavelet's buffer (one for each thread that shares the
// work: see Demand).
struct LargestTile {
  uint64_t width = 0, height = 0;
  double samples = 0, bytes = 0, wavelet = 0;
};
LargestTile LargestTileOf(const Codestream& cs, const Groups& mainGroups) {
  LargestTile tile;
  tile.width = std::min(cs.tdx, cs.x1 - cs.x0);
  tile.height = std::min(cs.tdy, cs.y1 - cs.y0);
  // The components that have levels in any style they may take.
  const size_t n = cs.comps.size();
  std::vector<bool> levels(n);
  for (uint32_t c = 0; c < n; ++c) levels[c] = mainGroups.groups[mainGroups.Of(c)].style->resolutions > 1;
  for (const auto& [index, own] : cs.tiles) {
    if (own.styled && own.style.resolutions > 1) {
      levels.assign(n, true);
      break;
    }
    for (const auto& [c, style] : own.components)
      if (c < n && style.resolutions > 1) levels[c] = true;
  }
  for (uint32_t c = 0; c < cs.comps.size(); ++c) {
    const Component& k = cs.comps[c];
    const double width = Count(CeilDiv(tile.width, k.dx) + (k.dx > 1));
    const double height = Count(CeilDiv(tile.height, k.dy) + (k.dy > 1));
    tile.samples += width * height;
    tile.bytes += width * height * Count(DecodedSampleBytes(k.prec));
    if (levels[c]) tile.wavelet = std::max(tile.wavelet, WaveletBytes * std::max(width, height));
  }
  return tile;
}

// The library's structures for the tile it decodes: the largest of the tiles
// coded as the main header says, and of those whose part headers code them
// otherwise, one by one, in place of what the main header said of them;
// with the threads' own memory.
double StructureBytes(const Codestream& cs, const TileLoad& main, const LargestTile& tile,
                      const Subsamplings& subsamplings, const Styles& mainStyles, const std::vector<Span>& columns,
                      const std::vector<Span>& rows, double tiles, const Threads& threads) {
  const double mainLayers = cs.main.layers, comps = static_cast<double>(cs.comps.size());
  double structures = cs.tiles.size() < tiles ? TileStructures(tile.samples, main.codeBlocks, main.precincts,
                                                               mainLayers, main.resolutions, comps, main.mostPrecincts)
                                              : 0;
  for (const auto& [index, own] : cs.tiles) {
    const std::vector<Span> column = {columns[index % columns.size()]}, row = {rows[index / columns.size()]};
    const double layers = own.styled ? own.layers : mainLayers;
    const TileLoad load = LargestLoad(Groups(subsamplings, TileStyles(mainStyles, own)), column, row);
    structures = std::max(structures, TileStructures(tile.samples, load.codeBlocks, load.precincts, layers,
                                                     load.resolutions, comps, load.mostPrecincts));
  }
  return structures + ThreadBytes(threads, main.codeBlocks);
}

// The bytes the largest tile's samples take coded.
double CodedBytes(const Codestream& cs, const LargestTile& tile) {
  return std::min(Count(cs.fileBytes), 1.25 * tile.bytes);
}

// The rows handed to the bitmap: three planes interleaved, and as stored
// with their padding.
double WritingBytes(const Codestream& cs) { return 9 * std::max(Count(WriteSamples), Count(cs.x1 - cs.x0)); }

// The bitmap's rows held a tile high where tiles are narrow.
double HeldRowsBytes(const Codestream& cs, const LargestTile& tile, double comps) {
  return tile.width < std::min(cs.x1 - cs.x0, HoldingWidth)
             ? Count(HeldBytes(cs.x1 - cs.x0, tile.height, comps < 3 ? 8 : 24))
             : 0;
}

// Tile by tile: the library's tile and what it holds for it, and beside it
// tuvik's copy at the samples' precision, a strip of it as 32-bit samples
// and as the picture's three planes, and the rows held.
double TileWiseBytes(double fixed, const LargestTile& tile, double structures, double coded, double writing,
                     double held, double tiles, double comps) {
  const double strip = Count(std::min(StripRows(tile.width), tile.height) * tile.width) * (4 * comps + 3);
  return fixed + 4 * tile.samples + structures + coded + tile.bytes + strip + writing + held + tiles / 8 +
         tile.wavelet;
}

// Whole: the library's image, into which a single tile's samples pass,
// with the coded bytes then kept to the end; the channels a palette makes
// of its index component; the picture converted from it (ColourBytes).
double WholeBytes(const Codestream& cs, const ImageSamples& samples, Colours colours, double fixed,
                  const LargestTile& tile, double structures, double coded, double writing, double tiles,
                  double comps) {
  const double image = 4 * samples.samples, palette = 4 * samples.largest * Count(cs.paletteChannels);
  // A single tile's structures stay with the codec to its end.
  const double kept = (tiles > 1 ? 4 * tile.samples : coded) + structures;
  const double decoding = image + structures + coded + (tiles > 1 ? 4 * tile.samples : 0) + tile.wavelet;
  const double applying = image + palette + kept;
  const double channels = cs.paletteChannels > 0 ? Count(cs.paletteChannels) : comps;
  const double converting = (palette > 0 ? image - 4 * samples.largest + palette : image) + kept +
                            ColourBytes(colours, samples.width, samples.height, channels);
  return fixed + std::max({decoding, applying, converting + writing});
}

}  // namespace

unsigned SharedThreads(unsigned asked, double tileSamples, double tileBytes, double tileCodeBlocks) {
  const double work = SharedSampleSeconds * tileSamples + SharedByteSeconds * tileBytes;
  if (asked < 2 || !(tileCodeBlocks > 0) || work < JobWorkSeconds * tileCodeBlocks) return 0;
  const double busy = std::floor(work / ThreadWorkSeconds);
  return busy < 2 ? 0 : static_cast<unsigned>(std::min(static_cast<double>(asked), busy));
}

Threads DecoderThreads(const char* variable, int cores) {
  Threads threads;
  if (!variable) return threads;
  const int most = 2 * (cores > 0 ? cores : 32);
  threads.count = static_cast<unsigned>(std::strcmp(variable, "ALL_CPUS") == 0 ? std::max(cores, 0)
                                                                                : std::clamp(std::atoi(variable), 0, most));
  pthread_attr_t defaults;
  size_t stack = 0;
  if (pthread_getattr_default_np(&defaults) == 0) {
    pthread_attr_getstacksize(&defaults, &stack);
    pthread_attr_destroy(&defaults);
  }
  threads.stackBytes = stack;
  return threads;
}

uint64_t DataLimit(uint64_t estimate, uint64_t fileBytes) {
  return Bytes(DataSlack * Count(estimate) + DataPerByte * Count(fileBytes));
}

DecodeDemand Demand(const Codestream& cs, bool coloursPerTile, const Threads& asked, uint64_t memoryLeft) {
  DecodeDemand demand;
  const std::vector<Span> columns = Spans(cs.tx0, cs.tdx, cs.x0, cs.x1), rows = Spans(cs.ty0, cs.tdy, cs.y0, cs.y1);
  const double comps = static_cast<double>(cs.comps.size());
  const double tiles = static_cast<double>(columns.size() * rows.size());
  const double fixed = FixedBytes(tiles, comps);
  const ImageSamples image = ImageSamplesOf(cs);
  demand.allowed = WorkAllowed(cs.fileBytes, image.samples);
  demand.seconds = PacketBoundSeconds(cs, columns, rows);
  if (demand.seconds > demand.allowed || fixed > Count(memoryLeft)) {
    demand.bytes = Bytes(fixed);
    return demand;
  }

  const Subsamplings subsamplings(cs.comps);
  const Styles mainStyles{&cs.main.style, Named(cs.main.components)};
  const Groups mainGroups(subsamplings, mainStyles);
  const Work work =
      WorkOfAllTiles(cs, subsamplings, mainStyles, mainGroups, columns, rows, demand.allowed / StepSeconds);
  const double visits = work.codeBlocks + Visits(work.visits, Count(cs.fileBytes));
  demand.seconds = std::max(demand.seconds, WorkSeconds(work, visits));
  demand.allowed += VisitSeconds * std::min(visits, HonestVisitsPerSample * image.samples);
  const Colours colours = ColoursOf(cs, coloursPerTile);
  demand.allowed += ColourSeconds(colours, image.width * image.height);
  if (demand.seconds > demand.allowed) {
    demand.bytes = Bytes(fixed);
    return demand;
  }

  LargestTile tile = LargestTileOf(cs, mainGroups);
  const TileLoad mainLoad = LargestLoad(mainGroups, columns, rows);
  // Threads, and their cost in the work and its allowance alike (see
  // PoolJobSeconds).
  Threads& threads = demand.threads;
  threads = asked;
  threads.count = SharedThreads(asked.count, tile.samples, Count(cs.fileBytes) / tiles, mainLoad.codeBlocks);
  const double pool =
      PoolSeconds(threads.count, work.codeBlocks, tiles * comps * std::max(mainLoad.resolutions - 1, 0.0));
  demand.seconds += pool;
  demand.allowed += pool;
  if (threads.count >= 2) tile.wavelet *= threads.count;
  const double structures =
      StructureBytes(cs, mainLoad, tile, subsamplings, mainStyles, columns, rows, tiles, threads);
  const double coded = CodedBytes(cs, tile), writing = WritingBytes(cs);
  if (DecodedTileByTile(cs, coloursPerTile)) {
    const double held = HeldRowsBytes(cs, tile, comps);
    demand.heldBytes = Bytes(held);
    demand.bytes = Bytes(TileWiseBytes(fixed, tile, structures, coded, writing, held, tiles, comps));
    return demand;
  }
  demand.bytes = Bytes(WholeBytes(cs, image, colours, fixed, tile, structures, coded, writing, tiles, comps));
  return demand;
}

uint64_t EncodeBytes(const BitmapInfo& bitmap, int tileSide) {
  const uint64_t width = static_cast<uint64_t>(bitmap.width), height = static_cast<uint64_t>(bitmap.height);
  const uint64_t side = static_cast<uint64_t>(tileSide);
  const double tiles = Count(CeilDiv(width, side) * CeilDiv(height, side));
  const double tileSamples = 3 * Count(std::min(width, side) * std::min(height, side));
  // The indices, the library's coding parameters for every tile, and one
  // tile: tuvik's bytes, and the library's 32-bit samples, code-blocks and
  // coded bytes, which come to 10 bytes a sample; beside them the rows read
  // at once, as the file has them (4 bytes a pixel at most, padding
  // counted) and as tuvik copies them out.
  const double indices = bitmap.rle8 ? Count(width) * Count(height) : 0;
  const double reading = 7 * Count(ReadSamples);
  return Bytes(Base + indices + tiles * (PerTile + 3 * PerTileComponent) + tileSamples * 11 + reading);
}

}  // namespace tuvik
