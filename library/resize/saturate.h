// Conversions from double to integers that saturate instead of overflowing.
// Internal linkage: every build compiles its own copy with its own flags.
#pragma once

#include <cstdint>

namespace tuvik::resize {

// Truncation toward zero into the int32 range; not-a-number gives 0.
static inline int32_t TruncateSaturated(double x) {
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return x == x ? int32_t(x) : 0;
}

// The same into the int64 range.
static inline int64_t TruncateSaturated64(double x) {
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return x == x ? int64_t(x) : 0;
}

}  // namespace tuvik::resize
