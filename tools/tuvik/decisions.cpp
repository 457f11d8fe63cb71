#include "decisions.h"

#include <functional>

#include "coordinate_bound.h"
#include "failure.h"
#include "progression.h"

namespace tuvik {
namespace {

std::optional<Refusal> Unless(Stage stage, const std::string& cannot, const std::string& why) {
  if (why.empty()) return std::nullopt;
  return Refusal{stage, cannot, why};
}

}  // namespace

void Decisions::Refuse(Stage stage, const std::string& input) const {
  if (refusal && refusal->stage == stage) throw Failure(Cannot(refusal->cannot, input, refusal->why));
}

Decisions Decide(const Codestream& cs) {
  Decisions d;
  // How far the progression changes reach, worked out once the walk has
  // read every header.
  std::optional<PacketReach> reach;
  auto reached = [&]() -> const PacketReach& {
    if (!reach) reach = ReachOf(cs, false);
    return *reach;
  };
  // The refusals, in the order they are told: the first that holds is the
  // file's, and those after it are not looked at, as they rest on what the
  // walk may have left unread.
  const std::function<std::optional<Refusal>()> refusals[] = {
      // The boxes, the start of the codestream or its main header, as the
      // walk found them.
      [&] { return Unless(Stage::Headers, "read", cs.unreadable); },
      // Tile parts missing, cut, out of order or unreadable, and
      // progression changes outside the standard's ranges.
      [&] { return Unless(Stage::Headers, "decode", cs.damage); },
      // Precincts past the coordinates the decoder can hold.
      [&] { return Unless(Stage::Headers, "decode", UnhandledCoordinates(cs)); },
      // A COD the decoder cannot read leaves the changes' layers unknown:
      // that, not the packets they would leave out, is why.
      [&] {
        const bool told = !cs.unreadStyle.empty() && reached().Refused();
        return Unless(Stage::Headers, cs.main.styleUnread ? "read" : "decode",
                      told ? "its coding style marker (COD) " + cs.unreadStyle + " is damaged" : "");
      },
      // Changes that leave out every packet of a tile, or of a component's
      // finest resolution.
      [&] { return Unless(Stage::AfterEstimate, "decode", LeftOutPackets(cs, reached())); },
  };
  for (const auto& refusal : refusals)
    if ((d.refusal = refusal())) return d;

  if (std::string incomplete = IncompleteTiles(cs, reached()); !incomplete.empty()) d.warnings.push_back(incomplete);
  if (cs.mayBeCut) d.warnings.push_back("it has no end marker, so it may have been cut short");
  return d;
}

}  // namespace tuvik
