// Which form each build's table binds: every vector build its own form of
// every role, but the roles that a6 leaves to the generic forms; t7 the very
// functions of w7.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "resize/vector_support.h"

namespace tuvik::test {
namespace {

// Pairs a role name with the bound function's address as a const void*, so passes with different
// signatures can be compared in one list.
struct Entry {
    std::string role;
    const void* fn;
};

// Builds the role name from the type prefix and the stringised member, e.g. "8u" and linearRowC1
// give "8u.linearRowC1".
#define TUVIK_ROLE(member) {type + "." #member, reinterpret_cast<const void*>(p.member)}
template <typename T>
void AddEntries(std::vector<Entry>& out, const std::string& type, const resize::TypePasses<T>& p) {
    // The fixed order lets index i name the same role in the list of every build.
    const Entry entries[] = {
        TUVIK_ROLE(linearRowC1),       TUVIK_ROLE(linearRowC4),       TUVIK_ROLE(linearRowC3),
        TUVIK_ROLE(linearColumn),      TUVIK_ROLE(linearColumnAC4),   TUVIK_ROLE(cubicRowC1),
        TUVIK_ROLE(cubicRowC4),        TUVIK_ROLE(cubicRowC3),        TUVIK_ROLE(cubicColumn),
        TUVIK_ROLE(cubicColumnAC4),    TUVIK_ROLE(lanczosRowC1),      TUVIK_ROLE(lanczosRowC4),
        TUVIK_ROLE(lanczosRowC3),      TUVIK_ROLE(lanczosColumn),     TUVIK_ROLE(lanczosColumnAC4),
        TUVIK_ROLE(superAccumulateC1), TUVIK_ROLE(superAccumulateC4), TUVIK_ROLE(superAccumulateC3)};
    out.insert(out.end(), std::begin(entries), std::end(entries));
}
#undef TUVIK_ROLE

// Returns 18 roles for each of the three types, followed by the two Lanczos weight builders,
// always in the same order: 56 entries in all.
std::vector<Entry> EntriesOf(const resize::Passes& p) {
    std::vector<Entry> e;
    AddEntries(e, "8u", p.u8);
    AddEntries(e, "16u", p.u16);
    AddEntries(e, "32f", p.f32);
    e.push_back({"lanczosWeights", reinterpret_cast<const void*>(p.lanczosWeights)});
    e.push_back({"lanczosWeightsTable", reinterpret_cast<const void*>(p.lanczosWeightsTable)});
    return e;
}

TEST(VectorTables, EveryVectorBuildRunsItsOwnForms) {
    // The eight roles for which a6 binds the generic forms.
    const std::set<std::string> genericInA6 = {"8u.linearRowC4",  "8u.linearRowC3",  "8u.linearColumnAC4",
                                               "16u.linearRowC4", "16u.linearRowC3", "16u.linearColumnAC4",
                                               "8u.superAccumulateC3", "16u.superAccumulateC3"};
    const std::vector<Entry> px = EntriesOf(px::kResizePasses);
    for (const int32_t build : {kA6, kW7}) {
        const std::vector<Entry> own = EntriesOf(PassesOf(build));
        for (size_t i = 0; i < own.size(); ++i) {
            SCOPED_TRACE(std::string(kBuildNames[build]) + " " + own[i].role);
            // A prefix test, which matches both lanczosWeights and lanczosWeightsTable.
            const bool weights = own[i].role.rfind("lanczosWeights", 0) == 0;
            if (weights) {
                // One builder per build: a6 the three-argument form, w7 the one given the table.
                const bool set = own[i].fn != nullptr;
                // Exactly one builder must be set: for a6 lanczosWeights is set and the table
                // builder is null, and for w7 the reverse.
                EXPECT_EQ(set, (build == kA6) == (own[i].role == "lanczosWeights"));
                if (set) {
                    // A builder that is set must be the build's own, not the generic one at the
                    // same index.
                    EXPECT_NE(own[i].fn, px[i].fn);
                }
            } else if (build == kA6 && genericInA6.count(own[i].role)) {
                EXPECT_EQ(own[i].fn, px[i].fn);
            } else {
                EXPECT_NE(own[i].fn, px[i].fn);
            }
        }
    }
}

// Compares every entry, including the null builders, by address.
TEST(VectorTables, T7RunsTheW7Functions) {
    const std::vector<Entry> w7 = EntriesOf(w7::kResizePasses), t7 = EntriesOf(t7::kResizePasses);
    for (size_t i = 0; i < w7.size(); ++i) EXPECT_EQ(t7[i].fn, w7[i].fn) << w7[i].role;
}

}  // namespace
}  // namespace tuvik::test
