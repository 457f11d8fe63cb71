#include "coordinate_bound.h"

#include <climits>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "numbers.h"

namespace tuvik {
namespace {

// Whether the precincts of a tile-component ending at end (on its own grid)
// reach past INT_MAX at some resolution, where its end is rounded up to a
// precinct of 2^exponent.
bool PastIntMax(uint64_t end, const CodingStyle& s, bool vertical, unsigned& exponent) {
  for (unsigned r = 0; r < s.resolutions; ++r) {
    exponent = vertical ? s.precincts[r] >> 4 : s.precincts[r] & 0xFu;
    const int64_t precinct = CeilShift(CeilShift(static_cast<int64_t>(end), s.resolutions - 1u - r), exponent);
    if ((static_cast<uint64_t>(precinct) << exponent) > INT_MAX) return true;
  }
  return false;
}

}  // namespace

std::string UnhandledCoordinates(const Codestream& cs) {
  // A style over the components' steps, for a tile ending at (x1, y1).
  auto check = [&](const CodingStyle& s, uint32_t dx, uint32_t dy, uint64_t x1, uint64_t y1) -> std::string {
    for (const bool vertical : {false, true}) {
      const uint64_t end = vertical ? y1 : x1, step = vertical ? dy : dx;
      unsigned exponent = 0;
      if (PastIntMax((end + step - 1) / step, s, vertical, exponent))
        return "its picture reaches the coordinate " + std::to_string(end) + (vertical ? " down" : " across") +
               ", which with its precincts of " + std::to_string(uint64_t{1} << exponent) + " passes the " +
               std::to_string(INT_MAX) + " the decoder can handle";
    }
    return {};
  };
  // The tiles that end last across and down end where the picture does, in
  // the main header's styles, each over the steps of its components; tiles
  // coded otherwise, where they end, in their own.
  std::vector<const CodingStyle*> styles(cs.comps.size(), &cs.main.style);
  for (const auto& [c, style] : cs.main.components) styles[c] = &style;
  std::set<std::tuple<const CodingStyle*, uint32_t, uint32_t>> checked;
  for (size_t c = 0; c < cs.comps.size(); ++c)
    if (checked.insert({styles[c], cs.comps[c].dx, cs.comps[c].dy}).second)
      if (std::string why = check(*styles[c], cs.comps[c].dx, cs.comps[c].dy, cs.x1, cs.y1); !why.empty()) return why;
  std::set<std::pair<uint32_t, uint32_t>> steps;
  for (const Component& k : cs.comps) steps.insert({k.dx, k.dy});
  for (const auto& [index, own] : cs.tiles) {
    const uint64_t column = index % cs.TilesX(), row = index / cs.TilesX();
    const uint64_t x1 = std::min(cs.x1, cs.tx0 + (column + 1) * cs.tdx),
                   y1 = std::min(cs.y1, cs.ty0 + (row + 1) * cs.tdy);
    if (own.styled)
      for (const auto& [dx, dy] : steps)
        if (std::string why = check(own.style, dx, dy, x1, y1); !why.empty()) return why;
    for (const auto& [c, style] : own.components)
      if (std::string why = check(style, cs.comps[c].dx, cs.comps[c].dy, x1, y1); !why.empty()) return why;
  }
  // The tiles' ends on the reference grid are held in 32 bits too, however
  // the components are subsampled.
  for (const bool vertical : {false, true})
    if (const uint64_t end = vertical ? cs.y1 : cs.x1; end > INT_MAX)
      return "its picture reaches the coordinate " + std::to_string(end) + (vertical ? " down" : " across") +
             ", which passes the " + std::to_string(INT_MAX) + " the decoder can handle";
  return {};
}

}  // namespace tuvik
