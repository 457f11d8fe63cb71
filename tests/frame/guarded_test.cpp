#include <gtest/gtest.h>

#include <cstring>

#include "support/guarded.h"

namespace tuvik::test {
namespace {

// A copy kernel that runs past either end of its run also copies the source's
// guard bytes; the destination must see that as an overwrite.
TEST(GuardedRegion, SeesBytesCopiedFromAnotherRegionsGuards) {
    struct Case { const char* what; int32_t from, to; };
    const Case cases[] = {{"one byte before", -1, 40}, {"one byte after", 0, 41}, {"16 bytes after", 0, 56},
                          {"into the gap between rows", 0, 44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedRegion src(40, 2, 48, 3), dst(40, 2, 48, 3);
        for (int32_t i = 0; i < 40; ++i) src.data()[i] = uint8_t(i * 7 + 1);
        std::memcpy(dst.data(), src.data(), 40);
        EXPECT_TRUE(dst.GuardsIntact());
        std::memcpy(dst.data() + c.from, src.data() + c.from, size_t(c.to - c.from));
        EXPECT_FALSE(dst.GuardsIntact());
    }
}

TEST(GuardedRegion, RowsStartAsCanaryAndMayBeWritten) {
    GuardedRegion g(5, 3, 9, 1);
    for (int32_t r = 0; r < 3; ++r) {
        for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(g.row(r)[c], kCanary);
        std::memset(g.row(r), 0, 5);
    }
    EXPECT_TRUE(g.GuardsIntact());
    g.row(1)[5] = uint8_t(g.row(1)[5] + 1);
    EXPECT_FALSE(g.GuardsIntact());
}

// Rows that overlap (step below the row's bytes) cover every byte from the
// first row's start to the last row's end, and nothing around it.
TEST(GuardedRegion, OverlappingRowsCoverTheirWholeSpan) {
    GuardedRegion g(10, 3, 4, 2);  // rows at 0, 4 and 8: bytes 0 to 17
    std::memset(g.data(), 0, 18);
    EXPECT_TRUE(g.GuardsIntact());
    for (int32_t outside : {-1, 18}) {
        GuardedRegion h(10, 3, 4, 2);
        h.data()[outside] = uint8_t(h.data()[outside] + 1);
        EXPECT_FALSE(h.GuardsIntact()) << "byte " << outside;
    }
}

}  // namespace
}  // namespace tuvik::test
