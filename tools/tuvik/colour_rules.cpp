#include "colour_rules.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "bmp.h"
#include "failure.h"
#include "shown_colours.h"

namespace tuvik {

std::optional<OPJ_COLOR_SPACE> TileWiseColourSpace(const Jp2Colours& jp2) {
  if (jp2.wholeColours) return std::nullopt;
  return jp2.enumeratedColours == Enumerated::Srgb   ? OPJ_CLRSPC_SRGB
         : jp2.enumeratedColours == Enumerated::Grey ? OPJ_CLRSPC_GRAY
                                       : OPJ_CLRSPC_UNSPECIFIED;
}

bool DecodedTileByTile(const Geometry& cs, bool coloursPerTile) {
  return coloursPerTile &&
         std::all_of(cs.comps.begin(), cs.comps.end(), [](const Component& k) { return k.dx == 1 && k.dy == 1; });
}

namespace {

struct Channel {
  uint32_t prec, dx, dy;
  bool colour;
};

// The channels the library makes of the components: a palette's, and
// those its channel definitions leave colour. Nothing where the boxes are
// such that the library may not take them.
std::optional<std::vector<Channel>> ChannelsOf(const Codestream& cs) {
  std::vector<Channel> channels;
  for (const Component& k : cs.comps) channels.push_back({k.prec, k.dx, k.dy, true});
  if (!cs.paletteDepths.empty()) {
    if (cs.paletteSources.size() < cs.paletteDepths.size()) return std::nullopt;
    std::vector<Channel> mapped;
    for (size_t i = 0; i < cs.paletteDepths.size(); ++i) {
      if (cs.paletteSources[i] >= channels.size()) return std::nullopt;
      const Channel& index = channels[cs.paletteSources[i]];
      mapped.push_back({cs.paletteDepths[i], index.dx, index.dy, true});
    }
    channels = std::move(mapped);
  }
  std::vector<bool> defined(channels.size(), false);
  for (const auto& [channel, type, association] : cs.channelDefinitions) {
    if (channel >= channels.size() || defined[channel] || type > 2) return std::nullopt;
    defined[channel] = true;
    channels[channel].colour = type == 0;
  }
  return channels;
}

}  // namespace

void RefuseUnwritable(const Codestream& cs, bool jp2, OPJ_COLOR_SPACE bareSpace, const std::string& input) {
  const std::optional<std::vector<Channel>> channels = ChannelsOf(cs);
  if (!channels) return;
  const bool ordered = !cs.channelsDefined;
  std::vector<Channel> colour;
  std::copy_if(channels->begin(), channels->end(), std::back_inserter(colour),
               [](const Channel& c) { return c.colour; });

  // How many colour channels are shown, and whether in three planes, at
  // the least where the headers leave it open: a profile shows one at
  // least, perhaps as grey; where the order is open, undescribed channels
  // show in three planes only if they all share one grid.
  ColourDescription d;
  d.described = jp2 ? DescribedBy(cs) : DescribedBy(bareSpace);
  d.profileChannels = 1;
  d.profileGrey = true;
  for (const Channel& c : colour) d.grids.push_back({c.dx, c.dy});
  const bool profile = d.described == Described::Profile;
  Showing showing = ShowColours(d);
  if (!ordered && d.described == Described::None) {
    const bool oneGrid = std::all_of(d.grids.begin(), d.grids.end(), [&](const auto& g) { return g == d.grids[0]; });
    showing = oneGrid && d.grids.size() >= 3 ? Showing{Shown::Rgb, 3, 3} : Showing{Shown::Grey, 1, 1};
  }
  const size_t shown = showing.channels;
  if (colour.size() < shown) return;
  const bool planes = showing.planes == 3;

  const auto deep = [](const Channel& c) { return c.prec > 31; };
  const bool unusable =
      ordered ? std::any_of(colour.begin(), colour.begin() + static_cast<std::ptrdiff_t>(shown), deep)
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
