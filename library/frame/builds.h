// Processor builds. Every build lives in its own namespace and its sources are
// compiled with only its own instruction set; helpers shared by the builds must
// be declared inside the build namespace too, or the linker may hand one
// build's inline copy (say, SSE3 code) to another.
#pragma once

#include <cstdint>

#include "tuvikDll.h"

namespace tuvik {

enum Build : int32_t { kPx = 0, kA6 = 1, kW7 = 2, kT7 = 3 };
inline constexpr int32_t kBuildCount = 4;
inline constexpr const char* kBuildNames[kBuildCount] = {"px", "a6", "w7", "t7"};

}  // namespace tuvik

// Declares the same functions in every build namespace.
#define TUVIK_IN_EVERY_BUILD(...)  \
    namespace px { __VA_ARGS__ }   \
    namespace a6 { __VA_ARGS__ }   \
    namespace w7 { __VA_ARGS__ }   \
    namespace t7 { __VA_ARGS__ }
