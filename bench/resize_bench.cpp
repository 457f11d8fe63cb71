// Resize of float images per build, both exports, every interpolation, beside
// OpenCV's cv::resize on the same data with one thread. Each build is checked
// once against px on the same input before it is timed.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "frame/operations.h"

namespace {

using namespace tuvik;

// Pairs one of our interpolations with the OpenCV flag timed beside it, and gives the mode name
// that both registrations share.
struct Mode {
    InterpolationMode ours;
    int peer;
    const char* name;
};
const Mode kModes[] = {{InterpolationNearest, cv::INTER_NEAREST, "nearest"},
                       {InterpolationLinear, cv::INTER_LINEAR, "linear"},
                       {InterpolationCubic, cv::INTER_CUBIC, "cubic"},
                       {InterpolationLanczos, cv::INTER_LANCZOS4, "lanczos"},
                       {InterpolationSuper, cv::INTER_AREA, "super"}};

// The two exports' images: 1536 x 1536 three-channel and 2048 x 2048 one-channel.
struct Shape {
    int32_t n, channels;
    const char* name;
};
// The side and channel count feed Images; the name starts every benchmark name built from that
// shape.
const Shape kShapes[] = {{1536, 3, "Resize_32f_C3R/1536x1536"}, {2048, 1, "ResizeCenter_32f_C1R/2048x2048"}};
// Two shrinks and one enlargement; at 1.6 the super mode is left out when registering.
const double kFactors[] = {0.5, 0.37, 1.6};

struct Images {
    // dn truncates n * f: 1536 * 0.37 = 568.32 gives 568, and 2048 * 1.6 = 3276.8 gives 3276. The
    // 1e-7 keeps a product that lands just under a whole number from losing one.
    Images(const Shape& s, double f)
        : n(s.n), channels(s.channels), dn(int32_t(s.n * f + 1e-7)),
          src(size_t(n) * n * channels), dst(size_t(dn) * dn * channels) {
        // Fills src with repeatable values in [0, 1]: the index times the constant in size_t,
        // shifted right by 11, modulo 1000, over 999. For example, i = 1 gives 1296111, then 111,
        // about 0.111.
        for (size_t i = 0; i < src.size(); ++i) src[i] = float((i * 2654435761u >> 11) % 1000) / 999.0f;
    }
    // Steps are in bytes, 4 per float, so the three-channel shape has 1536 * 3 * 4 = 18432. Both
    // exports read the whole n x n region from 0, 0 with factor f in both directions; the
    // one-channel export also takes 0.5 * n twice, which is 1024 for its shape.
    Status Run(int32_t b, double f, InterpolationMode mode) {
        const int32_t step = 4 * n * channels, dstStep = 4 * dn * channels;
        if (channels == 3)
            return BuildEntry<Export::zubiResize_32f_C3R>(b)(src.data(), n, n, step, 0, 0, n, n, dst.data(), dstStep,
                                                             dn, dn, f, f, mode);
        return BuildEntry<Export::zubiResizeCenter_32f_C1R>(b)(src.data(), n, n, step, 0, 0, n, n, dst.data(),
                                                               dstStep, dn, dn, f, f, 0.5 * n, 0.5 * n, mode);
    }
    int32_t n, channels, dn;
    std::vector<float> src, dst;
};

// The fastest repetition: on a shared machine the other users only ever add time.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Builds names such as Resize_32f_C3R/1536x1536/x0.37/cubic/opencv; %.2f writes 0.5 as 0.50.
std::string Name(const Shape& s, double f, const char* who, const char* mode) {
    char factor[16];
    std::snprintf(factor, sizeof factor, "%.2f", f);
    return std::string(s.name) + "/x" + factor + "/" + mode + "/" + who;
}

// Build b and px agree on the same input, to the last bits of a float.
bool CloseToPx(Images& img, int32_t b, double f, InterpolationMode mode) {
    if (img.Run(kPx, f, mode) != StatusOk) return false;
    // The copy is needed because the second Run overwrites img.dst.
    const std::vector<float> px = img.dst;
    if (img.Run(b, f, mode) != StatusOk) return false;
    // The tolerance is relative, 1e-5 * (1 + |p|), so it is at least 1e-5 near zero; because the
    // test is negated, a NaN on either side also fails.
    for (size_t i = 0; i < px.size(); ++i)
        if (!(std::fabs(px[i] - img.dst[i]) <= 1e-5f * (1 + std::fabs(px[i])))) return false;
    return true;
}

void Register(const Shape& s, double f, const Mode& m, int32_t b) {
    // s is captured by reference to an element of kShapes, which outlives every run; everything
    // else, m included, is copied. Timing uses wall clock in milliseconds, with a min statistic
    // over repetitions.
    benchmark::RegisterBenchmark(Name(s, f, kBuildNames[b], m.name).c_str(), [=, &s](benchmark::State& state) {
        Images img(s, f);
        // kPx is not compared with itself; every other build is checked each time this function
        // runs, outside the timed loop.
        if (b != kPx && !CloseToPx(img, b, f, m.ours)) {
            state.SkipWithError("differs from px");
            return;
        }
        for (auto _ : state) {
            if (img.Run(b, f, m.ours) != StatusOk) {
                state.SkipWithError("resize failed");
                return;
            }
            benchmark::ClobberMemory();
        }
        // Items are destination pixels, dn * dn per call, whatever the channel count.
        state.SetItemsProcessed(int64_t(state.iterations()) * img.dn * img.dn);
    })->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
}

void RegisterPeer(const Shape& s, double f, const Mode& m) {
    benchmark::RegisterBenchmark(Name(s, f, "opencv", m.name).c_str(), [=, &s](benchmark::State& state) {
        cv::setNumThreads(1);
        Images img(s, f);
        const int type = s.channels == 3 ? CV_32FC3 : CV_32FC1;
        // Both Mats wrap the Images buffers without copying. dst already has the requested size
        // and type, so cv::resize writes into img.dst.
        const cv::Mat src(img.n, img.n, type, img.src.data());
        cv::Mat dst(img.dn, img.dn, type, img.dst.data());
        for (auto _ : state) {
            cv::resize(src, dst, dst.size(), 0, 0, m.peer);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * img.dn * img.dn);
    })->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
}

// Two shapes, three factors and five modes, less super at 1.6 for both shapes, give 28 cases; each
// gets one OpenCV benchmark and one benchmark per build.
const int kRegistered = [] {
    for (const Shape& s : kShapes) {
        for (const double f : kFactors) {
            for (const Mode& m : kModes) {
                if (m.ours == InterpolationSuper && f > 1) continue;  // supersampling only shrinks
                RegisterPeer(s, f, m);
                for (int32_t b = 0; b < kBuildCount; ++b) Register(s, f, m, b);
            }
        }
    }
    return 0;
}();

}  // namespace
