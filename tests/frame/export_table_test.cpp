#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "support/builds.h"

namespace tuvik::test {
namespace {

TEST(ExportTable, OrdinalsFollowTheByteOrderOfTheNames) {
    for (int i = 0; i < kDispatchRowCount; ++i) {
        for (int j = 0; j < kDispatchRowCount; ++j) {
            const ExportRow &a = kExportRows[i], &b = kExportRows[j];
            EXPECT_EQ(std::strcmp(a.name, b.name) < 0, a.ordinal < b.ordinal) << a.name << " vs " << b.name;
        }
    }
}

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
        EXPECT_TRUE(slots.insert(kDispatchTable[i].slot).second) << r.name << " shares a slot";
        for (int b = 0; b < kBuildCount; ++b) EXPECT_NE(kDispatchTable[i].build[b], nullptr) << r.name << " " << b;
    }
}

}  // namespace
}  // namespace tuvik::test
