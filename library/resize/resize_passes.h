// The row roles of resizing: one argument list per role, and the table of
// roles that each build's engine, kernels and supersampling workers call.
// The generic forms live in tuvik::px; a build that has no form of its own
// for a role puts px's in its table.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "frame/builds.h"

namespace tuvik {

// Six weights for the samples at -2 .. +3 around a position's sample.
struct LanczosTaps {
    float w[6];
};

// Q14 weights of the left and right pixel of a linear pair; they sum to 16384.
struct LinearWeightPair {
    uint16_t w0, w1;
};

namespace resize {

template <typename T>
inline constexpr bool kIsFloat = std::is_same_v<T, float>;

// Filtered rows of linear resizing: 8u rows hold Q6 values, 16u rows whole
// samples, both as uint16; 32f rows floats.
template <typename T>
using LinearBuffer = std::conditional_t<kIsFloat<T>, float, uint16_t>;
// Horizontal linear weights: pairs for 8u and 16u, fractions for 32f.
template <typename T>
using LinearXWeight = std::conditional_t<kIsFloat<T>, float, LinearWeightPair>;
// Vertical linear weight of the lower row: Q14 widened to int32, or a fraction.
template <typename T>
using LinearYWeight = std::conditional_t<kIsFloat<T>, float, int32_t>;
// Column sums of supersampling.
template <typename T>
using SuperSum = std::conditional_t<kIsFloat<T>, float, int32_t>;

// colIndex of the row roles: the source pixel of each destination column,
// counted from src. Every role finds the pixel's first value with Pixel: the
// offset is formed in 64 bits, as it passes 2^31 in rows of more than
// 2^31 / 3 three-value pixels.
template <typename T>
inline const T* Pixel(const T* src, int32_t k, int32_t stride) { return src + intptr_t(k) * stride; }

// Linear rows: (src, count, colIndex, weights, out); the three-channel role
// takes pixelStride third.
template <typename T>
using LinearRowFn = void (*)(const T* src, int32_t count, const int32_t* colIndex, const LinearXWeight<T>* weights,
                             LinearBuffer<T>* out);
template <typename T>
using LinearRowStrideFn = void (*)(const T* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                                   const LinearXWeight<T>* weights, LinearBuffer<T>* out);
// Linear columns: count in values (contiguous) or pixels (AC4).
template <typename T>
using LinearColumnFn = void (*)(T* dst, int32_t count, LinearYWeight<T> weight, const LinearBuffer<T>* upper,
                                const LinearBuffer<T>* lower);

// Cubic rows: (src, count, colIndex, xFractions, out); C3 takes pixelStride third.
template <typename T>
using CubicRowFn = void (*)(const T* src, int32_t count, const int32_t* colIndex, const float* fractions, float* out);
template <typename T>
using CubicRowStrideFn = void (*)(const T* src, int32_t count, int32_t pixelStride, const int32_t* colIndex,
                                  const float* fractions, float* out);
// Cubic columns: window rows -1, 0, +1, +2.
template <typename T>
using CubicColumnFn = void (*)(T* dst, int32_t count, float t, const float* rowM1, const float* row0, const float* row1,
                               const float* row2);

// Lanczos rows: (src, colIndex, taps, dst, count, xOrigin, availWidth); C3
// takes pixelStride second.
template <typename T>
using LanczosRowFn = void (*)(const T* src, const int32_t* colIndex, const LanczosTaps* taps, float* dst, int32_t count,
                              int32_t xOrigin, int32_t availWidth);
template <typename T>
using LanczosRowStrideFn = void (*)(const T* src, int32_t pixelStride, const int32_t* colIndex,
                                    const LanczosTaps* taps, float* dst, int32_t count, int32_t xOrigin,
                                    int32_t availWidth);
// Lanczos columns: rows of the source rows -2 .. +3.
template <typename T>
using LanczosColumnFn = void (*)(T* dst, int32_t count, const LanczosTaps* taps, const float* row0, const float* row1,
                                 const float* row2, const float* row3, const float* row4, const float* row5);

// Supersampling column sums: (src, srcStep in bytes, width, rows, sums); C3
// takes pixelStride sixth. width times the values per pixel (1, 4 or
// pixelStride) is the sum row's length, which the driver holds below 2^31.
template <typename T>
using SuperAccumulateFn = void (*)(const T* src, int32_t srcStep, int32_t width, int32_t rows, SuperSum<T>* sums);
template <typename T>
using SuperAccumulateStrideFn = void (*)(const T* src, int32_t srcStep, int32_t width, int32_t rows,
                                         SuperSum<T>* sums, int32_t pixelStride);

// Lanczos weight builders: the three-argument form, and the form that is
// handed the table's address.
using LanczosWeightsFn = void (*)(const float* fractions, int32_t count, LanczosTaps* taps);
using LanczosWeightsTableFn = void (*)(const float* fractions, int32_t count, LanczosTaps* taps, const float* table);

// The roles of one element type.
template <typename T>
struct TypePasses {
    LinearRowFn<T> linearRowC1;
    LinearRowFn<T> linearRowC4;
    LinearRowStrideFn<T> linearRowC3;
    LinearColumnFn<T> linearColumn;
    LinearColumnFn<T> linearColumnAC4;

