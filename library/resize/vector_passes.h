// The resize row passes, bulk kernels, Lanczos weight builders and
// supersampling column sums of the vector builds: w7 holds the SSE2 forms,
// which t7 runs too, a6 the MMX and SSE forms. Every form takes its role's
// argument list; a bulk kernel takes its role's list with the count replaced
// by the bulk count (a multiple of 4, at least 4). Roles that a6 leaves to the
// generic forms have no a6 declaration here.
#pragma once

#include <cstdint>

#include "frame/builds.h"
#include "resize/resize_passes.h"

namespace tuvik {

namespace w7 {
void LinearRow_8u_C1(const uint8_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                     uint16_t* out);
void LinearColumn_8u(uint8_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower);
void LinearRow_8u_C4(const uint8_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                     uint16_t* out);
void LinearColumn_8u_AC4(uint8_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower);
void LinearRow_8u_C3(const uint8_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                     const LinearWeightPair* weights, uint16_t* out);
void LinearRow_16u_C1(const uint16_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                      uint16_t* out);
void LinearColumn_16u(uint16_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower);
void LinearRow_16u_C4(const uint16_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                      uint16_t* out);
void LinearColumn_16u_AC4(uint16_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower);
void LinearRow_16u_C3(const uint16_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                      const LinearWeightPair* weights, uint16_t* out);
void LinearRow_32f_C1(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void LinearColumn_32f(float* dst, int32_t count, float fraction, const float* upper, const float* lower);
void LinearRow_32f_C4(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void LinearColumn_32f_AC4(float* dst, int32_t count, float fraction, const float* upper, const float* lower);
void LinearRow_32f_C3(const float* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                      const float* fractions, float* out);
void CubicRow_8u_C1(const uint8_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_8u(uint8_t* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                    const float* row2);
void CubicRow_8u_C4(const uint8_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_8u_AC4(uint8_t* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                        const float* row2);
void CubicRow_8u_C3(const uint8_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                    const float* fractions, float* out);
void CubicRow_16u_C1(const uint16_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_16u(uint16_t* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                     const float* row2);
void CubicRow_16u_C4(const uint16_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_16u_AC4(uint16_t* dst, int32_t count, float t, const float* rowM1, const float* row0,
                         const float* row1, const float* row2);
void CubicRow_16u_C3(const uint16_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                     const float* fractions, float* out);
void CubicRow_32f_C1(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_32f(float* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                     const float* row2);
void CubicRow_32f_C4(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_32f_AC4(float* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                         const float* row2);
void CubicRow_32f_C3(const float* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                     const float* fractions, float* out);
void CubicRowBulk_8u_C1(const uint8_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicRowBulk_16u_C1(const uint16_t* src, int32_t count, const int32_t* colIndex, const float* fractions,
                         float* out);
void CubicRowBulk_32f_C1(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumnBulk_8u(uint8_t* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                        const float* row2);
void CubicColumnBulk_16u(uint16_t* dst, int32_t count, float t, const float* rowM1, const float* row0,
                         const float* row1, const float* row2);
void CubicColumnBulk_32f(float* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                         const float* row2);
void CubicColumnBulk_8u_AC4(uint8_t* dst, int32_t count, float t, const float* rowM1, const float* row0,
                            const float* row1, const float* row2);
void CubicColumnBulk_16u_AC4(uint16_t* dst, int32_t count, float t, const float* rowM1, const float* row0,
                             const float* row1, const float* row2);
void LanczosRow_8u_C1(const uint8_t* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                      int32_t xOrigin, int32_t availWidth);
void LanczosColumn_8u(uint8_t* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                      const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_8u_C4(const uint8_t* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                      int32_t xOrigin, int32_t availWidth);
void LanczosColumn_8u_AC4(uint8_t* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                          const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_8u_C3(const uint8_t* src, int32_t pixelStride, const int32_t* colIndex, const LanczosTaps* taps,
                      float* dst, int32_t count, int32_t xOrigin, int32_t availWidth);
void LanczosRow_16u_C1(const uint16_t* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                       int32_t xOrigin, int32_t availWidth);
void LanczosColumn_16u(uint16_t* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                       const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_16u_C4(const uint16_t* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                       int32_t xOrigin, int32_t availWidth);
void LanczosColumn_16u_AC4(uint16_t* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                           const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_16u_C3(const uint16_t* src, int32_t pixelStride, const int32_t* colIndex, const LanczosTaps* taps,
                       float* dst, int32_t count, int32_t xOrigin, int32_t availWidth);
void LanczosRow_32f_C1(const float* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                       int32_t xOrigin, int32_t availWidth);
void LanczosColumn_32f(float* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                       const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_32f_C4(const float* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                       int32_t xOrigin, int32_t availWidth);
void LanczosColumn_32f_AC4(float* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                           const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_32f_C3(const float* src, int32_t pixelStride, const int32_t* colIndex, const LanczosTaps* taps,
                       float* dst, int32_t count, int32_t xOrigin, int32_t availWidth);
void SuperAccumulate_8u_C1(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums);
void SuperAccumulate_8u_C3(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums,
                           int32_t pixelStride);
void SuperAccumulate_8u_C4(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums);
void SuperAccumulate_16u_C1(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums);
void SuperAccumulate_16u_C3(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums,
                            int32_t pixelStride);
void SuperAccumulate_16u_C4(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums);
void SuperAccumulate_32f_C1(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums);
void SuperAccumulate_32f_C3(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums,
                            int32_t pixelStride);
void SuperAccumulate_32f_C4(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums);
void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps, const float* table);

// The table of w7's forms, which t7 runs too.
inline constexpr resize::Passes kVectorPasses = [] {
    resize::Passes p = px::kGenericPasses;
    p.u8.linearRowC1 = LinearRow_8u_C1;
    p.u8.linearRowC4 = LinearRow_8u_C4;
    p.u8.linearRowC3 = LinearRow_8u_C3;
    p.u8.linearColumn = LinearColumn_8u;
    p.u8.linearColumnAC4 = LinearColumn_8u_AC4;
    p.u16.linearRowC1 = LinearRow_16u_C1;
    p.u16.linearRowC4 = LinearRow_16u_C4;
    p.u16.linearRowC3 = LinearRow_16u_C3;
    p.u16.linearColumn = LinearColumn_16u;
    p.u16.linearColumnAC4 = LinearColumn_16u_AC4;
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
    p.lanczosWeights = nullptr;
    p.lanczosWeightsTable = LanczosWeights;
    p.u8.superAccumulateC1 = SuperAccumulate_8u_C1;
    p.u8.superAccumulateC4 = SuperAccumulate_8u_C4;
    p.u8.superAccumulateC3 = SuperAccumulate_8u_C3;
    p.u16.superAccumulateC1 = SuperAccumulate_16u_C1;
    p.u16.superAccumulateC4 = SuperAccumulate_16u_C4;
    p.u16.superAccumulateC3 = SuperAccumulate_16u_C3;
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
}  // namespace w7

namespace a6 {
void LinearRow_8u_C1(const uint8_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                     uint16_t* out);
void LinearColumn_8u(uint8_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower);
void LinearRow_16u_C1(const uint16_t* src, int32_t count, const int32_t* colIndex, const LinearWeightPair* weights,
                      uint16_t* out);
void LinearColumn_16u(uint16_t* dst, int32_t count, int32_t weight, const uint16_t* upper, const uint16_t* lower);
void LinearRow_32f_C1(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void LinearColumn_32f(float* dst, int32_t count, float fraction, const float* upper, const float* lower);
void LinearRow_32f_C4(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void LinearColumn_32f_AC4(float* dst, int32_t count, float fraction, const float* upper, const float* lower);
void LinearRow_32f_C3(const float* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                      const float* fractions, float* out);
void CubicRow_8u_C1(const uint8_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_8u(uint8_t* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                    const float* row2);
void CubicRow_8u_C4(const uint8_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_8u_AC4(uint8_t* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                        const float* row2);
void CubicRow_8u_C3(const uint8_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                    const float* fractions, float* out);
void CubicRow_16u_C1(const uint16_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_16u(uint16_t* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                     const float* row2);
void CubicRow_16u_C4(const uint16_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_16u_AC4(uint16_t* dst, int32_t count, float t, const float* rowM1, const float* row0,
                         const float* row1, const float* row2);
void CubicRow_16u_C3(const uint16_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                     const float* fractions, float* out);
void CubicRow_32f_C1(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_32f(float* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                     const float* row2);
void CubicRow_32f_C4(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumn_32f_AC4(float* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                         const float* row2);
void CubicRow_32f_C3(const float* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                     const float* fractions, float* out);
void CubicRowBulk_8u_C1(const uint8_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumnBulk_8u(uint8_t* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                        const float* row2);
void CubicRowBulk_8u_C4(const uint8_t* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumnBulk_8u_AC4(uint8_t* dst, int32_t count, float t, const float* rowM1, const float* row0,
                            const float* row1, const float* row2);
void CubicRowBulk_8u_C3(const uint8_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                        const float* fractions, float* out);
void CubicRowBulk_16u_C1(const uint16_t* src, int32_t count, const int32_t* colIndex, const float* fractions,
                         float* out);
void CubicColumnBulk_16u(uint16_t* dst, int32_t count, float t, const float* rowM1, const float* row0,
                         const float* row1, const float* row2);
void CubicRowBulk_16u_C4(const uint16_t* src, int32_t count, const int32_t* colIndex, const float* fractions,
                         float* out);
void CubicColumnBulk_16u_AC4(uint16_t* dst, int32_t count, float t, const float* rowM1, const float* row0,
                             const float* row1, const float* row2);
void CubicRowBulk_16u_C3(const uint16_t* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                         const float* fractions, float* out);
void CubicRowBulk_32f_C1(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicColumnBulk_32f(float* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                         const float* row2);
void CubicRowBulk_32f_C4(const float* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
void CubicRowBulk_32f_C3(const float* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                         const float* fractions, float* out);
void LanczosRow_8u_C1(const uint8_t* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                      int32_t xOrigin, int32_t availWidth);
void LanczosColumn_8u(uint8_t* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                      const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_8u_C4(const uint8_t* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                      int32_t xOrigin, int32_t availWidth);
void LanczosColumn_8u_AC4(uint8_t* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                          const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_8u_C3(const uint8_t* src, int32_t pixelStride, const int32_t* colIndex, const LanczosTaps* taps,
                      float* dst, int32_t count, int32_t xOrigin, int32_t availWidth);
void LanczosRow_16u_C1(const uint16_t* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                       int32_t xOrigin, int32_t availWidth);
void LanczosColumn_16u(uint16_t* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                       const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_16u_C4(const uint16_t* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                       int32_t xOrigin, int32_t availWidth);
void LanczosColumn_16u_AC4(uint16_t* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                           const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_16u_C3(const uint16_t* src, int32_t pixelStride, const int32_t* colIndex, const LanczosTaps* taps,
                       float* dst, int32_t count, int32_t xOrigin, int32_t availWidth);
void LanczosRow_32f_C1(const float* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                       int32_t xOrigin, int32_t availWidth);
void LanczosColumn_32f(float* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                       const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_32f_C4(const float* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                       int32_t xOrigin, int32_t availWidth);
void LanczosColumn_32f_AC4(float* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                           const float* row2, const float* row3, const float* row4, const float* row5);
void LanczosRow_32f_C3(const float* src, int32_t pixelStride, const int32_t* colIndex, const LanczosTaps* taps,
                       float* dst, int32_t count, int32_t xOrigin, int32_t availWidth);
void SuperAccumulate_8u_C1(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums);
void SuperAccumulate_8u_C4(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums);
void SuperAccumulate_16u_C1(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums);
void SuperAccumulate_16u_C4(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums);
void SuperAccumulate_32f_C1(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums);
void SuperAccumulate_32f_C3(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums,
                            int32_t pixelStride);
void SuperAccumulate_32f_C4(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums);
void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps);
}  // namespace a6

}  // namespace tuvik
