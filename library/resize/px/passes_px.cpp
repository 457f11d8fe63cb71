// The generic row roles of resizing: the reference that every build's forms
// are held to. Integer arithmetic for the linear 8u and 16u roles, double
// precision elsewhere, rounded to the stored type once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "resize/double_pairs.h"
#include "resize/resize_passes.h"
#include "resize/saturate.h"

namespace tuvik::px {
namespace {

using resize::LinearBuffer;
using resize::LinearXWeight;
using resize::LinearYWeight;
using resize::SuperSum;
using resize::PairOf;
using resize::ScalarOf;
using resize::StorePair;
using resize::Pixel;

// Float passes two values per register: the same double operations in the
// same order as one value at a time, so every result is the same. Loads never
// reach past the last value a pixel needs.

inline __m128d Blend(__m128d l, __m128d r, __m128d w) { return _mm_add_pd(l, _mm_mul_pd(_mm_sub_pd(r, l), w)); }

// Four outputs per step. Each PairOf reads a pixel's left and right neighbours (s[k], s[k+1]) as
// one pair.
void LinearRowFloatC1(const float* s, int32_t count, const int32_t* colIndex, const float* weights, float* out) {
    int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const __m128d a = PairOf(s + colIndex[j]), b = PairOf(s + colIndex[j + 1]);
        const __m128d c = PairOf(s + colIndex[j + 2]), d = PairOf(s + colIndex[j + 3]);
        // unpacklo collects the left samples of two outputs and unpackhi their right samples, so
        // each lane computes l + (r - l) * w exactly as the scalar tail does.
        const __m128d lo = Blend(_mm_unpacklo_pd(a, b), _mm_unpackhi_pd(a, b), PairOf(weights + j));
        const __m128d hi = Blend(_mm_unpacklo_pd(c, d), _mm_unpackhi_pd(c, d), PairOf(weights + j + 2));
        StorePair(out + j, lo);
        StorePair(out + j + 2, hi);
    }
    // The leftover zero to three outputs use the same double expression, so results do not depend
    // on where the loop stops.
    for (; j < count; ++j) {
        const double l = s[colIndex[j]];
        out[j] = float(l + (double(s[colIndex[j] + 1]) - l) * double(weights[j]));
    }
}

// Three values per pixel, packed: two pixels give three registers.
void LinearRowFloatC3(const float* s, int32_t count, const int32_t* colIndex, const float* weights, float* out) {
    int32_t j = 0;
    // Two packed pixels give six values in three pairs. o0 is p's values 0 and 1, o1 is p's value
    // 2 with q's value 0, and o2 is q's values 1 and 2. The right neighbours sit 3 floats on.
    for (; j + 2 <= count; j += 2) {
        const float* p = Pixel(s, colIndex[j], 3);
        const float* q = Pixel(s, colIndex[j + 1], 3);
        const __m128d w = PairOf(weights + j);  // the two pixels' weights
        // ScalarOf reads single floats: p's third value with q's first, then the same values of
        // each right pixel (p + 5, q + 3).
        const __m128d l1 = _mm_unpacklo_pd(ScalarOf(p + 2), ScalarOf(q));
        const __m128d r1 = _mm_unpacklo_pd(ScalarOf(p + 5), ScalarOf(q + 3));
        // o0 uses p's weight in both lanes, o1 takes the pair (wp, wq) as loaded, and o2 uses q's
        // weight in both lanes.
        const __m128d o0 = Blend(PairOf(p), PairOf(p + 3), _mm_unpacklo_pd(w, w));
        const __m128d o1 = Blend(l1, r1, w);
        const __m128d o2 = Blend(PairOf(q + 1), PairOf(q + 4), _mm_unpackhi_pd(w, w));
        StorePair(out + 3 * j, o0);
        StorePair(out + 3 * j + 2, o1);
        StorePair(out + 3 * j + 4, o2);
    }
    for (; j < count; ++j) {
        const float* p = Pixel(s, colIndex[j], 3);
        for (int c = 0; c < 3; ++c) {
            const double l = p[c];
            out[3 * j + c] = float(l + (double(p[c + 3]) - l) * double(weights[j]));
        }
    }
}

// 1 - f is formed once in double. Each value is lower * f + upper * (1 - f), four per step and
// then one at a time with the same operations.
void LinearColumnFloat(float* d, int32_t count, float w, const float* upper, const float* lower) {
    const double f = w;
    const __m128d vf = _mm_set1_pd(f), vr = _mm_set1_pd(1.0 - f);
    auto mix = [&](__m128d u, __m128d l) { return _mm_add_pd(_mm_mul_pd(l, vf), _mm_mul_pd(u, vr)); };
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128d lo = mix(PairOf(upper + i), PairOf(lower + i));
        const __m128d hi = mix(PairOf(upper + i + 2), PairOf(lower + i + 2));
        StorePair(d + i, lo);
        StorePair(d + i + 2, hi);
    }
    for (; i < count; ++i) d[i] = float(double(lower[i]) * f + double(upper[i]) * (1.0 - f));
}