    CubicRowFn<T> cubicRowC1;
    CubicRowFn<T> cubicRowC4;
    CubicRowStrideFn<T> cubicRowC3;
    CubicColumnFn<T> cubicColumn;
    CubicColumnFn<T> cubicColumnAC4;

    LanczosRowFn<T> lanczosRowC1;
    LanczosRowFn<T> lanczosRowC4;
    LanczosRowStrideFn<T> lanczosRowC3;
    LanczosColumnFn<T> lanczosColumn;
    LanczosColumnFn<T> lanczosColumnAC4;

    SuperAccumulateFn<T> superAccumulateC1;
    SuperAccumulateFn<T> superAccumulateC4;
    SuperAccumulateStrideFn<T> superAccumulateC3;
};

// One build's table. Exactly one of the two weight builders is set; the
// engine hands LanczosTable to the second.
struct Passes {
    TypePasses<uint8_t> u8;
    TypePasses<uint16_t> u16;
    TypePasses<float> f32;
    LanczosWeightsFn lanczosWeights;
    LanczosWeightsTableFn lanczosWeightsTable;

    template <typename T>
    constexpr const TypePasses<T>& of() const {
        if constexpr (std::is_same_v<T, uint8_t>) return u8;
        else if constexpr (std::is_same_v<T, uint16_t>) return u16;
        else return f32;
    }
};

}  // namespace resize

// The three-lobe Lanczos function at 0, 0.01, ..., 3.00, then three zeros.
namespace shared {
alignas(16) extern const std::array<float, 304> LanczosTable;
}

// Declares the eighteen roles of one element type under their role names.
#define TUVIK_RESIZE_DECLARE_TYPE_PASSES(tag, T)                                                                    \
    void LinearRow_##tag##_C1(const T*, int32_t, const int32_t*, const resize::LinearXWeight<T>*,                   \
                              resize::LinearBuffer<T>*);                                                             \
    void LinearRow_##tag##_C4(const T*, int32_t, const int32_t*, const resize::LinearXWeight<T>*,                   \
                              resize::LinearBuffer<T>*);                                                             \
    void LinearRow_##tag##_C3(const T*, int32_t, int32_t, const int32_t*, const resize::LinearXWeight<T>*,          \
                              resize::LinearBuffer<T>*);                                                             \
    void LinearColumn_##tag(T*, int32_t, resize::LinearYWeight<T>, const resize::LinearBuffer<T>*,                  \
                            const resize::LinearBuffer<T>*);                                                         \
    void LinearColumn_##tag##_AC4(T*, int32_t, resize::LinearYWeight<T>, const resize::LinearBuffer<T>*,            \
                                  const resize::LinearBuffer<T>*);                                                   \
    void CubicRow_##tag##_C1(const T*, int32_t, const int32_t*, const float*, float*);                              \
    void CubicRow_##tag##_C4(const T*, int32_t, const int32_t*, const float*, float*);                              \
    void CubicRow_##tag##_C3(const T*, int32_t, int32_t, const int32_t*, const float*, float*);                     \
    void CubicColumn_##tag(T*, int32_t, float, const float*, const float*, const float*, const float*);             \
    void CubicColumn_##tag##_AC4(T*, int32_t, float, const float*, const float*, const float*, const float*);       \
    void LanczosRow_##tag##_C1(const T*, const int32_t*, const LanczosTaps*, float*, int32_t, int32_t, int32_t);    \
    void LanczosRow_##tag##_C4(const T*, const int32_t*, const LanczosTaps*, float*, int32_t, int32_t, int32_t);    \
    void LanczosRow_##tag##_C3(const T*, int32_t, const int32_t*, const LanczosTaps*, float*, int32_t, int32_t,     \
                               int32_t);                                                                             \
    void LanczosColumn_##tag(T*, int32_t, const LanczosTaps*, const float*, const float*, const float*, const float*, \
                             const float*, const float*);                                                           \
    void LanczosColumn_##tag##_AC4(T*, int32_t, const LanczosTaps*, const float*, const float*, const float*,       \
                                   const float*, const float*, const float*);                                       \
    void SuperAccumulate_##tag##_C1(const T*, int32_t, int32_t, int32_t, resize::SuperSum<T>*);                     \
    void SuperAccumulate_##tag##_C4(const T*, int32_t, int32_t, int32_t, resize::SuperSum<T>*);                     \
    void SuperAccumulate_##tag##_C3(const T*, int32_t, int32_t, int32_t, resize::SuperSum<T>*, int32_t);

