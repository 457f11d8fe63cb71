// What the tests of the basic image operations share: each build's entries,
// guarded regions filled at random, and the element rules the operations
// must follow.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "frame/operations.h"
#include "support/builds.h"
#include "support/guarded.h"
#include "support/machine_state.h"

namespace tuvik::test {

// The internal operations have no row in the export table.
using Set32s = Status (*)(int32_t, int32_t*, int32_t, int32_t, int32_t);
using ShiftOutOfPlace = Status (*)(const int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, int32_t);
inline const Set32s kSet32s[] = {&px::zubiSet_32s_C1R, &a6::zubiSet_32s_C1R, &w7::zubiSet_32s_C1R, &t7::zubiSet_32s_C1R};
inline const ShiftOutOfPlace kLShift[] = {&px::zubiLShiftC_32s_C1R, &a6::zubiLShiftC_32s_C1R, &w7::zubiLShiftC_32s_C1R,
                                          &t7::zubiLShiftC_32s_C1R};
inline const ShiftOutOfPlace kRShift[] = {&px::zubiRShiftC_32s_C1R, &a6::zubiRShiftC_32s_C1R, &w7::zubiRShiftC_32s_C1R,
                                          &t7::zubiRShiftC_32s_C1R};

// Element rules, written independently of the library.
inline uint32_t ComplementOf(uint32_t x) {
    const uint32_t magnitude = (x >> 31) ? ~x + 1 : x;
    return (x & 0x80000000u) | magnitude;
}
inline uint32_t LeftShifted(uint32_t x, uint32_t n) { return n > 31 ? 0 : x << n; }
inline uint32_t RightShifted(uint32_t x, uint32_t n) {
    const bool negative = x >> 31;
    if (n > 31) return negative ? 0xFFFFFFFFu : 0;
    const uint32_t shifted = x >> n;
    return negative && n > 0 ? shifted | ~(0xFFFFFFFFu >> n) : shifted;
}
// A NaN operand gives its own NaN, quieted; the element's wins over value's.
inline uint32_t Product(uint32_t x, uint32_t value) {
    auto isNan = [](uint32_t w) { return (w & 0x7FFFFFFFu) > 0x7F800000u; };
    if (isNan(x)) return x | 0x00400000u;
    if (isNan(value)) return value | 0x00400000u;
    float a, b;
    std::memcpy(&a, &x, 4);
    std::memcpy(&b, &value, 4);
    const volatile float p = a * b;
    const float q = p;
    uint32_t r;
    std::memcpy(&r, &q, 4);
    return r;
}

inline uint32_t Word(GuardedRegion& g, int32_t r, int32_t c) {
    uint32_t w;
    std::memcpy(&w, g.row(r) + 4 * c, 4);
    return w;
}
inline void SetWord(GuardedRegion& g, int32_t r, int32_t c, uint32_t w) { std::memcpy(g.row(r) + 4 * c, &w, 4); }

inline void FillRandom(GuardedRegion& g, int32_t rowBytes, int32_t height, std::mt19937& rng) {
    for (int32_t r = 0; r < height; ++r) {
        for (int32_t i = 0; i < rowBytes; i += 4) {
            const uint32_t w = rng();
            std::memcpy(g.row(r) + i, &w, size_t(std::min(4, rowBytes - i)));
        }
    }
}

// The bytes of a region's rows, gaps left out.
inline std::vector<uint8_t> RegionBytes(GuardedRegion& g, int32_t rowBytes, int32_t height) {
    std::vector<uint8_t> bytes;
    for (int32_t r = 0; r < height; ++r) bytes.insert(bytes.end(), g.row(r), g.row(r) + rowBytes);
    return bytes;
}

// True when neither the region nor anything around it was written.
inline testing::AssertionResult Untouched(GuardedRegion& g, int32_t rowBytes, int32_t height) {
    for (uint8_t b : RegionBytes(g, rowBytes, height))
        if (b != kCanary) return testing::AssertionFailure() << "the region was written";
    return g.GuardsIntact();
}

// Expects a call to leave MXCSR, the x87 control word and the MMX state as
// it found them, and returns its status.
template <typename Call>
Status Observed(Call call) {
    const MachineState before = MachineState::Read();
    const Status status = call();
    ExpectStateKept(before, MachineState::Read());
    return status;
}

}  // namespace tuvik::test
