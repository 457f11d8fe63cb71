// a6's row roles: its MMX and SSE forms, and the generic forms where a6 has
// none (the multi-channel 8u and 16u linear roles, the 8u and 16u
// three-channel column sums).
#include "resize/resize_passes.h"
#include "resize/vector_passes.h"

namespace tuvik::a6 {

constinit const resize::Passes kResizePasses = [] {
    resize::Passes p = px::kGenericPasses;
    p.u8.linearRowC1 = LinearRow_8u_C1;
    p.u8.linearColumn = LinearColumn_8u;
    p.u16.linearRowC1 = LinearRow_16u_C1;
    p.u16.linearColumn = LinearColumn_16u;
    p.f32.linearRowC1 = LinearRow_32f_C1;
    p.f32.linearRowC4 = LinearRow_32f_C4;
    p.f32.linearRowC3 = LinearRow_32f_C3;
    p.f32.linearColumn = LinearColumn_32f;
    p.f32.linearColumnAC4 = LinearColumn_32f_AC4;
    p.u8.cubicRowC1 = CubicRow_8u_C1;
    p.u8.cubicRowC4 = CubicRow_8u_C4;
    p.u8.cubicRowC3 = CubicRow_8u_C3;
    p.u8.cubicColumn = CubicColumn_8u;
    p.u8.cubicColumnAC4 = CubicColumn_8u_AC4;
    p.u16.cubicRowC1 = CubicRow_16u_C1;
    p.u16.cubicRowC4 = CubicRow_16u_C4;
    p.u16.cubicRowC3 = CubicRow_16u_C3;
    p.u16.cubicColumn = CubicColumn_16u;
    p.u16.cubicColumnAC4 = CubicColumn_16u_AC4;
    p.f32.cubicRowC1 = CubicRow_32f_C1;
    p.f32.cubicRowC4 = CubicRow_32f_C4;
    p.f32.cubicRowC3 = CubicRow_32f_C3;
    p.f32.cubicColumn = CubicColumn_32f;
    p.f32.cubicColumnAC4 = CubicColumn_32f_AC4;
    p.lanczosWeights = LanczosWeights;
    p.u8.superAccumulateC1 = SuperAccumulate_8u_C1;
    p.u8.superAccumulateC4 = SuperAccumulate_8u_C4;
    p.u16.superAccumulateC1 = SuperAccumulate_16u_C1;
    p.u16.superAccumulateC4 = SuperAccumulate_16u_C4;
    p.f32.superAccumulateC1 = SuperAccumulate_32f_C1;
    p.f32.superAccumulateC4 = SuperAccumulate_32f_C4;
    p.f32.superAccumulateC3 = SuperAccumulate_32f_C3;
    p.u8.lanczosRowC1 = LanczosRow_8u_C1;
    p.u8.lanczosRowC4 = LanczosRow_8u_C4;
    p.u8.lanczosRowC3 = LanczosRow_8u_C3;
    p.u8.lanczosColumn = LanczosColumn_8u;
    p.u8.lanczosColumnAC4 = LanczosColumn_8u_AC4;
    p.u16.lanczosRowC1 = LanczosRow_16u_C1;
    p.u16.lanczosRowC4 = LanczosRow_16u_C4;
    p.u16.lanczosRowC3 = LanczosRow_16u_C3;
    p.u16.lanczosColumn = LanczosColumn_16u;
    p.u16.lanczosColumnAC4 = LanczosColumn_16u_AC4;
    p.f32.lanczosRowC1 = LanczosRow_32f_C1;
    p.f32.lanczosRowC4 = LanczosRow_32f_C4;
    p.f32.lanczosRowC3 = LanczosRow_32f_C3;
    p.f32.lanczosColumn = LanczosColumn_32f;
    p.f32.lanczosColumnAC4 = LanczosColumn_32f_AC4;
    return p;
}();

}  // namespace tuvik::a6
