// Images and calls for the resize tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "frame/operations.h"
#include "support/builds.h"

namespace tuvik::test {

inline const InterpolationMode kEngineModes[] = {InterpolationNearest, InterpolationLinear, InterpolationCubic,
                                                 InterpolationLanczos};
inline const InterpolationMode kAllModes[] = {InterpolationNearest, InterpolationLinear, InterpolationCubic,
                                              InterpolationSuper, InterpolationLanczos};

// An interleaved image of T with `values` elements per pixel and `pad` spare
// bytes at the end of every row; all of its bytes start as `fill`.
template <typename T>
struct Image {
    Image(int32_t w, int32_t h, int32_t values, int32_t pad = 0, uint8_t fill = 0xA5)
        : width(w), height(h), values(values), step(int32_t(sizeof(T)) * values * w + pad),
          bytes(size_t(step) * size_t(h), fill) {}
    // Rows are found by byte offset computed in size_t, so step times y cannot overflow int32 on
    // large images.
    T* row(int32_t y) { return reinterpret_cast<T*>(bytes.data() + size_t(step) * size_t(y)); }
    const T* row(int32_t y) const { return reinterpret_cast<const T*>(bytes.data() + size_t(step) * size_t(y)); }
    // Element c of pixel x sits at x * values + c within its row. Nothing is bounds-checked, so x,
    // y and c must lie inside the image.
    T& at(int32_t x, int32_t y, int32_t c = 0) { return row(y)[x * values + c]; }
    T at(int32_t x, int32_t y, int32_t c = 0) const { return row(y)[x * values + c]; }
    // data() is the start of row 0. The resize calls take it together with step to walk the rows.
    T* data() { return row(0); }
    const T* data() const { return row(0); }

    // Every used element from f(x, y, c).
    template <typename F>
    Image& Fill(F f) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                for (int32_t c = 0; c < values; ++c) at(x, y, c) = T(f(x, y, c));
        return *this;
    }
    // Every used element gets a uniform draw in [lo, hi) from the shared test generator. For
    // integer T the draw is floored before conversion, so 254.9 stores 254.
    Image& Random(double lo, double hi) {
        std::uniform_real_distribution<double> d(lo, hi);
        return Fill([&](int32_t, int32_t, int32_t) {
            const double v = d(::tuvik::test::Random());
            return std::is_floating_point_v<T> ? v : std::floor(v);
        });
    }

    int32_t width, height, values, step;
    std::vector<uint8_t> bytes;
};

// A source region passed field by field as the x, y, width and height arguments of the resize
// calls.
struct Rect {
    int32_t x, y, width, height;
};

// The engine and the driver of each build, reached directly.
using EngineFn = decltype(&px::ResizeGeneral);
using SuperFn = decltype(&px::ResizeSuper);
using GeometryFn = decltype(&px::ResizeCenterGeometry);
// The three arrays list the builds in the same order and are indexed by the build number. Engine
// indexes them directly, so build must be 0 to 3.
inline const EngineFn kEngines[] = {px::ResizeGeneral, a6::ResizeGeneral, w7::ResizeGeneral, t7::ResizeGeneral};
inline const SuperFn kSupers[] = {px::ResizeSuper, a6::ResizeSuper, w7::ResizeSuper, t7::ResizeSuper};
inline const GeometryFn kGeometries[] = {px::ResizeCenterGeometry, a6::ResizeCenterGeometry,
                                         w7::ResizeCenterGeometry, t7::ResizeCenterGeometry};

// Reaches the chosen build through its exported Export::zubiResize_32f_C3R entry rather than the
// engine arrays. It passes source, region, destination size, factors and mode in that order.
inline Status ResizeC3(int32_t build, const Image<float>& src, Rect r, Image<float>& dst, double xf, double yf,
                       InterpolationMode mode) {
    return BuildEntry<Export::zubiResize_32f_C3R>(build)(src.data(), src.width, src.height, src.step, r.x, r.y,
                                                         r.width, r.height, dst.data(), dst.step, dst.width,
                                                         dst.height, xf, yf, mode);
}

inline Status ResizeCenter(int32_t build, const Image<float>& src, Rect r, Image<float>& dst, double xf, double yf,
                           double xc, double yc, InterpolationMode mode) {
    return BuildEntry<Export::zubiResizeCenter_32f_C1R>(build)(src.data(), src.width, src.height, src.step, r.x,
                                                               r.y, r.width, r.height, dst.data(), dst.step,
                                                               dst.width, dst.height, xf, yf, xc, yc, mode);
}

// The engine on an interleaved image of any type and layout.
template <typename T>
Status Engine(int32_t build, const Image<T>& src, Rect r, Image<T>& dst, double xf, double yf, int32_t pixelStride,
              int32_t channels, InterpolationMode mode, int32_t scales = 1, double xShift = 0, double yShift = 0) {
    // Type code handed to the engine next to pixelStride and channels: 0 for one-byte elements, 1
    // for two-byte ones and 2 for any other size.
    constexpr int32_t type = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : 2;
    // InterpolationSuper goes to the separate driver, which takes no shifts and no mode.
    // kEngineModes leaves it out for that reason.
    if (mode == InterpolationSuper)
        return kSupers[build](src.data(), src.width, src.height, src.step, r.x, r.y, r.width, r.height, dst.data(),
                              dst.step, dst.width, dst.height, xf, yf, pixelStride, channels, type, 0, scales);
    return kEngines[build](src.data(), src.width, src.height, src.step, r.x, r.y, r.width, r.height, dst.data(),
                           dst.step, dst.width, dst.height, xf, yf, xShift, yShift, pixelStride, channels, type, 0,
                           mode, scales);
}

// Copies the float's bytes into an integer so tests can compare exact bit patterns. This keeps
// signed zeros apart, which a float comparison does not.
inline uint32_t BitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

}  // namespace tuvik::test
