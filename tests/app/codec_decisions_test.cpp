// The refusals tuvik decides from what the header walk read, told in one
// order: the first that holds is the file's, at the stage it is told.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "decisions.h"
#include "failure.h"

namespace {

using tuvik::Stage;

// One tile of one component whose progression change reads no layer: the
// changes leave out every packet of tile 0.
tuvik::Codestream LeavingOutEveryPacket() {
  tuvik::Codestream cs;
  cs.x1 = cs.y1 = cs.tdx = cs.tdy = 64;
  cs.comps = {{8, 1, 1}};
  cs.main.progressions = {{0, 1, 0, 1, 0}};
  return cs;
}

TEST(DecisionsTest, TheFirstRefusalThatHoldsIsToldAtItsStage) {
  const std::string leftOut = "its progression changes leave out every packet of tile 0";
  struct Case {
    std::string name;
    tuvik::Codestream cs;
    Stage stage;
    std::string cannot, why;
  };
  std::vector<Case> cases;
  cases.push_back({"packets left out, told after the estimate", LeavingOutEveryPacket(), Stage::AfterEstimate,
                   "decode", leftOut});
  {
    tuvik::Codestream cs = LeavingOutEveryPacket();
    cs.unreadStyle = "in the main header";
    cs.main.styleUnread = true;
    cases.push_back({"a COD in the main header unread, told first", cs, Stage::Headers, "read",
                     "its coding style marker (COD) in the main header is damaged"});
    cs.main.styleUnread = false;
    cs.unreadStyle = "in the part headers of tile 0";
    cases.push_back({"a COD of a tile unread", cs, Stage::Headers, "decode",
                     "its coding style marker (COD) in the part headers of tile 0 is damaged"});
    cs.damage = "1 of its 1 tiles is missing or cut short";
    cases.push_back({"damage before the COD", cs, Stage::Headers, "decode", cs.damage});
    cs.unreadable = "its main header is cut short or damaged";
    cases.push_back({"an unreadable header before damage", cs, Stage::Headers, "read", cs.unreadable});
  }
  {
    tuvik::Codestream cs = LeavingOutEveryPacket();
    cs.x1 = cs.tdx = 1u << 31;
    cases.push_back({"coordinates past the bound before packets left out", cs, Stage::Headers, "decode",
                     "its picture reaches the coordinate 2147483648 across, which with its precincts of 32768 "
                     "passes the 2147483647 the decoder can handle"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tuvik::Decisions d = tuvik::Decide(c.cs);
    ASSERT_TRUE(d.refusal.has_value());
    EXPECT_EQ(d.refusal->stage, c.stage);
    EXPECT_EQ(d.refusal->cannot, c.cannot);
    EXPECT_EQ(d.refusal->why, c.why);
    EXPECT_TRUE(d.warnings.empty());
    const Stage other = c.stage == Stage::Headers ? Stage::AfterEstimate : Stage::Headers;
    EXPECT_NO_THROW(d.Refuse(other, "in.jp2"));
    try {
      d.Refuse(c.stage, "in.jp2");
      ADD_FAILURE() << "not refused";
    } catch (const tuvik::Failure& e) {
      EXPECT_EQ(std::string(e.what()), "cannot " + c.cannot + " \"in.jp2\": " + c.why);
    }
  }
}

TEST(DecisionsTest, FilesThatConvertKeepTheirWarningsInOrder) {
  tuvik::Codestream cs = LeavingOutEveryPacket();
  cs.main.layers = 2;
  cs.main.progressions = {{0, 6, 0, 1, 1}};  // the first of two layers, at every resolution
  cs.mayBeCut = true;
  const tuvik::Decisions d = tuvik::Decide(cs);
  EXPECT_FALSE(d.refusal.has_value());
  EXPECT_EQ(d.warnings, (std::vector<std::string>{
                            "its progression changes leave out some packets of tile 0, so it is shown incomplete",
                            "it has no end marker, so it may have been cut short"}));
}

}  // namespace
