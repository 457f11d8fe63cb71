/*
 * Drives processor classification through a fake CPUID source. FakeCpuid answers leaves 0, 1,
 * 0x80000000 and 0x80000001 from the global current. Each case stores a processor there before
 * calling ClassifyProcessor and LevelOfProcessor with kFake, so the calls see whatever was stored
 * last. Make builds processors of a given family and feature set. The last test instead queries
 * the real processor through the overloads that take no source.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frame/cpu.h"

namespace tuvik::test {
namespace {

// A processor as CPUID describes it.
struct FakeProcessor {
    // Defaults: CPUID present, the vendor string the classifier accepts, family 6 with no
    // features, one logical processor, and extended leaves up to 0x80000008.
    int32_t hasCpuid = 1;
    const char* vendor = "GenuineVorda";
    uint32_t family = 6;
    bool mmx = false, sse = false, sse2 = false, htt = false, sse3 = false, lm = false;
    uint32_t logical = 1;
    uint32_t maxExtended = 0x80000008u;
};

FakeProcessor current;

int32_t FakeHasCpuid() { return current.hasCpuid; }

void FakeCpuid(uint32_t leaf, CpuidRegs* r) {
    *r = {};
    const FakeProcessor& p = current;
    // Leaf 0 reports 1 as the highest standard leaf and spreads the vendor over ebx, edx and ecx
    // in that order; the memcpy calls read 12 bytes, so a vendor must have at least 12 characters.
    if (leaf == 0) {
        r->eax = 1;
        std::memcpy(&r->ebx, p.vendor, 4);
        std::memcpy(&r->edx, p.vendor + 4, 4);
        std::memcpy(&r->ecx, p.vendor + 8, 4);
    } else if (leaf == 1) {
        r->eax = p.family << 8 | 0x0F0F00F0u;  // extended family and model set, ignored
        // The logical processor count sits in ebx from bit 16; the features sit at edx bits 23,
        // 25, 26 and 28 and at ecx bit 0.
        r->ebx = p.logical << 16;
        r->edx = uint32_t(p.mmx) << 23 | uint32_t(p.sse) << 25 | uint32_t(p.sse2) << 26 | uint32_t(p.htt) << 28;
        r->ecx = uint32_t(p.sse3);
    } else if (leaf == 0x80000000u) {
        r->eax = p.maxExtended;
    } else if (leaf == 0x80000001u && p.maxExtended >= 0x80000001u) {
        r->edx = uint32_t(p.lm) << 29;
    }
}

const CpuidSource kFake{&FakeHasCpuid, &FakeCpuid};

struct Case {
    const char* what;
    FakeProcessor p;
    uint32_t code;
    int32_t level;
};

FakeProcessor Make(uint32_t family, bool mmx, bool sse, bool sse2, bool sse3, bool htt = false, uint32_t logical = 1,
                   bool lm = false) {
    FakeProcessor p;
    p.family = family;
    p.mmx = mmx; p.sse = sse; p.sse2 = sse2; p.sse3 = sse3; p.htt = htt; p.logical = logical; p.lm = lm;
    return p;
}

TEST(Classification, FollowsTheTableOfFamiliesAndFeatures) {
    FakeProcessor noCpuid = Make(15, true, true, true, true);
    noCpuid.hasCpuid = 0;
    FakeProcessor other = Make(15, true, true, true, true, true, 2, true);
    other.vendor = "AuthenticAMD";
    FakeProcessor almost = Make(6, true, true, true, false);
    almost.vendor = "GenuineVordb";
    FakeProcessor noExtendedLeaf = Make(15, true, true, true, true, false, 1, true);
    noExtendedLeaf.maxExtended = 0x80000000u;

    // Only the accepted vendor classifies: the other vendor string gives 0 even with every
    // feature. In family 15, code 7 needs both HTT and more than one logical processor. A missing
    // extended leaf counts as no 64-bit support, giving 8 rather than 32. Families 4, 8 and 14
    // give 0.
    const Case cases[] = {
        {"no CPUID", noCpuid, 0, 0},
        {"other vendor with every feature", other, 0, 0},
        {"vendor differing in its last letter", almost, 0, 0},
        {"family 7", Make(7, false, false, false, false), 16, 1},
        {"family 15 without SSE2", Make(15, true, true, false, true), 17, 1},
        {"family 15, SSE3, 64-bit", Make(15, true, true, true, true, false, 1, true), 32, 3},
        {"family 15, SSE3", Make(15, true, true, true, true), 8, 3},
        {"family 15, extended leaf missing", noExtendedLeaf, 8, 3},
        {"family 15, SSE2, two logical processors", Make(15, true, true, true, false, true, 2), 7, 2},
        {"family 15, SSE2, HTT with one logical processor", Make(15, true, true, true, false, true, 1), 6, 2},
        {"family 15, SSE2, many logical without HTT", Make(15, true, true, true, false, false, 4), 6, 2},
        {"family 5 with MMX", Make(5, true, false, false, false), 2, 0},
        {"family 5", Make(5, false, false, false, false), 1, 0},
        {"family 6 with SSE2 and SSE3", Make(6, true, true, true, true), 9, 2},
        {"family 6 with SSE", Make(6, true, true, false, false), 5, 1},
        {"family 6 with MMX", Make(6, true, false, false, false), 4, 0},
        {"family 6 bare", Make(6, false, false, false, false), 3, 0},
        {"family 4", Make(4, true, true, true, true), 0, 0},
        {"family 8", Make(8, true, true, true, true), 0, 0},
        {"family 14", Make(14, true, true, true, true), 0, 0},
    };
    for (const Case& c : cases) {
        // FakeCpuid reads current, so it must hold the case's processor before the calls.
        current = c.p;
        EXPECT_EQ(ClassifyProcessor(kFake), c.code) << c.what;
        EXPECT_EQ(LevelOfProcessor(kFake), c.level) << c.what;
    }
}

TEST(Classification, ReadsTheFeatureRecord) {
    current = Make(15, true, false, true, true, true, 3, true);
    ProcessorFeatures f{};
    ReadProcessorFeatures(&f, kFake);
    EXPECT_EQ(f.family, 15);
    EXPECT_EQ(f.mmx, 1);
    EXPECT_EQ(f.sse, 0);
    EXPECT_EQ(f.sse2, 1);
    EXPECT_EQ(f.multiThreading, 1);
    EXPECT_EQ(f.sse3, 1);
    EXPECT_EQ(f.extended64, 1);
    // With the extended leaf gone, the 64-bit flag reads 0 even though lm is still set.
    current.maxExtended = 0x80000000u;
    ReadProcessorFeatures(&f, kFake);
    EXPECT_EQ(f.extended64, 0);
}

TEST(Classification, ThisMachineHasCpuidAndGetsPx) {
    // These overloads query the real processor, which is not matched as the maker's, so its level
    // is 0.
    EXPECT_EQ(HasCpuid(), 1);
    EXPECT_EQ(IsMakerProcessor(), 0);
    EXPECT_EQ(LevelOfProcessor(), 0);
}

}  // namespace
}  // namespace tuvik::test
