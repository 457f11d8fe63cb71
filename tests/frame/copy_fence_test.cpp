/*
 * Copies byte runs with each build's copy entry from a source inside fenced pages into vector
 * storage at several offsets, then compares them. The source is placed against the fence at its
 * end or its start, with small shifts. A read past the run touches the fence, so reaching the
 * compare shows the reads stayed inside.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/builds.h"
#include "support/fenced.h"

namespace tuvik::test {
namespace {

class CopyFenceTest : public testing::TestWithParam<int32_t> {};

TEST_P(CopyFenceTest, ReadsNothingOutsideItsSource) {
    const auto copy = BuildEntry<Export::zubsCopy_8u>(GetParam());
    for (int32_t length : {1, 3, 7, 15, 16, 17, 63, 64, 65, 1025, 8191, 8192, 8200, 16383, 16384, 20479, 20480,
                           24583, 262145, 524288, 524289}) {
        // The 64 spare bytes leave room for the placement shifted 5 back from the end and the one
        // 9 past the start.
        FencedPages pages(size_t(length) + 64);
        ASSERT_TRUE(pages.ok());
        // The 32 spare bytes cover the largest destination offset, 12.
        std::vector<uint8_t> dst(size_t(length) + 32);
        for (int32_t dstOffset : {0, 1, 7, 12}) {
            // The source run against the fence at its end, then at its start
            // (shifted so both ends meet every alignment).
            for (uint8_t* src : {pages.end() - length, pages.end() - length - 5, pages.begin(), pages.begin() + 9}) {
                if (src < pages.begin()) continue;
                SCOPED_TRACE(testing::Message() << "length " << length << " dst+" << dstOffset << " src at page offset "
                                                << (src - pages.begin()));
                // The pattern is rewritten at each placement, because the runs move between
                // placements.
                for (int32_t i = 0; i < length; ++i) src[i] = uint8_t(i * 13 + 5);
                ASSERT_EQ(copy(src, dst.data() + dstOffset, length), StatusOk);
                ASSERT_EQ(std::memcmp(src, dst.data() + dstOffset, size_t(length)), 0);
            }
        }
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(CopyFenceTest);

}  // namespace
}  // namespace tuvik::test
