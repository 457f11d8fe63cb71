#include "colour_rules.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

#include "bmp.h"
#include "colour.h"
#include "failure.h"

namespace tuvik {

std::optional<OPJ_COLOR_SPACE> TileWiseColourSpace(const Codestream& jp2) {
  if (jp2.wholeColours) return std::nullopt;
  return jp2.enumeratedColours == 16   ? OPJ_CLRSPC_SRGB
         : jp2.enumeratedColours == 17 ? OPJ_CLRSPC_GRAY
                                       : OPJ_CLRSPC_UNSPECIFIED;
}

void RefuseUnwritable(const Codestream& cs, bool jp2, OPJ_COLOR_SPACE bareSpace, const std::string& input) {
  struct Channel {
    uint32_t prec, dx, dy;
    bool colour;
  };
  std::vector<Channel> channels;
  for (const Component& k : cs.comps) channels.push_back({k.prec, k.dx, k.dy, true});
  if (!cs.paletteDepths.empty()) {
    if (cs.paletteSources.size() < cs.paletteDepths.size()) return;
    std::vector<Channel> mapped;
    for (size_t i = 0; i < cs.paletteDepths.size(); ++i) {
      if (cs.paletteSources[i] >= channels.size()) return;
      const Channel& index = channels[cs.paletteSources[i]];
      mapped.push_back({cs.paletteDepths[i], index.dx, index.dy, true});
    }
    channels = std::move(mapped);
  }
  std::vector<bool> defined(channels.size(), false);
  for (const auto& [channel, type, association] : cs.channelDefinitions) {
    if (channel >= channels.size() || defined[channel] || type > 2) return;
    defined[channel] = true;
    channels[channel].colour = type == 0;
  }
  const bool ordered = !cs.channelsDefined;
  std::vector<Channel> colour;
  std::copy_if(channels.begin(), channels.end(), std::back_inserter(colour), [](const Channel& c) { return c.colour; });

  // How many colour channels ToDisplay shows, and whether in three planes;
  // a profile shows one at least, perhaps as grey. Channels that describe
  // no colours are shown by their grids, in three planes where sure: where
  // the order is open, only if they all share one.
  const bool profile = jp2 && cs.coloursGiven && cs.firstColours == 0;
  const bool grey = jp2 ? cs.firstColours == 17 : bareSpace == OPJ_CLRSPC_GRAY;
  const bool cmyk = jp2 ? cs.firstColours == 12 : bareSpace == OPJ_CLRSPC_CMYK;
  const bool described = jp2 && cs.coloursGiven;
  size_t shown = 1;
  if (!profile) {
    if (jp2 && cs.firstColours == 14) {
      shown = 3;  // CIELab
    } else if (cmyk) {
      shown = 4;
    } else if (!grey && !described) {
      std::vector<std::array<uint32_t, 2>> grids;
      for (const Channel& c : colour) grids.push_back({c.dx, c.dy});
      const bool oneGrid = std::all_of(grids.begin(), grids.end(), [&](const auto& g) { return g == grids[0]; });
      if (ordered ? ShowUndescribed(grids) != Undescribed::Grey : oneGrid && grids.size() >= 3)
        shown = 3;
    } else if (!grey && colour.size() >= 3) {
      shown = 3;
    }
  }
  if (colour.size() < shown) return;
  const bool planes = !profile && shown > 1;

  const auto deep = [](const Channel& c) { return c.prec > 31; };
  const bool unusable =
      ordered ? std::any_of(colour.begin(), colour.begin() + static_cast<std::ptrdiff_t>(profile ? 1 : shown), deep)
              : std::all_of(colour.begin(), colour.end(), deep) ||
                    (!profile && shown == colour.size() && std::any_of(colour.begin(), colour.end(), deep));
  if (unusable) throw Failure("\"" + input + "\" has unusable components");

  // The picture's grid is that of the finest channel it shows: no coarser
  // than the first, or than the coarsest where the order is open. Any span
  // holds at least its length over the step of the grid's columns.
  uint64_t dx = colour.front().dx, dy = colour.front().dy;
  if (!ordered) {
    for (const Channel& c : colour) {
      dx = std::max<uint64_t>(dx, c.dx);
      dy = std::max<uint64_t>(dy, c.dy);
    }
  }
  const uint64_t width = (cs.x1 - cs.x0) / dx, height = (cs.y1 - cs.y0) / dy;
  if (width > INT32_MAX || height > INT32_MAX) throw Failure("\"" + input + "\" has an unusable size");
  RequireBitmap(width, height, planes ? 24 : 8);
}

}  // namespace tuvik
