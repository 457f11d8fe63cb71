// The generic row roles of resizing: the reference that every build's forms
// are held to. Integer arithmetic for the linear 8u and 16u roles, double
// precision elsewhere, rounded to the stored type once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "resize/resize_passes.h"
#include "resize/saturate.h"

namespace tuvik::px {
namespace {

using resize::LinearBuffer;
using resize::LinearXWeight;
using resize::LinearYWeight;
using resize::SuperSum;

// Rounding of the two linear passes: horizontal to Q6 (8u) or whole samples
// (16u), vertical to the sample.
template <typename T>
struct LinearRounding;
template <>
struct LinearRounding<uint8_t> {
    static constexpr int32_t kRowAdd = 128, kRowShift = 8, kColumnAdd = 524288, kColumnShift = 20;
};
template <>
struct LinearRounding<uint16_t> {
    static constexpr int32_t kRowAdd = 8192, kRowShift = 14, kColumnAdd = 8192, kColumnShift = 14;
};

// V values per pixel, the right pixel `stride` elements on (S, when the
// caller knows it).
template <typename T, int V, int S = 0>
void LinearRow(const T* s, int32_t count, int32_t runtimeStride, const int32_t* colIndex,
               const LinearXWeight<T>* weights, LinearBuffer<T>* out) {
    const int32_t stride = S ? S : runtimeStride;
    for (int32_t j = 0; j < count; ++j) {
        const T* left = s + colIndex[j];
        const T* right = left + stride;
        for (int c = 0; c < V; ++c) {
            if constexpr (resize::kIsFloat<T>) {
                const double l = left[c];
                out[V * j + c] = float(l + (double(right[c]) - l) * double(weights[j]));
            } else {
                using R = LinearRounding<T>;
                const int32_t v = int32_t(left[c]) * int32_t(weights[j].w0) + int32_t(right[c]) * int32_t(weights[j].w1);
                out[V * j + c] = uint16_t((v + R::kRowAdd) >> R::kRowShift);
            }
        }
    }
}

// Contiguous (AC4 false: count values) or three of four values (count pixels).
template <typename T, bool AC4>
void LinearColumn(T* d, int32_t count, LinearYWeight<T> w, const LinearBuffer<T>* upper,
                  const LinearBuffer<T>* lower) {
    const int32_t values = AC4 ? 3 * count : count;
    for (int32_t i = 0; i < values; ++i) {
        const int32_t at = AC4 ? i / 3 * 4 + i % 3 : i;
        if constexpr (resize::kIsFloat<T>) {
            const double f = w;
            d[at] = float(AC4 ? double(upper[i]) * (1.0 - f) + double(lower[i]) * f
                              : double(lower[i]) * f + double(upper[i]) * (1.0 - f));
        } else {
            using R = LinearRounding<T>;
            const int32_t v = int32_t(lower[i]) * w + int32_t(upper[i]) * (16384 - w);
            d[at] = T((v + R::kColumnAdd) >> R::kColumnShift);
        }
    }
}

// The cubic through four samples at -1, 0, 1, 2 in Newton form, in the order
// of the row passes.
inline double CubicOfRow(double t, double vm1, double v0, double v1, double v2) {
    const double u = 1.0 + t;
    const double h = (t * u) * 0.5;
    const double g = ((t + (-1.0)) * h) / 3.0;
    const double d1 = v0 - vm1;
    const double d2 = (v1 - v0) - d1;
    const double d3 = ((v0 - (v1 + v1)) + v2) - d2;
    return ((vm1 + d3 * g) + h * d2) + u * d1;
}

// Pixels are taken in blocks: their samples are gathered first, then the
// arithmetic runs over contiguous arrays, which the compiler can vectorise;
// every value is computed exactly as one at a time.
constexpr int32_t kBlock = 64;

template <typename T, int V, int S = 0>
void CubicRow(const T* s, int32_t count, int32_t runtimeStride, const int32_t* colIndex, const float* fractions,
              float* out) {
    const int32_t stride = S ? S : runtimeStride;
    double t[kBlock * V], vm1[kBlock * V], v0[kBlock * V], v1[kBlock * V], v2[kBlock * V];
    for (int32_t j0 = 0; j0 < count; j0 += kBlock) {
        const int32_t n = std::min(kBlock, count - j0) * V;
        for (int32_t j = 0; j < n / V; ++j) {
            const T* p = s + colIndex[j0 + j];
            for (int c = 0; c < V; ++c) {
                t[V * j + c] = fractions[j0 + j];
                vm1[V * j + c] = p[c - stride];
                v0[V * j + c] = p[c];
                v1[V * j + c] = p[c + stride];
                v2[V * j + c] = p[c + 2 * stride];
            }
        }
        float* o = out + int64_t(j0) * V;
        for (int32_t i = 0; i < n; ++i) o[i] = float(CubicOfRow(t[i], vm1[i], v0[i], v1[i], v2[i]));
    }
}

template <typename T>
void StoreCombined(T* d, double v) {
    if constexpr (resize::kIsFloat<T>) {
        *d = float(v);
    } else {
        constexpr int32_t kMax = std::is_same_v<T, uint8_t> ? 255 : 65535;
        const int32_t x = resize::TruncateSaturated(v + 1e-7);
        *d = T(x < 0 ? 0 : x > kMax ? kMax : x);
    }
}

// The column combine: g held as a float; in the AC4 forms the difference of
// the second and third value of a pixel is rounded to a float before it is
// scaled, and the 32f AC4 form holds u and h as floats too.
template <typename T, bool AC4>
void CubicColumn(T* d, int32_t count, float tf, const float* rm1, const float* r0, const float* r1, const float* r2) {
    const double t = tf;
    double u = 1.0 + t;
    double h = (t * u) * 0.5;
    const double g = float(((t + (-1.0)) * h) / 3.0);
    if constexpr (AC4 && resize::kIsFloat<T>) {
        u = float(u);
        h = float(h);
    }
    const int32_t values = AC4 ? 3 * count : count;
    for (int32_t i = 0; i < values; ++i) {
        const double vm1 = rm1[i], v0 = r0[i], v1 = r1[i], v2 = r2[i];
        double d1 = v0 - vm1;
        if (AC4 && i % 3 != 0) d1 = float(d1);
        const double d2 = (v1 - v0) - d1;
        const double d3 = (((v2 - v1) - v1) + v0) - d2;
        StoreCombined(d + (AC4 ? i / 3 * 4 + i % 3 : i), ((vm1 + d3 * g) + h * d2) + u * d1);
    }
}

// Six separate products added in order, taps beyond the image reading its
// edge pixels; inside the image the six samples are read without tests.
template <typename T, int V, int S = 0>
void LanczosRow(const T* s, int32_t runtimeStride, const int32_t* colIndex, const LanczosTaps* taps, float* dst,
                int32_t count, int32_t xOrigin, int32_t availWidth) {
    const int32_t stride = S ? S : runtimeStride;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t k = colIndex[i] / stride;
        const float* w = taps[i].w;
        if (k - 2 >= -xOrigin && k + 3 <= availWidth - 1) {
            const T* p = s + intptr_t(k - 2) * stride;
            for (int c = 0; c < V; ++c) {
                double v = double(w[0]) * double(p[c]);
                for (int j = 1; j < 6; ++j) v += double(w[j]) * double(p[j * stride + c]);
                dst[V * i + c] = float(v);
            }
            continue;
        }
        int32_t at[6];
        for (int j = 0; j < 6; ++j) {
            int32_t q = k + j - 2;
            q = q < -xOrigin ? -xOrigin : q;
            at[j] = (q > availWidth - 1 ? availWidth - 1 : q) * stride;
        }
        for (int c = 0; c < V; ++c) {
            double v = double(w[0]) * double(s[at[0] + c]);
            for (int j = 1; j < 6; ++j) v += double(w[j]) * double(s[at[j] + c]);
            dst[V * i + c] = float(v);
        }
    }
}

template <typename T, bool AC4>
void LanczosColumn(T* d, int32_t count, const LanczosTaps* taps, const float* r0, const float* r1, const float* r2,
                   const float* r3, const float* r4, const float* r5) {
    const float* w = taps->w;
    const int32_t values = AC4 ? 3 * count : count;
    for (int32_t i = 0; i < values; ++i) {
        const double v = ((((double(r0[i]) * w[0] + double(r1[i]) * w[1]) + double(r2[i]) * w[2]) +
                           double(r3[i]) * w[3]) + double(r4[i]) * w[4]) + double(r5[i]) * w[5];
        StoreCombined(d + (AC4 ? i / 3 * 4 + i % 3 : i), v);
    }
}

// V values at `stride` elements per pixel, summed down `rows` rows.
template <typename T, int V>
void SuperAccumulate(const T* src, int32_t srcStep, int32_t width, int32_t rows, SuperSum<T>* sums, int32_t stride) {
    if (rows <= 0 || width <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        const T* row = reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) + intptr_t(r) * srcStep);
        for (int32_t j = 0; j < width; ++j) {
            for (int c = 0; c < V; ++c) {
                SuperSum<T>& sum = sums[intptr_t(j) * stride + c];
                T v;  // rows stepped in bytes: any address
                std::memcpy(&v, row + intptr_t(j) * stride + c, sizeof v);
                if constexpr (resize::kIsFloat<T>) {
                    sum += v;
                } else {  // wraps around, as the caller's range allows
                    sum = int32_t(uint32_t(sum) + uint32_t(v));
                }
            }
        }
    }
}

}  // namespace

