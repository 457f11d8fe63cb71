#include "progression.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tuvik {
namespace {

// The resolutions of the components of the tiles the main header codes, as
// counts by component: a header may style thousands of components one by
// one, and tiles by thousands.
class MainResolutions {
 public:
  explicit MainResolutions(const Codestream& cs) : FBase(cs.main.style.resolutions), FMost(FBase) {
    for (const auto& [c, s] : cs.main.components) FMost = std::max<unsigned>(FMost, s.resolutions);
    if (cs.main.components.empty()) return;
    FOwn.assign(cs.comps.size(), static_cast<uint8_t>(FBase));
    for (const auto& [c, s] : cs.main.components) FOwn[c] = s.resolutions;
    FAbove.assign(33 * (FOwn.size() + 1), 0);
    for (unsigned r = 0; r < 33; ++r)
      for (size_t c = 0; c < FOwn.size(); ++c)
        FAbove[r * (FOwn.size() + 1) + c + 1] = FAbove[r * (FOwn.size() + 1) + c] + (FOwn[c] > r);
  }
  unsigned Of(uint64_t c) const { return FOwn.empty() ? FBase : FOwn[c]; }
  unsigned Most() const { return FMost; }
  // Components of [a, b) with more than r resolutions.
  uint64_t Above(uint64_t a, uint64_t b, unsigned r) const {
    if (FOwn.empty() || r >= 33) return FBase > r ? b - a : 0;
    const uint32_t* row = FAbove.data() + r * (FOwn.size() + 1);
    return row[b] - row[a];
  }

 private:
  unsigned FBase, FMost;
  std::vector<uint8_t> FOwn;     // by component, where COCs give some their own
  std::vector<uint32_t> FAbove;  // by resolution r, then component: how many before it have more than r
};

// The resolutions of every component of a tile: as the main header codes
// them, or all alike as its own COD does, and those its own COCs give.
class Resolutions {
 public:
  Resolutions(const MainResolutions& main, const Coding* tile)
      : FMain(tile && tile->styled ? nullptr : &main), FBase(tile && tile->styled ? tile->style.resolutions : 0) {
    FMost = FMain ? FMain->Most() : FBase;
    if (tile)
      for (const auto& [c, s] : tile->components) {
        FOwn[c] = s.resolutions;
        FMost = std::max<unsigned>(FMost, s.resolutions);
      }
  }
  unsigned Most() const { return FMost; }
  // Components of [a, b) with more than r resolutions.
  uint64_t Above(uint64_t a, uint64_t b, unsigned r) const {
    if (a >= b) return 0;
    uint64_t above = FMain ? FMain->Above(a, b, r) : FBase > r ? b - a : 0;
    for (auto it = FOwn.lower_bound(static_cast<uint32_t>(a)); it != FOwn.end() && it->first < b; ++it)
      above = above - ((FMain ? FMain->Of(it->first) : FBase) > r) + (it->second > r);
    return above;
  }
  // Components of [a, b) whose finest resolution is r.
  uint64_t Finest(uint64_t a, uint64_t b, unsigned r) const { return Above(a, b, r) - Above(a, b, r + 1); }

 private:
  const MainResolutions* FMain;
  unsigned FBase, FMost;
  std::map<uint32_t, unsigned> FOwn;
};

// Where changes reach no packet of a component's finest resolution, the
// decoder gives the tile's samples at the coarser resolution it read, in
// place of the tile's own: the picture is then neither incomplete nor whole.
enum class Reach { All, Some, Coarser, None };

// How far a tile's changes reach into its packets: layers, resolutions of
// its components, as the decoder reads them or, asMeant, with a component
// end of 0 reaching every component. The decoder reads no more than 31
// changes.
Reach Reached(const std::vector<Progression>& changes, uint32_t layers, const Resolutions& resolutions,
              uint64_t components, bool asMeant) {
  if (changes.empty() || changes.size() >= 32) return Reach::All;
  bool some = false, all = true, finest = true;
  // The components whose layers all are read at a resolution, and those of
  // which any is.
  std::vector<std::pair<uint64_t, uint64_t>> whole, any;
  for (unsigned r = 0; r < resolutions.Most(); ++r) {
    whole.clear();
    any.clear();
    for (const Progression& p : changes) {
      const uint64_t ce = asMeant && p.endShort ? components : std::min<uint64_t>(p.ce, components);
      const uint32_t le = std::min(p.le, layers);
      if (r < p.rs || r >= p.re || p.cs >= ce || le == 0) continue;
      any.emplace_back(p.cs, ce);
      if (le == layers) whole.emplace_back(p.cs, ce);
    }
    // Over the gaps between the ranges read, in order.
    auto gaps = [&](std::vector<std::pair<uint64_t, uint64_t>>& read, const auto& left) {
      std::sort(read.begin(), read.end());
      uint64_t from = 0;
      bool none = true;
      for (const auto& [a, b] : read) {
        none = none && left(from, a) == 0;
        from = std::max(from, b);
      }
      return none && left(from, components) == 0;
    };
    all = all && gaps(whole, [&](uint64_t a, uint64_t b) { return resolutions.Above(a, b, r); });
    finest = finest && gaps(any, [&](uint64_t a, uint64_t b) { return resolutions.Finest(a, b, r); });
    for (const auto& [a, b] : any) some = some || resolutions.Above(a, b, r) > 0;
  }
  return !some ? Reach::None : all ? Reach::All : !finest ? Reach::Coarser : Reach::Some;
}

}  // namespace

