/*
 * Checks the build-binding code against fake dispatch tables and a recording failure report. It
 * covers the waterfall order of builds for each level and silent binding when a level's best build
 * has every entry. It also covers falling down the waterfall when an entry is missing, and the
 * copy, beep and box report with every slot trapped when nothing binds. The last tests check that
 * a trapped slot aborts and that the load notification binds the real global table only for reason
 * 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/binding.h"
#include "frame/exports.h"

namespace tuvik::test {
namespace {

// Records the platform calls of a failure report.
struct ReportLog {
    // Static so the plain function pointers handed to FailureReport can reach it; Report clears
    // only calls, so the other fields keep the last values written until a new report overwrites
    // them.
    static inline std::vector<std::string> calls;
    static inline std::string text, caption;
    static inline uint32_t beepType = 0, style = 0;
    // Starts non-null, so a later check that owner is nullptr shows Box was handed a null owner.
    static inline void* owner = &calls;

    static char* Copy(char* buffer, const char* s) {
        calls.push_back("copy");
        return platform_strcpy(buffer, s);
    }
    // Copies up to and including the terminating zero and returns the start of the destination
    // buffer.
    static char* platform_strcpy(char* d, const char* s) {
        char* r = d;
        while ((*d++ = *s++) != '\0') {}
        return r;
    }
    static int32_t Beep(uint32_t type) {
        calls.push_back("beep");
        beepType = type;
        return 1;
    }
    // Text and caption are stored as std::string copies, so the checks still hold after the
    // caller's buffers are gone.
    static int32_t Box(void* o, const char* t, const char* c, uint32_t s) {
        calls.push_back("box");
        owner = o;
        text = t;
        caption = c;
        style = s;
        return 1;
    }
    static FailureReport Report() {
        calls.clear();
        return FailureReport{&Copy, &Beep, &Box};
    }
};

// A three-row table with recognisable entries: entry(row, build).
struct FakeTable {
    // Each row's slot points into slots and each build entry at its own marks cell, so a slot's
    // address alone tells which row and build it was bound to.
    void* slots[3] = {};
    int marks[3][4] = {};
    DispatchEntry rows[3];

    FakeTable() {
        for (int r = 0; r < 3; ++r) {
            rows[r].slot = &slots[r];
            for (int b = 0; b < 4; ++b) rows[r].build[b] = &marks[r][b];
        }
    }
    void* entry(int r, int b) { return &marks[r][b]; }
    // True only when every one of the three slots holds build b's entry for its own row; a slot
    // that is null or holds another build's entry fails it.
    bool Holds(int b) {
        for (int r = 0; r < 3; ++r) {
            if (slots[r] != entry(r, b)) return false;
        }
        return true;
    }
};

TEST(Waterfall, TriesTheBestBuildFirstAndEndsEveryRowWithPx) {
    // Each level's row counts down from the level to build 0 and then holds 4, with zeros after
    // it; level 2 tries 2, 1, 0, then 4.
    const int32_t expected[4][5] = {{0, 4, 0, 0, 0}, {1, 0, 4, 0, 0}, {2, 1, 0, 4, 0}, {3, 2, 1, 0, 4}};
    for (int l = 0; l < 4; ++l) {
        for (int i = 0; i < 5; ++i) EXPECT_EQ(kWaterfall[l][i], expected[l][i]) << "level " << l << " item " << i;
    }
}

TEST(Binding, EveryLevelBindsItsBestBuildSilently) {
    for (int32_t level = 0; level < 4; ++level) {
        FakeTable t;
        // The level's own build has every row here, so SetLibrary returns 1 without a single
        // report call.
        EXPECT_EQ(SetLibrary(t.rows, 3, level, ReportLog::Report()), 1);
        EXPECT_TRUE(t.Holds(level)) << "level " << level;
        EXPECT_TRUE(ReportLog::calls.empty());
    }
}

TEST(Binding, MissingEntryFallsDownTheWaterfallOverwritingPartialFills) {
    // Level 3 with a null t7 entry in the last row: t7 fills two slots, then w7
    // overwrites all of them.
    FakeTable t;
    t.rows[2].build[kT7] = nullptr;
    EXPECT_EQ(SetLibrary(t.rows, 3, 3, ReportLog::Report()), 1);
    EXPECT_TRUE(t.Holds(kW7));
    EXPECT_TRUE(ReportLog::calls.empty());

    // A failed FillSlots leaves the rows before the null entry bound.
    FakeTable u;
    u.rows[1].build[kA6] = nullptr;
    EXPECT_EQ(FillSlots(u.rows, 3, kA6), 0);
    EXPECT_EQ(u.slots[0], u.entry(0, kA6));
    EXPECT_EQ(u.slots[1], nullptr);
    // A later fill with a complete build rebinds every row, including the one the failed fill had
    // already written.
    EXPECT_EQ(FillSlots(u.rows, 3, kPx), 1);
    EXPECT_TRUE(u.Holds(kPx));
}

TEST(Binding, FailureBeepsShowsTheBoxAndTrapsEverySlot) {
    struct Case {
        const char* what;
        int32_t rows;
        int32_t level;
        unsigned nullBuilds;  // bit b: build b lacks the row-1 entry
    };
    // Level 0 fails once px lacks row 1, because px is its only build before the 4. Level 2 fails
    // because every build it tries lacks row 1. Levels 4 and -1 lie outside the four waterfall
    // rows, and zero rows still count as a failure.
    const Case cases[] = {
        {"px missing on level 0", 3, 0, 1u << kPx},
        {"w7, a6 and px missing on level 2", 3, 2, 1u << kW7 | 1u << kA6 | 1u << kPx},
        {"level 4", 3, 4, 0},
        {"level -1", 3, -1, 0},
        {"no rows", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTable t;
        for (int b = 0; b < 4; ++b) {
            if (c.nullBuilds & (1u << b)) t.rows[1].build[b] = nullptr;
        }
        EXPECT_EQ(AttachProcess(t.rows, c.rows, c.level, ReportLog::Report()), 0);
        // The report makes exactly three calls, in the order copy, beep, box.
        EXPECT_EQ(ReportLog::calls, (std::vector<std::string>{"copy", "beep", "box"}));
        EXPECT_EQ(ReportLog::beepType, 0x10u);
        EXPECT_EQ(ReportLog::owner, nullptr);
        EXPECT_EQ(ReportLog::text, " No zub matching to CPU was found during the Waterfall");
        EXPECT_EQ(ReportLog::caption, "Set zub library error");
        EXPECT_EQ(ReportLog::style, 0x10u);
        // After a failure every slot holds UnboundExport, so a later call through any export
        // reaches the trap rather than a null or stale entry.
        for (int r = 0; r < c.rows; ++r) {
            EXPECT_EQ(t.slots[r], reinterpret_cast<void*>(&UnboundExport)) << "slot " << r << " not trapped";
        }
    }
}

TEST(BindingDeathTest, TrappedExportAbortsWithAMessage) {
    FakeTable t;
    TrapSlots(t.rows, 3);
    // The trapped slot is called as a function taking no arguments; the trap must abort with its
    // message however it is reached.
    auto call = reinterpret_cast<void (*)()>(t.slots[1]);
    EXPECT_DEATH(call(), "no processor build could be bound");
}

TEST(Binding, LoadNotificationBindsOnAttachOnly) {
    std::vector<void*> saved;
    // The real dispatch table is global, so its slots are saved and cleared here and written back
    // at the end, keeping this test's bindings from leaking into later tests.
    for (int i = 0; i < kDispatchRowCount; ++i) {
        saved.push_back(*kDispatchTable[i].slot);
        *kDispatchTable[i].slot = nullptr;
    }
    // Reasons other than 1 still return 1 but leave every slot null.
    for (uint32_t reason : {0u, 2u, 3u}) {
        EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
        for (int i = 0; i < kDispatchRowCount; ++i) EXPECT_EQ(*kDispatchTable[i].slot, nullptr);
    }
    // No processor on the market carries the maker's vendor string: px.
    EXPECT_EQ(DllMain(nullptr, 1, nullptr), 1);
    for (int i = 0; i < kDispatchRowCount; ++i) EXPECT_EQ(*kDispatchTable[i].slot, kDispatchTable[i].build[kPx]);
    // Puts the saved bindings back.
    for (int i = 0; i < kDispatchRowCount; ++i) *kDispatchTable[i].slot = saved[size_t(i)];
}

}  // namespace
}  // namespace tuvik::test
