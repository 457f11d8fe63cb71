// A real photograph as JPEG 2000 code-blocks: the image read as 8-bit grey,
// level-shifted, decomposed losslessly by five levels of the reversible 5/3
// transform, and cut into the 64 × 64 code-blocks of every band, in
// sign-magnitude form. For the code-block encoder and decoder benchmarks.
#pragma once

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "tuvikDll.h"

namespace tuvik::bench {

inline const char* const kPhotograph = "/usr/share/doc/opencv-doc/examples/data/aloeL.jpg";

// The image as 8-bit grey, row by row; empty when it cannot be read.
struct GreyImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

inline GreyImage ReadGrey(const char* path = kPhotograph) {
    GreyImage g;
    const cv::Mat m = cv::imread(path, cv::IMREAD_GRAYSCALE);
    if (m.empty()) return g;
    g.width = m.cols;
    g.height = m.rows;
    g.pixels.resize(size_t(g.width) * g.height);
    for (int32_t y = 0; y < g.height; ++y)
        for (int32_t x = 0; x < g.width; ++x) g.pixels[size_t(y) * g.width + x] = m.at<uint8_t>(y, x);
    return g;
}

// One code-block: its first coefficient in the band plane, its size, and the
// band's kind (SubbandHL, SubbandHH, or 0 for LL and LH).
struct BenchBlock {
    const int32_t* data;
    int32_t width;
    int32_t height;
    int32_t subband;
};

struct CodeBlocks {
    int32_t step = 0;  // bytes between rows of the coefficient plane
    std::vector<int32_t> plane;  // sign-magnitude coefficients, bands in place
    std::vector<BenchBlock> blocks;
    int64_t samples = 0;  // of the image (= coefficients)
};

namespace detail {
// One level of the reversible 5/3 transform along a line of n samples at
// stride s (even phase, symmetric extension): lows first, then highs.
inline void Forward53(int32_t* x, int32_t n, int32_t s, std::vector<int32_t>& tmp) {
    if (n < 2) return;
    tmp.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) tmp[size_t(i)] = x[intptr_t(i) * s];
    auto at = [&](int32_t i) { return tmp[size_t(i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i)]; };
    for (int32_t i = 1; i < n; i += 2) tmp[size_t(i)] -= (at(i - 1) + at(i + 1)) >> 1;
    for (int32_t i = 0; i < n; i += 2) tmp[size_t(i)] += (at(i - 1) + at(i + 1) + 2) >> 2;
    const int32_t lows = (n + 1) / 2;
    for (int32_t i = 0; i < n; ++i) x[intptr_t(i) * s] = tmp[size_t(i < lows ? 2 * i : 2 * (i - lows) + 1)];
}
}  // namespace detail

// The lossless coefficients of the image and its code-blocks.
inline CodeBlocks Decompose(const GreyImage& g, int32_t levels = 5, int32_t blockSize = 64) {
    CodeBlocks c;
    const int32_t w = g.width, h = g.height;
    c.step = 4 * w;
    c.samples = int64_t(w) * h;
    c.plane.resize(size_t(w) * h);
    for (size_t i = 0; i < c.plane.size(); ++i) c.plane[i] = int32_t(g.pixels[i]) - 128;
    std::vector<int32_t> tmp;
    struct Band {
        int32_t x0, y0, w, h, subband;
    };
    std::vector<Band> bands;
    int32_t lw = w, lh = h;
    for (int32_t l = 0; l < levels; ++l) {
        for (int32_t x = 0; x < lw; ++x) detail::Forward53(&c.plane[size_t(x)], lh, w, tmp);
        for (int32_t y = 0; y < lh; ++y) detail::Forward53(&c.plane[size_t(y) * w], lw, 1, tmp);
        const int32_t nw = (lw + 1) / 2, nh = (lh + 1) / 2;
        bands.push_back({nw, 0, lw - nw, nh, SubbandHL});
        bands.push_back({0, nh, nw, lh - nh, 0});
        bands.push_back({nw, nh, lw - nw, lh - nh, SubbandHH});
        lw = nw;
        lh = nh;
    }
    bands.push_back({0, 0, lw, lh, 0});
    for (int32_t& v : c.plane) v = v < 0 ? int32_t(uint32_t(-v) | 0x80000000u) : v;
    for (const Band& b : bands)
        for (int32_t y = 0; y < b.h; y += blockSize)
            for (int32_t x = 0; x < b.w; x += blockSize)
                c.blocks.push_back({&c.plane[size_t(b.y0 + y) * w + b.x0 + x], std::min(blockSize, b.w - x),
                                    std::min(blockSize, b.h - y), b.subband});
    return c;
}

// The photograph and its code-blocks, made once per run.
inline const GreyImage& Image() {
    static const GreyImage image = ReadGrey();
    return image;
}

inline const CodeBlocks& Blocks() {
    static const CodeBlocks blocks = Decompose(Image());
    return blocks;
}

// Whether this processor can run the build's code at all.
inline bool Runnable(int32_t build) {
    switch (build) {
        case kA6: return __builtin_cpu_supports("sse");
        case kW7: return __builtin_cpu_supports("sse2");
        case kT7: return __builtin_cpu_supports("sse3");
        default: return true;
    }
}

}  // namespace tuvik::bench
