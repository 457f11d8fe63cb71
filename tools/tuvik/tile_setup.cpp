#include "tile_setup.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <vector>

namespace tuvik {

namespace {

uint64_t CeilShift(uint64_t v, unsigned s) { return (v + (uint64_t{1} << s) - 1) >> s; }

// A component's style in a tile, from the main header's and the tile's own
// coding where it has one: a COD sets every component's, a COC one's.
const CodingStyle& StyleOf(const Codestream& cs, const Coding* own, uint32_t c) {
  const CodingStyle* style = &cs.main.style;
  for (const auto& [k, s] : cs.main.components)
    if (k == c) style = &s;
  if (own && own->styled) style = &own->style;
  if (own)
    for (const auto& [k, s] : own->components)
      if (k == c) style = &s;
  return *style;
}

// Whether the precincts of a tile-component ending at end (on its own grid)
// reach past INT_MAX at some resolution, where its end is rounded up to a
// precinct of 2^exponent.
bool PastIntMax(uint64_t end, const CodingStyle& s, bool vertical, unsigned& exponent) {
  for (unsigned r = 0; r < s.resolutions; ++r) {
    exponent = vertical ? s.precincts[r] >> 4 : s.precincts[r] & 0xFu;
    if ((CeilShift(CeilShift(end, s.resolutions - 1u - r), exponent) << exponent) > INT_MAX) return true;
  }
  return false;
}

// The resolutions of every component of a tile: most alike, some coded
// otherwise.
struct Resolutions {
  unsigned base = 0;
  std::map<uint32_t, unsigned> own;

