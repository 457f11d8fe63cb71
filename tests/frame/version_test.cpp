/*
 * Checks, for each build, that the three domains' GetLibVersion entries return one record that
 * stays the same across calls: version 4.1 with text "v4.1", the domain's series and number, the
 * build code, a library name made of "zub", the domain letter, the code and "l.lib", and a date
 * chosen by domain and build.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/builds.h"

namespace tuvik::test {
namespace {

class VersionTest : public testing::TestWithParam<int32_t> {};

TEST_P(VersionTest, EachDomainReturnsItsBuildsConstantRecord) {
    const int32_t b = GetParam();
    const std::string code = kBuildNames[b];
    struct Domain {
        const VersionRecord* (*get)();
        char letter;
        int32_t series, number;
        const char* dates[4];
    };
    const Domain domains[] = {
        {BuildEntry<Export::zubiGetLibVersion>(b), 'i', 10, 84, {"Jul 21 2004", "Jul 21 2004", "Jul 21 2004", "Jul 21 2004"}},
        {BuildEntry<Export::zubjGetLibVersion>(b), 'j', 8, 64, {"Jul 27 2004", "Jul 27 2004", "Jul 28 2004", "Jul 28 2004"}},
        {BuildEntry<Export::zubsGetLibVersion>(b), 's', 11, 88, {"Jul 19 2004", "Jul 20 2004", "Jul 20 2004", "Jul 20 2004"}},
    };
    for (const Domain& d : domains) {
        SCOPED_TRACE(d.letter);
        const VersionRecord* r = d.get();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r, d.get()) << "the same record every call";
        EXPECT_EQ(r->versionMajor, 4);
        EXPECT_EQ(r->versionMinor, 1);
        EXPECT_EQ(r->buildSeries, d.series);
        EXPECT_EQ(r->buildNumber, d.number);
        // Compares four bytes against the code followed by two zero bytes, so the code "px" must
        // appear in buildCode as "px\0\0".
        EXPECT_EQ(std::memcmp(r->buildCode, (code + std::string(2, '\0')).data(), 4), 0);
        EXPECT_STREQ(r->libraryName, ("zub" + std::string(1, d.letter) + code + "l.lib").c_str());
        EXPECT_STREQ(r->versionText, "v4.1");
        // Each domain has four dates, one per build, and the parameter b picks the date.
        EXPECT_STREQ(r->buildDate, d.dates[b]);
    }
}

TUVIK_INSTANTIATE_FOR_EVERY_BUILD(VersionTest);

}  // namespace
}  // namespace tuvik::test