// The table row of one element type from the role names of a namespace.
#define TUVIK_RESIZE_TYPE_PASSES(ns, tag)                                                                            \
    {ns::LinearRow_##tag##_C1,     ns::LinearRow_##tag##_C4,     ns::LinearRow_##tag##_C3,                           \
     ns::LinearColumn_##tag,       ns::LinearColumn_##tag##_AC4, ns::CubicRow_##tag##_C1,                            \
     ns::CubicRow_##tag##_C4,      ns::CubicRow_##tag##_C3,      ns::CubicColumn_##tag,                              \
     ns::CubicColumn_##tag##_AC4,  ns::LanczosRow_##tag##_C1,    ns::LanczosRow_##tag##_C4,                          \
     ns::LanczosRow_##tag##_C3,    ns::LanczosColumn_##tag,      ns::LanczosColumn_##tag##_AC4,                      \
     ns::SuperAccumulate_##tag##_C1, ns::SuperAccumulate_##tag##_C4, ns::SuperAccumulate_##tag##_C3}

// The generic forms, the reference of every role.
namespace px {
TUVIK_RESIZE_DECLARE_TYPE_PASSES(8u, uint8_t)
TUVIK_RESIZE_DECLARE_TYPE_PASSES(16u, uint16_t)
TUVIK_RESIZE_DECLARE_TYPE_PASSES(32f, float)
void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps);

// px's whole table; the other builds start from it and replace the roles
// they have forms of.
inline constexpr resize::Passes kGenericPasses = {
    TUVIK_RESIZE_TYPE_PASSES(px, 8u), TUVIK_RESIZE_TYPE_PASSES(px, 16u), TUVIK_RESIZE_TYPE_PASSES(px, 32f),
    LanczosWeights, nullptr};
}  // namespace px

// Each build's table, constant-initialised in resize/<build>/resize_passes_<build>.cpp.
TUVIK_IN_EVERY_BUILD(extern const resize::Passes kResizePasses;)

}  // namespace tuvik
