/*
 * Feeds the shared border code the w7 fill and copy thresholds, plus a run copier that forwards to
 * CopyBlock.
 */
#include <cstring>

#include "frame/border.h"
#include "frame/checks.h"
#include "frame/region.h"

namespace tuvik::w7 {
namespace {

constexpr int32_t kFillAbove = 6;
constexpr int32_t kCopyAbove = 0;

inline void CopyRun(const uint8_t* src, uint8_t* dst, int64_t bytes, bool stream) { CopyBlock(src, dst, bytes, stream); }

}  // namespace

#include "frame/vector_border.inc"

}  // namespace tuvik::w7