PacketReach ReachOf(const Codestream& cs, bool asMeant) {
  PacketReach s;
  if (cs.main.progressions.size() >= 32) return s;  // the decoder refuses the main header
  const uint64_t tiles = cs.TilesX() * cs.TilesY(), components = cs.comps.size();
  const MainResolutions main(cs);
  auto count = [&](Reach reach, uint64_t first, uint64_t number) {
    if (reach == Reach::None) s.none = std::min(s.none, first);
    if (reach == Reach::Coarser) s.coarser = std::min(s.coarser, first);
    if (reach != Reach::Some) return;
    s.incomplete = std::min(s.incomplete, first);
    s.incompletes += number;
  };
  if (cs.tiles.size() < tiles) {
    uint64_t first = 0;
    while (cs.tiles.count(static_cast<uint32_t>(first))) ++first;
    count(Reached(cs.main.progressions, cs.main.layers, Resolutions(main, nullptr), components, asMeant), first,
          tiles - cs.tiles.size());
  }
  std::vector<Progression> changes;
  for (const auto& [index, own] : cs.tiles) {
    if (cs.main.progressions.empty() && own.progressions.empty()) continue;  // read whole: nothing to count
    changes = cs.main.progressions;
    changes.insert(changes.end(), own.progressions.begin(), own.progressions.end());
    count(Reached(changes, own.styled ? own.layers : cs.main.layers, Resolutions(main, &own), components, asMeant),
          index, 1);
  }
  return s;
}

std::string LeftOutPackets(const Codestream& cs, const PacketReach& read) {
  if (!read.Refused()) return {};
  // Where the changes as meant would be decoded, a component end of 0 that
  // reaches the decoder short is why.
  if (!ReachOf(cs, true).Refused()) {
    auto shortEnd = [](const std::vector<Progression>& changes) -> size_t {
      return static_cast<size_t>(
          std::find_if(changes.begin(), changes.end(), [](const Progression& p) { return p.endShort; }) -
          changes.begin());
    };
    std::string where;
    if (const size_t n = shortEnd(cs.main.progressions); n < cs.main.progressions.size()) {
      where = std::to_string(n + 1) + " in the main header";
    } else {
      uint32_t first = UINT32_MAX;
      for (const auto& [index, own] : cs.tiles)
        if (const size_t m = shortEnd(own.progressions); index < first && m < own.progressions.size()) {
          first = index;
          where = std::to_string(m + 1) + " in the part headers of tile " + std::to_string(index);
        }
    }
    return "its progression change " + where + " has a component end of 0, for all " +
           std::to_string(cs.comps.size()) + " components, which the decoder reads as none";
  }
  if (read.none != UINT64_MAX)
    return "its progression changes leave out every packet of tile " + std::to_string(read.none);
  return "its progression changes leave out every packet of a component's finest resolution in tile " +
         std::to_string(read.coarser) + ", which the decoder then gives at a coarser one";
}

std::string IncompleteTiles(const Codestream& cs, const PacketReach& read) {
  if (read.incompletes == 0) return {};
  if (read.incompletes == 1)
    return "its progression changes leave out some packets of tile " + std::to_string(read.incomplete) +
           ", so it is shown incomplete";
  return "its progression changes leave out some packets of " + std::to_string(read.incompletes) + " of its " +
         std::to_string(cs.TilesX() * cs.TilesY()) + " tiles (tile " + std::to_string(read.incomplete) +
         " first), so they are shown incomplete";
}

}  // namespace tuvik
