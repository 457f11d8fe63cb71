// a6's row roles: its MMX and SSE forms, and the generic forms where it has
// none: the multi-channel 8u and 16u linear roles and the 8u and 16u
// three-channel column sums.
#include "resize/resize_passes.h"
#include "resize/vector_passes.h"

namespace tuvik::a6 {

constinit const resize::Passes kResizePasses = [] {
    resize::Passes p = {TUVIK_RESIZE_TYPE_PASSES(px, 8u), TUVIK_RESIZE_TYPE_PASSES(px, 16u),
                        TUVIK_RESIZE_TYPE_PASSES(a6, 32f), LanczosWeights, nullptr};
    p.u8.linearRowC1 = LinearRow_8u_C1;
    p.u8.linearColumn = LinearColumn_8u;
    p.u16.linearRowC1 = LinearRow_16u_C1;
    p.u16.linearColumn = LinearColumn_16u;
#define TUVIK_A6_OWN_FORMS(field, tag)                        \
    p.field.cubicRowC1 = CubicRow_##tag##_C1;                 \
    p.field.cubicRowC4 = CubicRow_##tag##_C4;                 \
    p.field.cubicRowC3 = CubicRow_##tag##_C3;                 \
    p.field.cubicColumn = CubicColumn_##tag;                  \
    p.field.cubicColumnAC4 = CubicColumn_##tag##_AC4;         \
    p.field.lanczosRowC1 = LanczosRow_##tag##_C1;             \
    p.field.lanczosRowC4 = LanczosRow_##tag##_C4;             \
    p.field.lanczosRowC3 = LanczosRow_##tag##_C3;             \
    p.field.lanczosColumn = LanczosColumn_##tag;              \
    p.field.lanczosColumnAC4 = LanczosColumn_##tag##_AC4;     \
    p.field.superAccumulateC1 = SuperAccumulate_##tag##_C1;   \
    p.field.superAccumulateC4 = SuperAccumulate_##tag##_C4;
    TUVIK_A6_OWN_FORMS(u8, 8u)
    TUVIK_A6_OWN_FORMS(u16, 16u)
#undef TUVIK_A6_OWN_FORMS
    return p;
}();

}  // namespace tuvik::a6
