/*
 * Checks the static export table against the full list of 37 names the library exports.
 * kExportRows and kDispatchTable are indexed in parallel up to kDispatchRowCount, and each row
 * carries a name, a row index and an ordinal. The tests require three things. Each ordinal must
 * match the byte order of the names and equal the name's 1-based rank in the sorted full list. Row
 * indices must rise through the table. Each dispatch entry must have its own slot and a non-null
 * function for every build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/builds.h"

namespace tuvik::test {
namespace {

// Every ordered pair is compared, including a row with itself, where both sides are false; for
// example "zubiFree" sorts before "zubsFree" ('i' < 's'), so its ordinal must be the smaller.
TEST(ExportTable, OrdinalsFollowTheByteOrderOfTheNames) {
    for (int i = 0; i < kDispatchRowCount; ++i) {
        for (int j = 0; j < kDispatchRowCount; ++j) {
            const ExportRow &a = kExportRows[i], &b = kExportRows[j];
            EXPECT_EQ(std::strcmp(a.name, b.name) < 0, a.ordinal < b.ordinal) << a.name << " vs " << b.name;
        }
    }
}

// Every name the finished library exports: a row's ordinal is its rank here,
// whether or not the other rows are built yet.
TEST(ExportTable, OrdinalsAreRanksAmongAllExportNames) {
    // Position k holds the name whose row field is k, so the list must stay in row order; the
    // first loop below relies on that, and only then is it sorted.
    std::vector<std::string> all = {
        "zubsGetLibVersion", "zubsMalloc_8u", "zubiDecodeGetBufSize_JPEG2K", "zubsFree",
        "zubiDecodeCodeBlock_JPEG2K_1u32s_C1R", "zubiRShiftC_32s_C1IR", "zubiLShiftC_32s_C1IR",
        "zubiComplement_32s_C1IR", "zubiEncodeInitAlloc_JPEG2K", "zubiEncodeFree_JPEG2K", "zubiEncodeGetDist_JPEG2K",
        "zubiEncodeGetRate_JPEG2K", "zubiEncodeStoreBits_JPEG2K_1u", "zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R",
        "zubiFree", "zubiMalloc_8u_C1", "zubiMulC_32f_C1IR", "zubiRCTInv_JPEG2K_32s_P3IR", "zubiICTInv_JPEG2K_32f_P3IR",
        "zubiCopy_32f_C1R", "zubiWTInvRow_D97_JPEG2K_32f_C1R", "zubiWTInvCol_D97_JPEG2K_32f_C1R",
        "zubiWTInvRow_B53_JPEG2K_32s_C1R", "zubiWTInvCol_B53_JPEG2K_32s_C1R", "zubsCopy_8u",
        "zubiRCTFwd_JPEG2K_32s_P3IR", "zubiICTFwd_JPEG2K_32f_P3IR", "zubiWTFwdRow_B53_JPEG2K_32s_C1R",
        "zubiWTFwdCol_B53_JPEG2K_32s_C1R", "zubiWTFwdRow_D97_JPEG2K_32f_C1R", "zubiWTFwdCol_D97_JPEG2K_32f_C1R",
        "zubiSet_8u_C1R", "zubjGetLibVersion", "zubiGetLibVersion", "zubiResize_32f_C3R", "zubiResizeCenter_32f_C1R",
        "zubiCopyReplicateBorder_32s_C1R"};
    // Adding or dropping a name shifts the ranks of the others, so the count is pinned before
    // anything is compared.
    ASSERT_EQ(all.size(), 37u);
    for (int i = 0; i < kDispatchRowCount; ++i) {
        const ExportRow& r = kExportRows[i];
        ASSERT_LT(size_t(r.row), all.size());
        EXPECT_EQ(all[size_t(r.row)], r.name) << "row " << r.row;
    }
    // std::string compares by byte, as strcmp does in the first test, so the sorted position gives
    // the same order; the smallest name gets ordinal 1, hence rank + 1.
    std::sort(all.begin(), all.end());
    for (int i = 0; i < kDispatchRowCount; ++i) {
        const ExportRow& r = kExportRows[i];
        const auto rank = std::find(all.begin(), all.end(), r.name) - all.begin();
        EXPECT_EQ(r.ordinal, rank + 1) << r.name;
    }
}

// The ranges 0 to 36 and 1 to 37 match the 37 names above; strictly rising rows also forbid a row
// appearing twice.
TEST(ExportTable, RowsAreInOrderWithinTheTableAndEveryBuildHasAnEntry) {
    std::set<void*> slots;
    for (int i = 0; i < kDispatchRowCount; ++i) {
        const ExportRow& r = kExportRows[i];
        EXPECT_GE(r.row, 0);
        EXPECT_LT(r.row, 37);
        EXPECT_GE(r.ordinal, 1);
        EXPECT_LE(r.ordinal, 37);
        if (i > 0) {
            EXPECT_LT(kExportRows[i - 1].row, r.row) << r.name;
        }
        // set::insert reports false in .second when the slot pointer is already present, so two
        // rows sharing a slot fail here.
        EXPECT_TRUE(slots.insert(kDispatchTable[i].slot).second) << r.name << " shares a slot";
        // The build index runs from 0 to kBuildCount - 1, so a build left without a function for
        // this row fails.
        for (int b = 0; b < kBuildCount; ++b) EXPECT_NE(kDispatchTable[i].build[b], nullptr) << r.name << " " << b;
    }
}

}  // namespace
}  // namespace tuvik::test