  Resolutions(const Codestream& cs, const Coding* tile) {
    const bool styled = tile && tile->styled;
    base = styled ? tile->style.resolutions : cs.main.style.resolutions;
    if (!styled)
      for (const auto& [c, s] : cs.main.components) own[c] = s.resolutions;
    if (tile)
      for (const auto& [c, s] : tile->components) own[c] = s.resolutions;
  }
  // Whether a component of [a, b) has a resolution r.
  bool AnyAbove(uint64_t a, uint64_t b, unsigned r) const {
    if (a >= b) return false;
    uint64_t others = 0;
    for (auto it = own.lower_bound(static_cast<uint32_t>(a)); it != own.end() && it->first < b; ++it) {
      if (it->second > r) return true;
      ++others;
    }
    return base > r && b - a > others;
  }
  // Whether a component of [a, b) has the base number of resolutions.
  bool AnyBase(uint64_t a, uint64_t b) const {
    if (a >= b) return false;
    uint64_t others = 0;
    for (auto it = own.lower_bound(static_cast<uint32_t>(a)); it != own.end() && it->first < b; ++it) ++others;
    return b - a > others;
  }
};

// Where changes reach no packet of a component's finest resolution, the
// decoder gives the tile's samples at the coarser resolution it read, in
// place of the tile's own: the picture is then neither incomplete nor whole.
enum class Reach { All, Some, Coarser, None };

// Whether a change covers component c at resolution r with a layer.
bool Covers(const Progression& p, uint32_t layers, uint64_t c, unsigned r) {
  return std::min(p.le, layers) > 0 && p.rs <= r && r < p.re && p.cs <= c && c < p.ce;
}

// How far a tile's changes reach into its packets: layers, resolutions of
// its components.
Reach Reached(const std::vector<Progression>& changes, uint32_t layers, const Resolutions& resolutions,
              uint64_t components) {
  if (changes.empty()) return Reach::All;
  bool some = false, all = true;
  for (unsigned r = 0; r < 33; ++r) {
    std::vector<std::pair<uint64_t, uint64_t>> whole;  // components whose layers all are read
    for (const Progression& p : changes) {
      if (r < p.rs || r >= p.re) continue;
      const uint64_t ce = std::min<uint64_t>(p.ce, components);
      const uint32_t le = std::min(p.le, layers);
      if (le > 0) some = some || resolutions.AnyAbove(p.cs, ce, r);
      if (le == layers && p.cs < ce) whole.emplace_back(p.cs, ce);
    }
    std::sort(whole.begin(), whole.end());
    uint64_t from = 0;
    for (const auto& [a, b] : whole) {
      all = all && !resolutions.AnyAbove(from, a, r);
      from = std::max(from, b);
    }
    all = all && !resolutions.AnyAbove(from, components, r);
  }
  if (!some) return Reach::None;
  if (all) return Reach::All;
  // Every component's finest resolution needs a packet read: those coded
  // otherwise one by one, the rest over the changes' ranges at theirs.
  for (const auto& [c, count] : resolutions.own)
    if (c < components && count > 0 && std::none_of(changes.begin(), changes.end(), [&](const Progression& p) {
          return Covers(p, layers, c, count - 1);
        }))
      return Reach::Coarser;
  std::vector<std::pair<uint64_t, uint64_t>> read;
  for (const Progression& p : changes)
    if (resolutions.base > 0 && Covers(p, layers, p.cs, resolutions.base - 1))
      read.emplace_back(p.cs, std::min<uint64_t>(p.ce, components));
  std::sort(read.begin(), read.end());
  uint64_t from = 0;
  for (const auto& [a, b] : read) {
    if (resolutions.AnyBase(from, a)) return Reach::Coarser;
    from = std::max(from, b);
  }
  return resolutions.AnyBase(from, components) ? Reach::Coarser : Reach::Some;
}

}  // namespace

std::string UnhandledCoordinates(const Codestream& cs) {
  // The tiles that end last across and down end where the picture does;
  // tiles coded otherwise, where they end.
  auto check = [&](const Coding* own, uint64_t x1, uint64_t y1) -> std::string {
    for (uint32_t c = 0; c < cs.comps.size(); ++c) {
      const CodingStyle& s = StyleOf(cs, own, c);
      for (const bool vertical : {false, true}) {
        const uint64_t end = vertical ? y1 : x1, step = vertical ? cs.comps[c].dy : cs.comps[c].dx;
        unsigned exponent = 0;
        if (PastIntMax((end + step - 1) / step, s, vertical, exponent))
          return "its picture reaches the coordinate " + std::to_string(end) + (vertical ? " down" : " across") +
                 ", which with its precincts of " + std::to_string(uint64_t{1} << exponent) + " passes the " +
                 std::to_string(INT_MAX) + " the decoder can handle";
      }
    }
    return {};
  };
  std::string why = check(nullptr, cs.x1, cs.y1);
  for (auto it = cs.tiles.begin(); why.empty() && it != cs.tiles.end(); ++it) {
    const uint64_t column = it->first % cs.TilesX(), row = it->first / cs.TilesX();
    why = check(&it->second, std::min(cs.x1, cs.tx0 + (column + 1) * cs.tdx),
                std::min(cs.y1, cs.ty0 + (row + 1) * cs.tdy));
  }
  return why;
}

std::string LeftOutPackets(Codestream& cs) {
  const uint64_t tiles = cs.TilesX() * cs.TilesY(), components = cs.comps.size();
  uint64_t none = UINT64_MAX, coarser = UINT64_MAX;
  cs.incompleteTile = UINT64_MAX;
  cs.incompleteTiles = 0;
  auto count = [&](Reach reach, uint64_t first, uint64_t number) {
    if (reach == Reach::None) none = std::min(none, first);
    if (reach == Reach::Coarser) coarser = std::min(coarser, first);
    if (reach != Reach::Some) return;
    cs.incompleteTile = std::min(cs.incompleteTile, first);
    cs.incompleteTiles += number;
  };
  if (cs.tiles.size() < tiles) {
    uint64_t first = 0;
    while (cs.tiles.count(static_cast<uint32_t>(first))) ++first;
    count(Reached(cs.main.progressions, cs.main.layers, Resolutions(cs, nullptr), components), first,
          tiles - cs.tiles.size());
  }
  for (const auto& [index, own] : cs.tiles) {
    std::vector<Progression> changes = cs.main.progressions;
    changes.insert(changes.end(), own.progressions.begin(), own.progressions.end());
    count(Reached(changes, own.styled ? own.layers : cs.main.layers, Resolutions(cs, &own), components), index, 1);
  }
  if (cs.incompleteTiles == 0) cs.incompleteTile = 0;
  if (none != UINT64_MAX) return "its progression changes leave out every packet of tile " + std::to_string(none);
  if (coarser != UINT64_MAX)
    return "its progression changes leave out every packet of a component's finest resolution in tile " +
           std::to_string(coarser) + ", which the decoder then gives at a coarser one";
  return {};
}

std::string IncompleteTiles(const Codestream& cs) {
  if (cs.incompleteTiles == 1)
    return "its progression changes leave out some packets of tile " + std::to_string(cs.incompleteTile) +
           ", so it is shown incomplete";
  return "its progression changes leave out some packets of " + std::to_string(cs.incompleteTiles) + " of its " +
         std::to_string(cs.TilesX() * cs.TilesY()) + " tiles (tile " + std::to_string(cs.incompleteTile) +
         " first), so they are shown incomplete";
}

}  // namespace tuvik
