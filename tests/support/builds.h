// Parameterising tests over the four processor builds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include "frame/exports.h"

namespace tuvik::test {

inline const int32_t kAllBuilds[] = {kPx, kA6, kW7, kT7};

inline std::string BuildName(const testing::TestParamInfo<int32_t>& info) { return kBuildNames[info.param]; }

// Instantiates a TEST_P suite once per build: px, a6, w7, t7.
#define TUVIK_INSTANTIATE_FOR_EVERY_BUILD(suite) \
    INSTANTIATE_TEST_SUITE_P(Builds, suite, testing::ValuesIn(::tuvik::test::kAllBuilds), ::tuvik::test::BuildName)

// Random inputs with a fixed seed that TUVIK_SEED overrides; failures print it.
inline uint32_t Seed() {
    static const uint32_t seed = [] {
        const char* s = std::getenv("TUVIK_SEED");
        return s ? uint32_t(std::strtoul(s, nullptr, 0)) : 0x5eed2026u;
    }();
    return seed;
}

inline std::mt19937& Random() {
    static std::mt19937 rng(Seed());
    return rng;
}

#define TUVIK_SEED_TRACE() SCOPED_TRACE(testing::Message() << "TUVIK_SEED=" << ::tuvik::test::Seed())

}  // namespace tuvik::test