#define TUVIK_RESIZE_DEFINE_TYPE_PASSES(tag, T)                                                                     \
    void LinearRow_##tag##_C1(const T* s, int32_t n, const int32_t* ci, const LinearXWeight<T>* w,                  \
                              LinearBuffer<T>* o) {                                                                  \
        LinearRow<T, 1, 1>(s, n, 1, ci, w, o);                                                                          \
    }                                                                                                                \
    void LinearRow_##tag##_C4(const T* s, int32_t n, const int32_t* ci, const LinearXWeight<T>* w,                  \
                              LinearBuffer<T>* o) {                                                                  \
        LinearRow<T, 4, 4>(s, n, 4, ci, w, o);                                                                          \
    }                                                                                                                \
    void LinearRow_##tag##_C3(const T* s, int32_t n, int32_t p, const int32_t* ci, const LinearXWeight<T>* w,       \
                              LinearBuffer<T>* o) {                                                                  \
        if (p == 3) LinearRow<T, 3, 3>(s, n, 3, ci, w, o);                                                              \
        else LinearRow<T, 3>(s, n, p, ci, w, o);                                                                     \
    }                                                                                                                \
    void LinearColumn_##tag(T* d, int32_t n, LinearYWeight<T> w, const LinearBuffer<T>* u, const LinearBuffer<T>* l) { \
        LinearColumn<T, false>(d, n, w, u, l);                                                                       \
    }                                                                                                                \
    void LinearColumn_##tag##_AC4(T* d, int32_t n, LinearYWeight<T> w, const LinearBuffer<T>* u,                    \
                                  const LinearBuffer<T>* l) {                                                        \
        LinearColumn<T, true>(d, n, w, u, l);                                                                        \
    }                                                                                                                \
    void CubicRow_##tag##_C1(const T* s, int32_t n, const int32_t* ci, const float* f, float* o) {                   \
        CubicRow<T, 1, 1>(s, n, 1, ci, f, o);                                                                           \
    }                                                                                                                \
    void CubicRow_##tag##_C4(const T* s, int32_t n, const int32_t* ci, const float* f, float* o) {                   \
        CubicRow<T, 4, 4>(s, n, 4, ci, f, o);                                                                           \
    }                                                                                                                \
    void CubicRow_##tag##_C3(const T* s, int32_t n, int32_t p, const int32_t* ci, const float* f, float* o) {        \
        if (p == 3) CubicRow<T, 3, 3>(s, n, 3, ci, f, o);                                                               \
        else CubicRow<T, 3>(s, n, p, ci, f, o);                                                                      \
    }                                                                                                                \
    void CubicColumn_##tag(T* d, int32_t n, float t, const float* a, const float* b, const float* c,                 \
                           const float* e) {                                                                         \
        CubicColumn<T, false>(d, n, t, a, b, c, e);                                                                  \
    }                                                                                                                \
    void CubicColumn_##tag##_AC4(T* d, int32_t n, float t, const float* a, const float* b, const float* c,           \
                                 const float* e) {                                                                   \
        CubicColumn<T, true>(d, n, t, a, b, c, e);                                                                   \
    }                                                                                                                \
    void LanczosRow_##tag##_C1(const T* s, const int32_t* ci, const LanczosTaps* w, float* o, int32_t n,             \
                               int32_t xo, int32_t aw) {                                                             \
        LanczosRow<T, 1, 1>(s, 1, ci, w, o, n, xo, aw);                                                                 \
    }                                                                                                                \
    void LanczosRow_##tag##_C4(const T* s, const int32_t* ci, const LanczosTaps* w, float* o, int32_t n,             \
                               int32_t xo, int32_t aw) {                                                             \
        LanczosRow<T, 4, 4>(s, 4, ci, w, o, n, xo, aw);                                                                 \
    }                                                                                                                \
    void LanczosRow_##tag##_C3(const T* s, int32_t p, const int32_t* ci, const LanczosTaps* w, float* o, int32_t n,  \
                               int32_t xo, int32_t aw) {                                                             \
        if (p == 3) LanczosRow<T, 3, 3>(s, 3, ci, w, o, n, xo, aw);                                                     \
        else LanczosRow<T, 3>(s, p, ci, w, o, n, xo, aw);                                                            \
    }                                                                                                                \
    void LanczosColumn_##tag(T* d, int32_t n, const LanczosTaps* w, const float* r0, const float* r1,                \
                             const float* r2, const float* r3, const float* r4, const float* r5) {                   \
        LanczosColumn<T, false>(d, n, w, r0, r1, r2, r3, r4, r5);                                                    \
    }                                                                                                                \
    void LanczosColumn_##tag##_AC4(T* d, int32_t n, const LanczosTaps* w, const float* r0, const float* r1,          \
                                   const float* r2, const float* r3, const float* r4, const float* r5) {             \
        LanczosColumn<T, true>(d, n, w, r0, r1, r2, r3, r4, r5);                                                     \
    }                                                                                                                \
    void SuperAccumulate_##tag##_C1(const T* s, int32_t st, int32_t n, int32_t r, SuperSum<T>* o) {                  \
        SuperAccumulate<T, 1>(s, st, n, r, o, 1);                                                                    \
    }                                                                                                                \
    void SuperAccumulate_##tag##_C4(const T* s, int32_t st, int32_t n, int32_t r, SuperSum<T>* o) {                  \
        SuperAccumulate<T, 4>(s, st, n, r, o, 4);                                                                    \
    }                                                                                                                \
    void SuperAccumulate_##tag##_C3(const T* s, int32_t st, int32_t n, int32_t r, SuperSum<T>* o, int32_t p) {       \
        SuperAccumulate<T, 3>(s, st, n, r, o, p);                                                                    \
    }

TUVIK_RESIZE_DEFINE_TYPE_PASSES(8u, uint8_t)
TUVIK_RESIZE_DEFINE_TYPE_PASSES(16u, uint16_t)
TUVIK_RESIZE_DEFINE_TYPE_PASSES(32f, float)
#undef TUVIK_RESIZE_DEFINE_TYPE_PASSES

void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps) {
    const float* table = shared::LanczosTable.data();
    for (int32_t i = 0; i < count; ++i) {
        double x = -2.0 - double(fractions[i]);
        for (int j = 0; j < 6; ++j, x += 1.0) {
            if (!(x > -3.0 && x < 3.0)) {
                taps[i].w[j] = 0.0f;
                continue;
            }
            const double v = std::fabs(x) * 100.0;
            const int32_t n = int32_t(v);
            const double a = table[n], b = table[n + 1];
            taps[i].w[j] = float(a + (b - a) * (v - double(n)));
        }
    }
}

}  // namespace tuvik::px
