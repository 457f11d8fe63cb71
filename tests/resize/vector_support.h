// Differential testing of the vector resize forms against the generic ones:
// the per-build tables, aligned and guarded buffers, random inputs and the
// machine-state check around every call.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "resize/resize_passes.h"
#include "support/builds.h"
#include "support/fenced.h"
#include "support/guarded.h"
#include "support/machine_state.h"

namespace tuvik::test {

inline const resize::Passes& PassesOf(int32_t build) {
    switch (build) {
        case kA6: return a6::kResizePasses;
        case kW7: return w7::kResizePasses;
        case kT7: return t7::kResizePasses;
        default: return px::kResizePasses;
    }
}

inline const int32_t kVectorBuilds[] = {kA6, kW7, kT7};
#define TUVIK_INSTANTIATE_FOR_VECTOR_BUILDS(suite) \
    INSTANTIATE_TEST_SUITE_P(Builds, suite, testing::ValuesIn(::tuvik::test::kVectorBuilds), ::tuvik::test::BuildName)

// Counts of values or pixels: nothing, every count up to two groups of eight,
// and the neighbours of larger group and tail boundaries.
inline const int32_t kCounts[] = {-1, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,  13,  14,
                                  15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 48, 49, 63, 64, 65, 100};

// Row layouts: one value per pixel, four, three packed, three in four.
enum Layout { kC1, kC4, kC3Packed, kC3Stride4 };
inline const Layout kLayouts[] = {kC1, kC4, kC3Packed, kC3Stride4};
inline int32_t ValuesOf(Layout l) { return l == kC1 ? 1 : l == kC4 ? 4 : 3; }
inline int32_t StrideOf(Layout l) { return l == kC1 ? 1 : l == kC3Packed ? 3 : 4; }

// The largest sample of T; floats are drawn from [-1000, 1000].
template <typename T>
double Largest() {
    return resize::kIsFloat<T> ? 1000.0 : double(std::numeric_limits<T>::max());
}

// Runs a call of a form and expects the floating-point and MMX state as it was.
template <typename F>
void Checked(F&& call) {
    const MachineState before = MachineState::Read();
    call();
    ExpectStateKept(before, MachineState::Read());
}

// A block of T, 64-byte aligned, with `slack` elements of room after `n`.
template <typename T>
class Aligned {
public:
    explicit Aligned(size_t n, size_t slack = 0) : n_(n), bytes_((n + slack) * sizeof(T) / 64 * 64 + 64) {
        p_ = static_cast<T*>(std::aligned_alloc(64, bytes_));
        std::memset(static_cast<void*>(p_), 0, bytes_);
    }
    ~Aligned() { std::free(p_); }
    Aligned(const Aligned&) = delete;
    Aligned& operator=(const Aligned&) = delete;
    T* data() { return p_; }
    const T* data() const { return p_; }
    T& operator[](size_t i) { return p_[i]; }
    size_t size() const { return n_; }

private:
    size_t n_, bytes_;
    T* p_;
};

// Random samples of T: the whole range for integers, [-range, range] for floats.
template <typename T>
T RandomSample(float range = 1000.0f) {
    if constexpr (std::is_same_v<T, float>) {
        return std::uniform_real_distribution<float>(-range, range)(Random());
    } else {
        return T(Random()() >> (32 - 8 * sizeof(T)));
    }
}

template <typename T>
void FillRandom(T* p, size_t n, bool allMax = false) {
    for (size_t i = 0; i < n; ++i) p[i] = allMax ? T(std::numeric_limits<T>::max()) : RandomSample<T>();
}

// Non-decreasing indices of n destination columns, every one in [lo, hi],
// reaching both ends when n allows.
inline std::vector<int32_t> RandomIndices(int32_t n, int32_t lo, int32_t hi) {
    std::vector<int32_t> k(size_t(std::max(n, 0)));
    std::uniform_int_distribution<int32_t> pick(lo, hi);
    for (int32_t& v : k) v = pick(Random());
    std::sort(k.begin(), k.end());
    if (n >= 2) {
        k.front() = lo;
        k.back() = hi;
    }
    return k;
}

// Calls call(row) with a row of `elements` values of T whose first value
// follows a page that may not be read, then with one whose last value
// precedes such a page.
template <typename T, typename F>
void AgainstFences(int32_t elements, F&& call) {
    FencedPages pages(size_t(elements) * sizeof(T));
    ASSERT_TRUE(pages.ok());
    call(reinterpret_cast<const T*>(pages.begin()));
    call(reinterpret_cast<const T*>(pages.end() - size_t(elements) * sizeof(T)));
}

// A row form over whole pixels against unreadable pages, its taps reaching
// `before` pixels left and `after` right of a column; the first and the last
// column sit at the two ends of the row, so a form reading outside its taps
// faults.
template <typename T, typename W, typename O>
void RowAgainstFences(Layout layout, int32_t count, int32_t before, int32_t after,
                      void (*c1)(const T*, int32_t, const int32_t*, const W*, O*),
                      void (*c4)(const T*, int32_t, const int32_t*, const W*, O*),
                      void (*c3)(const T*, int32_t, int32_t, const int32_t*, const W*, O*), const W* weights, O* out) {
    const int32_t stride = StrideOf(layout), pixels = count + before + after;
    std::vector<int32_t> colIndex = RandomIndices(count, before, pixels - 1 - after);
    colIndex.back() = pixels - 1 - after;
    AgainstFences<T>(pixels * stride, [&](const T* row) {
        Checked([&] {
            if (layout == kC1) c1(row, count, colIndex.data(), weights, out);
            if (layout == kC4) c4(row, count, colIndex.data(), weights, out);
            if (layout == kC3Packed || layout == kC3Stride4) c3(row, count, stride, colIndex.data(), weights, out);
        });
    });
}

// The destination of one call twice, for the generic and the tested form:
// guarded rows `offset` bytes past a 64-byte boundary with the same random
// prior content, so values a form must leave alone are compared too.
template <typename T>
class Destinations {
public:
    Destinations(int32_t n, int32_t offset)
        : n_(std::max(n, 0)),
          ref_(n_ * int32_t(sizeof(T)), 1, n_ * int32_t(sizeof(T)), offset),
          got_(n_ * int32_t(sizeof(T)), 1, n_ * int32_t(sizeof(T)), offset) {
        for (int32_t i = 0; i < n_ * int32_t(sizeof(T)); ++i) ref_.data()[i] = got_.data()[i] = uint8_t(Random()());
    }
    T* ref() { return ref_.as<T>(); }
    T* got() { return got_.as<T>(); }
    testing::AssertionResult GuardsIntact() { return got_.GuardsIntact(); }

    // Every value equal to the generic one within `tolerance` (0: bit for
    // bit), and no byte outside the destination touched.
    void Expect(double tolerance = 0.0) {
        EXPECT_TRUE(got_.GuardsIntact());
        int32_t reported = 0;
        for (int32_t i = 0; i < n_ && reported < 5; ++i) {
            T a, b;
            std::memcpy(&a, got_.data() + i * sizeof(T), sizeof(T));
            std::memcpy(&b, ref_.data() + i * sizeof(T), sizeof(T));
            const bool same = std::memcmp(&a, &b, sizeof(T)) == 0 ||
                              (tolerance > 0.0 && std::fabs(double(a) - double(b)) <= tolerance);
            if (!same) {
                ADD_FAILURE() << "value " << i << ": " << +a << ", generic " << +b;
                ++reported;
            }
        }
    }

private:
    int32_t n_;
    GuardedRegion ref_, got_;
};

}  // namespace tuvik::test
