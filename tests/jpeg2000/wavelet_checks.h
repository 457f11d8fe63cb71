// The argument checks every wavelet pass makes, in their order, as a table:
// the first failing check decides, and a failed call writes nothing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "jpeg2000/plane.h"
#include "support/builds.h"

namespace tuvik::test {

// A filter's forward and inverse pass, along rows or down columns; the row
// and column passes of a filter share their signatures.
template <Export ForwardRow, Export InverseRow, Export ForwardColumn, Export InverseColumn>
struct PassPair {
    using Forward = typename ExportInfo<ForwardRow>::Fn*;
    using Inverse = typename ExportInfo<InverseRow>::Fn*;
    static PassPair Of(int32_t build, bool columns) {
        if (columns) return {BuildEntry<ForwardColumn>(build), BuildEntry<InverseColumn>(build)};
        return {BuildEntry<ForwardRow>(build), BuildEntry<InverseRow>(build)};
    }
    Forward forward;
    Inverse inverse;
};

// forward and inverse are one pass pair of the sample type T.
template <typename T, class Forward, class Inverse>
void ExpectWaveletArgumentChecks(Forward forward, Inverse inverse, int32_t margin) {
    struct Case {
        bool null0, null1, null2;
        int32_t step0, step1, step2, width, height;
        Status expected;
    };
    const Case cases[] = {
        {true, false, false, 0, 0, 0, 0, 0, StatusNullPointer},
        {false, true, false, 40, 40, 40, 2, 2, StatusNullPointer},
        {false, false, true, 0, 40, 40, 0, 2, StatusNullPointer},
        {false, false, false, 0, 40, 40, 0, 2, StatusBadStep},
        {false, false, false, 40, -4, 40, 2, 2, StatusBadStep},
        {false, false, false, 40, 40, 0, -1, 2, StatusBadStep},
        {false, false, false, 40, 40, 40, 0, 2, StatusBadSize},
        {false, false, false, 40, 40, 40, 2, 0, StatusBadSize},
        {false, false, false, 40, 40, 40, -3, -3, StatusBadSize},
    };
    for (const Case& c : cases) {
        Plane p0(4, 4, margin, Random()), p1(4, 4, margin, Random()), p2(4, 4, margin, Random());
        T* d0 = c.null0 ? nullptr : reinterpret_cast<T*>(p0.data());
        T* d1 = c.null1 ? nullptr : reinterpret_cast<T*>(p1.data());
        T* d2 = c.null2 ? nullptr : reinterpret_cast<T*>(p2.data());
        for (WaveletPhase phase : {PhaseLowFirst, PhaseHighFirst}) {
            EXPECT_EQ(forward(d0, c.step0, d1, c.step1, d2, c.step2, c.width, c.height, phase), c.expected);
            EXPECT_EQ(inverse(d0, c.step0, d1, c.step1, c.width, c.height, d2, c.step2, phase), c.expected);
        }
        EXPECT_TRUE(p0.Unchanged() && p1.Unchanged() && p2.Unchanged()) << "a failed call wrote";
    }
}

}  // namespace tuvik::test