// Rounding of the two linear passes: horizontal to Q6 (8u) or whole samples
// (16u), vertical to the sample.
template <typename T>
struct LinearRounding;
template <>
struct LinearRounding<uint8_t> {
    // 8u: the row pass adds 128 and shifts by 8, leaving Q6 values. The column pass adds 2^19 =
    // 524288 and shifts by 20, rounding half up.
    static constexpr int32_t kRowAdd = 128, kRowShift = 8, kColumnAdd = 524288, kColumnShift = 20;
};
template <>
struct LinearRounding<uint16_t> {
    // 16u: both passes add 8192 = 2^13 and shift by 14.
    static constexpr int32_t kRowAdd = 8192, kRowShift = 14, kColumnAdd = 8192, kColumnShift = 14;
};

// V values per pixel, the right pixel `stride` elements on (S, when the
// caller knows it).
template <typename T, int V, int S = 0>
void LinearRow(const T* s, int32_t count, int32_t runtimeStride, const int32_t* colIndex,
               const LinearXWeight<T>* weights, LinearBuffer<T>* out) {
    // Float one-channel rows and packed three-channel rows go to the pair forms. Every other case
    // falls through to the loop below.
    if constexpr (resize::kIsFloat<T> && V == 1) {
        return LinearRowFloatC1(s, count, colIndex, weights, out);
    } else if constexpr (resize::kIsFloat<T> && V == 3 && S == 3) {
        return LinearRowFloatC3(s, count, colIndex, weights, out);
    }
    // S is the stride when fixed at compile time; 0 means the runtime stride is used.
    const int32_t stride = S ? S : runtimeStride;
    for (int32_t j = 0; j < count; ++j) {
        const T* left = Pixel(s, colIndex[j], stride);
        const T* right = left + stride;
        for (int c = 0; c < V; ++c) {
            if constexpr (resize::kIsFloat<T>) {
                const double l = left[c];
                out[V * j + c] = float(l + (double(right[c]) - l) * double(weights[j]));
            } else {
                using R = LinearRounding<T>;
                // Example for 8u with w0 = 192, w1 = 64 and samples 10 and 20: 1920 + 1280 = 3200,
                // and (3200 + 128) >> 8 = 13 goes to the buffer.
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
    // Only the contiguous float column has a pair form; float AC4 and all integer columns use the
    // loop below.
    if constexpr (resize::kIsFloat<T> && !AC4) return LinearColumnFloat(d, count, w, upper, lower);
    const int32_t values = AC4 ? 3 * count : count;
    for (int32_t i = 0; i < values; ++i) {
        // In AC4 form the buffer holds three values per pixel and the destination holds four. i =
        // 5 maps to 1 * 4 + 2 = 6. The fourth value of each destination pixel is never written.
        const int32_t at = AC4 ? i / 3 * 4 + i % 3 : i;
        if constexpr (resize::kIsFloat<T>) {
            const double f = w;
            d[at] = float(AC4 ? double(upper[i]) * (1.0 - f) + double(lower[i]) * f
                              : double(lower[i]) * f + double(upper[i]) * (1.0 - f));
        } else {
            using R = LinearRounding<T>;
            // w and 16384 - w are Q14 weights. For example w = 4096 gives lower a quarter and
            // upper three quarters.
            const int32_t v = int32_t(lower[i]) * w + int32_t(upper[i]) * (16384 - w);
            d[at] = T((v + R::kColumnAdd) >> R::kColumnShift);
        }
    }
}

// The cubic through four samples at -1, 0, 1, 2 in Newton form, in the order
// of the row passes.
inline double CubicOfRow(double t, double vm1, double v0, double v1, double v2) {
    // u = 1 + t, h = t(t+1)/2 and g = (t-1)t(t+1)/6 are the Newton basis terms from the sample at
    // -1. d1, d2 and d3 are the first three forward differences. At t = 0, u = 1 and h = g = 0,
    // leaving vm1 + d1, which is v0.
    const double u = 1.0 + t;
    const double h = (t * u) * 0.5;
    const double g = ((t + (-1.0)) * h) / 3.0;
    const double d1 = v0 - vm1;
    const double d2 = (v1 - v0) - d1;
    const double d3 = ((v0 - (v1 + v1)) + v2) - d2;
    return ((vm1 + d3 * g) + h * d2) + u * d1;
}

// The same in pairs: the four samples, position and result of two values.
struct CubicPair {
    // u, h and g for two lanes. They are built from a pair of positions, or given directly so that
    // one lane can be broadcast.
    __m128d u, h, g;
    explicit CubicPair(__m128d t) {
        u = _mm_add_pd(_mm_set1_pd(1.0), t);
        h = _mm_mul_pd(_mm_mul_pd(t, u), _mm_set1_pd(0.5));
        g = _mm_div_pd(_mm_mul_pd(_mm_add_pd(t, _mm_set1_pd(-1.0)), h), _mm_set1_pd(3.0));
    }
    CubicPair(__m128d u_, __m128d h_, __m128d g_) : u(u_), h(h_), g(g_) {}
    // Runs the same operation sequence as CubicOfRow, lane by lane.
    __m128d operator()(__m128d vm1, __m128d v0, __m128d v1, __m128d v2) const {
        const __m128d d1 = _mm_sub_pd(v0, vm1);
        const __m128d d2 = _mm_sub_pd(_mm_sub_pd(v1, v0), d1);
        const __m128d d3 = _mm_sub_pd(_mm_add_pd(_mm_sub_pd(v0, _mm_add_pd(v1, v1)), v2), d2);
        return _mm_add_pd(_mm_add_pd(_mm_add_pd(vm1, _mm_mul_pd(d3, g)), _mm_mul_pd(h, d2)), _mm_mul_pd(u, d1));
    }
};

void CubicRowFloatC1(const float* s, int32_t count, const int32_t* colIndex, const float* fractions, float* out) {
    int32_t j = 0;
    for (; j + 2 <= count; j += 2) {
        const float* p = s + colIndex[j];
        const float* q = s + colIndex[j + 1];
        // PairOf(p - 1) holds taps -1 and 0, and PairOf(p + 1) holds taps 1 and 2. Unpacking with
        // q's pairs groups each tap across the two pixels.
        const __m128d p0 = PairOf(p - 1), p1 = PairOf(p + 1), q0 = PairOf(q - 1), q1 = PairOf(q + 1);
        const CubicPair cubic(PairOf(fractions + j));
        StorePair(out + j, cubic(_mm_unpacklo_pd(p0, q0), _mm_unpackhi_pd(p0, q0), _mm_unpacklo_pd(p1, q1),
                                 _mm_unpackhi_pd(p1, q1)));
    }
    for (; j < count; ++j) {
        const float* p = s + colIndex[j];
        out[j] = float(CubicOfRow(fractions[j], p[-1], p[0], p[1], p[2]));
    }
}

// Three packed values: a pixel's first two values as one pair, the third
// values of two pixels as another.
void CubicRowFloatC3(const float* s, int32_t count, const int32_t* colIndex, const float* fractions, float* out) {
    // Builds a pair from one float of each pixel, for a lane mix of the two pixels.
    auto both = [](const float* p, const float* q) { return _mm_unpacklo_pd(ScalarOf(p), ScalarOf(q)); };
    int32_t j = 0;
    for (; j + 2 <= count; j += 2) {
        const float* p = Pixel(s, colIndex[j], 3);
        const float* q = Pixel(s, colIndex[j + 1], 3);
        const CubicPair pair(PairOf(fractions + j));
        // first repeats pixel j's u, h and g in both lanes, and second does the same for pixel j +
        // 1. pair keeps one lane per pixel for the mixed middle pair.
        const CubicPair first(_mm_unpacklo_pd(pair.u, pair.u), _mm_unpacklo_pd(pair.h, pair.h),
                              _mm_unpacklo_pd(pair.g, pair.g));
        const CubicPair second(_mm_unpackhi_pd(pair.u, pair.u), _mm_unpackhi_pd(pair.h, pair.h),
                               _mm_unpackhi_pd(pair.g, pair.g));
        float* o = out + 3 * int64_t(j);
        // p's values 0 and 1, with taps 3 floats (one pixel) apart: p - 3, p, p + 3 and p + 6.
        StorePair(o, first(PairOf(p - 3), PairOf(p), PairOf(p + 3), PairOf(p + 6)));
        // Lane 0 is p's third value (taps p - 1 to p + 8) and lane 1 is q's first value (taps q -
        // 3 to q + 6).
        StorePair(o + 2, pair(both(p - 1, q - 3), both(p + 2, q), both(p + 5, q + 3), both(p + 8, q + 6)));
        StorePair(o + 4, second(PairOf(q - 2), PairOf(q + 1), PairOf(q + 4), PairOf(q + 7)));
    }
    for (; j < count; ++j) {
        const float* p = Pixel(s, colIndex[j], 3);
        for (int c = 0; c < 3; ++c)
            out[3 * j + c] = float(CubicOfRow(fractions[j], p[c - 3], p[c], p[c + 3], p[c + 6]));
    }
}

// Pixels are taken in blocks: their samples are gathered first, then the
// arithmetic runs over contiguous arrays, which the compiler can vectorise;
// every value is computed exactly as one at a time.
constexpr int32_t kBlock = 64;

template <typename T, int V, int S = 0>
void CubicRow(const T* s, int32_t count, int32_t runtimeStride, const int32_t* colIndex, const float* fractions,
              float* out) {
    if constexpr (resize::kIsFloat<T> && V == 1) {
        return CubicRowFloatC1(s, count, colIndex, fractions, out);
    } else if constexpr (resize::kIsFloat<T> && V == 3 && S == 3) {
        return CubicRowFloatC3(s, count, colIndex, fractions, out);
    }
    const int32_t stride = S ? S : runtimeStride;
    // Five stack arrays of kBlock * V doubles. With V = 4 that is 5 * 256 * 8 = 10240 bytes.
    double t[kBlock * V], vm1[kBlock * V], v0[kBlock * V], v1[kBlock * V], v2[kBlock * V];
    for (int32_t j0 = 0; j0 < count; j0 += kBlock) {
        // n counts values, not pixels. For count 100 and V 4, the first block has 256 values and
        // the second min(64, 36) * 4 = 144.
        const int32_t n = std::min(kBlock, count - j0) * V;
        for (int32_t j = 0; j < n / V; ++j) {
            const T* p = Pixel(s, colIndex[j0 + j], stride);
            for (int c = 0; c < V; ++c) {
                t[V * j + c] = fractions[j0 + j];
                // Taps are one pixel (stride elements) apart: the previous pixel, this one, and
                // the next two.
                vm1[V * j + c] = p[c - stride];
                v0[V * j + c] = p[c];
                v1[V * j + c] = p[c + stride];
                v2[V * j + c] = p[c + 2 * stride];
            }
        }
        float* o = out + int64_t(j0) * V;
        // The arithmetic loop reads only the gathered arrays, each value in the same operation
        // order as CubicOfRow.
        for (int32_t i = 0; i < n; ++i) o[i] = float(CubicOfRow(t[i], vm1[i], v0[i], v1[i], v2[i]));
    }
}

template <typename T>
void StoreCombined(T* d, double v) {
    if constexpr (resize::kIsFloat<T>) {
        *d = float(v);
    } else {
        constexpr int32_t kMax = std::is_same_v<T, uint8_t> ? 255 : 65535;
        // 1e-7 is added before TruncateSaturated. The result is then clamped to 0..255 for 8u or
        // 0..65535 for 16u, so -3 stores 0 and 300 stores 255 in 8u.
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
    // g is rounded to float and then used as a double in every value's sum.
    const double g = float(((t + (-1.0)) * h) / 3.0);
    if constexpr (AC4 && resize::kIsFloat<T>) {
        // Only the 32f AC4 form also rounds u and h to float.
        u = float(u);
        h = float(h);
    }
    const int32_t values = AC4 ? 3 * count : count;
    int32_t i = 0;
    if constexpr (resize::kIsFloat<T> && !AC4) {
        const __m128d vu = _mm_set1_pd(u), vh = _mm_set1_pd(h), vg = _mm_set1_pd(g);
        for (; i + 2 <= values; i += 2) {
            const __m128d vm1 = PairOf(rm1 + i), v0 = PairOf(r0 + i), v1 = PairOf(r1 + i), v2 = PairOf(r2 + i);
            const __m128d d1 = _mm_sub_pd(v0, vm1);
            const __m128d d2 = _mm_sub_pd(_mm_sub_pd(v1, v0), d1);
            // d3 is formed as ((v2 - v1) - v1) + v0 - d2, the same order as the scalar loop below
            // and not the order of CubicOfRow.
            const __m128d d3 = _mm_sub_pd(_mm_add_pd(_mm_sub_pd(_mm_sub_pd(v2, v1), v1), v0), d2);
            StorePair(d + i, _mm_add_pd(_mm_add_pd(_mm_add_pd(vm1, _mm_mul_pd(d3, vg)), _mm_mul_pd(vh, d2)),
                                        _mm_mul_pd(vu, d1)));
        }
    }
    for (; i < values; ++i) {
        const double vm1 = rm1[i], v0 = r0[i], v1 = r1[i], v2 = r2[i];
        double d1 = v0 - vm1;
        // In AC4 form, i % 3 picks the position within a pixel. i = 3 (pixel 1, value 0) keeps d1
        // in double, while i = 4 and i = 5 round it to float.
        if (AC4 && i % 3 != 0) d1 = float(d1);
        const double d2 = (v1 - v0) - d1;
        const double d3 = (((v2 - v1) - v1) + v0) - d2;
        // The AC4 index maps three buffer values per pixel to four destination values, leaving
        // every fourth one untouched.
        StoreCombined(d + (AC4 ? i / 3 * 4 + i % 3 : i), ((vm1 + d3 * g) + h * d2) + u * d1);
    }
}

// Six separate products added in order, taps beyond the image reading its
// edge pixels; inside the image the six samples are read without tests.
template <typename T, int V, int S = 0>
void LanczosRow(const T* s, int32_t runtimeStride, const int32_t* colIndex, const LanczosTaps* taps, float* dst,
                int32_t count, int32_t xOrigin, int32_t availWidth) {
    const int32_t stride = S ? S : runtimeStride;
    // The six taps cover k - 2 to k + 3. A pixel is inside when all of them lie in
    // -xOrigin..availWidth - 1. With xOrigin 0 and availWidth 10, that means k from 2 to 6.
    auto inside = [&](int32_t k) { return k - 2 >= -xOrigin && k <= availWidth - 4; };
    auto one = [&](int32_t i) {
        const int32_t k = colIndex[i];
        const float* w = taps[i].w;
        if (inside(k)) {
            const T* p = Pixel(s, k - 2, stride);
            for (int c = 0; c < V; ++c) {
                // The sum starts from the first product rather than from zero, the same start as
                // the pair paths.
                double v = double(w[0]) * double(p[c]);
                for (int j = 1; j < 6; ++j) v += double(w[j]) * double(p[j * stride + c]);
                dst[V * i + c] = float(v);
            }
            return;
        }
        intptr_t at[6];
        for (int j = 0; j < 6; ++j) {
            intptr_t q = intptr_t(k) + j - 2;
            // Tap positions are clamped into -xOrigin..availWidth - 1. With xOrigin 0 and k = 0,
            // taps -2 and -1 both read pixel 0.
            q = q < -xOrigin ? -xOrigin : q;
            at[j] = (q > availWidth - 1 ? availWidth - 1 : q) * stride;
        }
        for (int c = 0; c < V; ++c) {
            double v = double(w[0]) * double(s[at[0] + c]);
            for (int j = 1; j < 6; ++j) v += double(w[j]) * double(s[at[j] + c]);
            dst[V * i + c] = float(v);
        }
    };
    int32_t i = 0;
    // If either pixel of a pair needs edge clamping, both go through the scalar path one at a
    // time, which gives identical results.
    if constexpr (resize::kIsFloat<T> && (V == 1 || (V == 3 && S == 3))) {
        // Two pixels inside the image at a time, two doubles per register.
        for (; i + 2 <= count; i += 2) {
            const int32_t ka = colIndex[i], kb = colIndex[i + 1];
            if (!inside(ka) || !inside(kb)) {
                one(i);
                one(i + 1);
                continue;
            }
            __m128d w[6];  // the two pixels' weight of each tap
            // PairOf(taps[i].w + j) holds taps j and j + 1 of pixel i. The unpacks regroup them so
            // w[j] holds tap j of pixel i and tap j of pixel i + 1.
            for (int j = 0; j < 6; j += 2) {
                const __m128d x = PairOf(taps[i].w + j), y = PairOf(taps[i + 1].w + j);
                w[j] = _mm_unpacklo_pd(x, y);
                w[j + 1] = _mm_unpackhi_pd(x, y);
            }
            const float* pa = Pixel(s, ka - 2, stride);
            const float* pb = Pixel(s, kb - 2, stride);
            if constexpr (V == 1) {
                __m128d v;
                // Taps are added in order 0 to 5, matching the scalar sum.
                for (int j = 0; j < 6; j += 2) {
                    const __m128d x = PairOf(pa + j), y = PairOf(pb + j);
                    const __m128d p0 = _mm_mul_pd(w[j], _mm_unpacklo_pd(x, y));
                    v = j == 0 ? p0 : _mm_add_pd(v, p0);
                    v = _mm_add_pd(v, _mm_mul_pd(w[j + 1], _mm_unpackhi_pd(x, y)));
                }
                StorePair(dst + i, v);
            } else {
                // va holds pixel a's values 0 and 1, vb holds pixel b's values 0 and 1, and vc
                // holds value 2 of a and b.
                __m128d va = _mm_setzero_pd(), vb = va, vc = va;  // a0 a1, b0 b1, a2 b2
                for (int j = 0; j < 6; ++j) {
                    const __m128d ta = _mm_mul_pd(_mm_unpacklo_pd(w[j], w[j]), PairOf(pa + 3 * j));
                    const __m128d tb = _mm_mul_pd(_mm_unpackhi_pd(w[j], w[j]), PairOf(pb + 3 * j));
                    const __m128d tc = _mm_mul_pd(w[j], _mm_unpacklo_pd(ScalarOf(pa + 3 * j + 2), ScalarOf(pb + 3 * j + 2)));
                    va = j == 0 ? ta : _mm_add_pd(va, ta);
                    vb = j == 0 ? tb : _mm_add_pd(vb, tb);
                    vc = j == 0 ? tc : _mm_add_pd(vc, tc);
                }
                float* o = dst + 3 * int64_t(i);
                // vc is converted to float once. Lane 0 (a's third value) is stored at o + 2 and
                // lane 1, shuffled down, at o + 5.
                const __m128 c = _mm_cvtpd_ps(vc);
                StorePair(o, va);
                _mm_store_ss(o + 2, c);
                StorePair(o + 3, vb);
                _mm_store_ss(o + 5, _mm_shuffle_ps(c, c, _MM_SHUFFLE(1, 1, 1, 1)));
            }
        }
    }
    for (; i < count; ++i) one(i);
}

template <typename T, bool AC4>
void LanczosColumn(T* d, int32_t count, const LanczosTaps* taps, const float* r0, const float* r1, const float* r2,
                   const float* r3, const float* r4, const float* r5) {
    // One set of six taps serves every value of the output row.
    const float* w = taps->w;
    const int32_t values = AC4 ? 3 * count : count;
    int32_t i = 0;
    if constexpr (resize::kIsFloat<T> && !AC4) {
        const __m128d w0 = _mm_set1_pd(w[0]), w1 = _mm_set1_pd(w[1]), w2 = _mm_set1_pd(w[2]);
        const __m128d w3 = _mm_set1_pd(w[3]), w4 = _mm_set1_pd(w[4]), w5 = _mm_set1_pd(w[5]);
        for (; i + 2 <= values; i += 2) {
            __m128d v = _mm_add_pd(_mm_mul_pd(PairOf(r0 + i), w0), _mm_mul_pd(PairOf(r1 + i), w1));
            v = _mm_add_pd(v, _mm_mul_pd(PairOf(r2 + i), w2));
            v = _mm_add_pd(v, _mm_mul_pd(PairOf(r3 + i), w3));
            v = _mm_add_pd(v, _mm_mul_pd(PairOf(r4 + i), w4));
            StorePair(d + i, _mm_add_pd(v, _mm_mul_pd(PairOf(r5 + i), w5)));
        }
    }
    for (; i < values; ++i) {
        // Products are added in tap order 0 to 5, the same order as the pair loop.
        const double v = ((((double(r0[i]) * w[0] + double(r1[i]) * w[1]) + double(r2[i]) * w[2]) +
                           double(r3[i]) * w[3]) + double(r4[i]) * w[4]) + double(r5[i]) * w[5];
        StoreCombined(d + (AC4 ? i / 3 * 4 + i % 3 : i), v);
    }
}

template <typename T>
const T* AtRow(const T* src, int32_t srcStep, int32_t r) {
    // srcStep is in bytes. The row offset is computed in intptr_t width rather than int32_t.
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) + intptr_t(r) * srcStep);
}
template <typename T>
T Load(const T* p) {  // rows stepped in bytes: any address
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void AddTo(SuperSum<T>& sum, T v) {
    if constexpr (resize::kIsFloat<T>) {
        sum += v;
    } else {  // wraps around, as the caller's range allows
        // The integer sum is added through uint32_t, so overflow wraps modulo 2^32 instead of
        // overflowing a signed int.
        sum = int32_t(uint32_t(sum) + uint32_t(v));
    }
}

// V values at `stride` elements per pixel, summed down `rows` rows.
template <typename T, int V>
void SuperAccumulate(const T* src, int32_t srcStep, int32_t width, int32_t rows, SuperSum<T>* sums, int32_t stride) {
    // A zero or negative rows or width leaves the sums unchanged.
    if (rows <= 0 || width <= 0) return;
    // Pixels without gaps are one run of values.
    if (V != 1 && stride == V && width <= INT32_MAX / V)
        return SuperAccumulate<T, 1>(src, srcStep, width * V, rows, sums, 1);
    if constexpr (V == 1) {
        // Two rows per sweep over the sums: each sum still takes its rows in order.
        int32_t r = 0;
        // Each sum is read once per two rows and takes row r and then row r + 1. The order of
        // additions is unchanged, so float results equal one row at a time.
        for (; r + 2 <= rows; r += 2) {
            const T* row0 = AtRow(src, srcStep, r);
            const T* row1 = AtRow(src, srcStep, r + 1);
            for (int32_t j = 0; j < width; ++j) {
                SuperSum<T> sum = sums[j];
                AddTo(sum, Load(row0 + j));
                AddTo(sum, Load(row1 + j));
                sums[j] = sum;
            }
        }
        // With an odd number of rows, the last row is added alone.
        if (r < rows) {
            const T* row = AtRow(src, srcStep, r);
            for (int32_t j = 0; j < width; ++j) AddTo(sums[j], Load(row + j));
        }
        return;
    }
    // Strided pixels: only the V values at j * stride are summed, and any gap values are left
    // alone.
    for (int32_t r = 0; r < rows; ++r) {
        const T* row = AtRow(src, srcStep, r);
        for (int32_t j = 0; j < width; ++j)
            for (int c = 0; c < V; ++c) AddTo(sums[intptr_t(j) * stride + c], Load(row + intptr_t(j) * stride + c));
    }
}

}  // namespace

// Defines each exported role per sample type. C1 and C4 fix the stride at compile time. C3 picks
// the packed S = 3 forms when the pixel stride is 3 and the runtime-stride forms otherwise.
// Supersampling C3 passes its stride on, and a stride of 3 there collapses to one run of values.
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

// Instantiates every generic role for 8u, 16u and 32f.
TUVIK_RESIZE_DEFINE_TYPE_PASSES(8u, uint8_t)
TUVIK_RESIZE_DEFINE_TYPE_PASSES(16u, uint16_t)
TUVIK_RESIZE_DEFINE_TYPE_PASSES(32f, float)
#undef TUVIK_RESIZE_DEFINE_TYPE_PASSES

void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps) {
    const float* table = shared::LanczosTable.data();
    for (int32_t i = 0; i < count; ++i) {
        // The six taps sit at x = -2 - f, -1 - f, ..., 3 - f. With f = 0.25 they run from -2.25 to
        // 2.75.
        double x = -2.0 - double(fractions[i]);
        for (int j = 0; j < 6; ++j, x += 1.0) {
            // A tap outside the open range (-3, 3) gets weight 0.
            if (!(x > -3.0 && x < 3.0)) {
                taps[i].w[j] = 0.0f;
                continue;
            }
            // The table is sampled every 0.01, so v = |x| * 100 and n = floor(v). With |x| < 3, n
            // is at most 299, so table[n + 1] stays within the 304 entries.
            const double v = std::fabs(x) * 100.0;
            const int32_t n = int32_t(v);
            const double a = table[n], b = table[n + 1];
            // Linear interpolation between neighbouring samples. x = -2.25 gives v = 225 with no
            // fraction, so the weight is table[225].
            taps[i].w[j] = float(a + (b - a) * (v - double(n)));
        }
    }
}

}  // namespace tuvik::px
