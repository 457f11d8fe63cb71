#include <cstring>

#include "frame/checks.h"
#include "jpeg2000/and_c.h"

namespace tuvik::px {
namespace {

#include "jpeg2000/and_c_one.inc"

// A plain loop: the compiler vectorises it for plain x86-64.
void AndRow(const uint8_t* s, uint8_t* d, int32_t n, uint32_t value) {
    for (int32_t i = 0; i < n; ++i) AndOne(s + 4 * i, d + 4 * i, value);
}
void AndDone() {}

}  // namespace

#include "jpeg2000/and_c_ops.inc"

}  // namespace tuvik::px
