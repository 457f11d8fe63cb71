// Integer rounding the estimate, the header checks and the colour
// conversion share.
#pragma once

#include <cstdint>

namespace tuvik {

// a / b rounded up.
inline uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// a / 2^e rounded up and down, for a that may be negative.
inline int64_t CeilShift(int64_t a, unsigned e) { return -((-a) >> e); }
inline int64_t FloorShift(int64_t a, unsigned e) { return a >> e; }

}  // namespace tuvik
