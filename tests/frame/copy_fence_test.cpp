#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "support/builds.h"

namespace tuvik::test {
namespace {

// Pages that may be read, between two pages that may not: a copy that reads a
// byte before or after its source faults.
class FencedPages {
public:
    explicit FencedPages(size_t bytes) : page_(size_t(sysconf(_SC_PAGESIZE))) {
        usable_ = (bytes + page_ - 1) / page_ * page_;
        void* p = mmap(nullptr, usable_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
        if (base_) {
            mprotect(base_, page_, PROT_NONE);
            mprotect(base_ + page_ + usable_, page_, PROT_NONE);
        }
    }
    ~FencedPages() {
        if (base_) munmap(base_, usable_ + 2 * page_);
    }
    uint8_t* begin() { return base_ + page_; }
    uint8_t* end() { return base_ + page_ + usable_; }
    bool ok() const { return base_ != nullptr; }

private:
    size_t page_, usable_ = 0;
    uint8_t* base_;
};

class CopyFenceTest : public testing::TestWithParam<int32_t> {};

TEST_P(CopyFenceTest, ReadsNothingOutsideItsSource) {
    const auto copy = BuildEntry<Export::zubsCopy_8u>(GetParam());
    for (int32_t length : {1, 3, 7, 15, 16, 17, 63, 64, 65, 1025, 8191, 8192, 8200, 16383, 16384, 20479, 20480,
                           24583, 262145, 524288, 524289}) {
        FencedPages pages(size_t(length) + 64);
        ASSERT_TRUE(pages.ok());
        std::vector<uint8_t> dst(size_t(length) + 32);
        for (int32_t dstOffset : {0, 1, 7, 12}) {
            // The source run against the fence at its end, then at its start
            // (shifted so both ends meet every alignment).
            for (uint8_t* src : {pages.end() - length, pages.end() - length - 5, pages.begin(), pages.begin() + 9}) {
                if (src < pages.begin()) continue;
                SCOPED_TRACE(testing::Message() << "length " << length << " dst+" << dstOffset << " src at page offset "
                                                << (src - pages.begin()));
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
