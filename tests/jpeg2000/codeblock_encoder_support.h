// Driving the code-block encoder in tests: blocks of sign-magnitude
// coefficients, a full encode through one build's entries, and the wrap into
// a codestream that OpenJPEG decodes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "jpeg2000/codeblock_codestream.h"
#include "support/builds.h"

namespace tuvik::test {

// A code-block: sign-magnitude words, rows `step` bytes apart (with padding
// that the encoder must not read as samples).
struct CodeBlock {
    int32_t width = 0;
    int32_t height = 0;
    int32_t step = 0;
    std::vector<uint32_t> words;  // step / 4 per row

    CodeBlock(int32_t w, int32_t h) : width(w), height(h), step(4 * w + 12), words(size_t(step / 4) * h, 0x7FFFFFFFu) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) at(x, y) = 0;
    }
    uint32_t& at(int32_t x, int32_t y) { return words[size_t(y) * (step / 4) + x]; }
    uint32_t get(int32_t x, int32_t y) const { return words[size_t(y) * (step / 4) + x]; }
    const int32_t* data() const { return reinterpret_cast<const int32_t*>(words.data()); }
    void Set(int32_t x, int32_t y, int64_t v) { at(x, y) = v < 0 ? uint32_t(-v) | 0x80000000u : uint32_t(v); }
    int64_t Value(int32_t x, int32_t y) const {
        const uint32_t w = get(x, y);
        const int64_t m = w & 0x7FFFFFFF;
        return (w >> 31) ? -m : m;
    }
};

// A random block: `density` of the samples nonzero, magnitudes below 2^topBit+1.
inline CodeBlock RandomBlock(int32_t w, int32_t h, double density, int32_t topBit, std::mt19937& rng) {
    CodeBlock b(w, h);
    std::uniform_real_distribution<double> u(0, 1);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (u(rng) >= density) continue;
            // Mostly small values with a few large ones, like wavelet detail.
            const int32_t bits = 1 + int32_t(rng() % uint32_t(topBit + 1));
            uint32_t m = uint32_t(rng()) & ((bits >= 31 ? 0x7FFFFFFFu : (1u << bits) - 1));
            if (rng() & 1) m |= 0x80000000u;
            b.at(x, y) = m;
        }
    return b;
}

struct Coding {
    int32_t subband = 0;
    int32_t magnitudeBits = 31;
    int32_t termination = TerminationFlush;
    int32_t options = 0;
};

struct Coded {
    int32_t significantBits = -1;
    int32_t passes = -1;
    int32_t segments = -1;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> rates;
    std::vector<double> dists;
    int32_t calls = 0;
};

// Loads and stores one block through build `build`, `capacity` bytes per call
// (each call's buffer inside guard bytes), then reads every rate and distortion.
inline Coded EncodeBlock(int32_t build, const CodeBlock& b, const Coding& c, int32_t capacity = 1 << 20) {
    Coded r;
    EncoderState* s = nullptr;
    EXPECT_EQ(BuildEntry<Export::zubiEncodeInitAlloc_JPEG2K>(build)(&s, 64, 64), StatusOk);
    EXPECT_EQ(BuildEntry<Export::zubiEncodeLoadCodeBlock_JPEG2K_32s_C1R>(build)(
                  b.data(), b.step, b.width, b.height, s, c.subband, c.magnitudeBits, c.termination, 0, c.options,
                  &r.significantBits, &r.passes, &r.segments),
              StatusOk);
    constexpr int32_t kGuard = 16;
    std::vector<uint8_t> buffer(size_t(capacity) + 2 * kGuard);
    for (int32_t more = 1; more;) {
        std::memset(buffer.data(), 0xA5, buffer.size());
        int32_t size = capacity;
        EXPECT_EQ(BuildEntry<Export::zubiEncodeStoreBits_JPEG2K_1u>(build)(buffer.data() + kGuard, &size, s, &more),
                  StatusOk);
        EXPECT_GE(size, 0);
        EXPECT_LE(size, capacity);
        for (size_t i = 0; i < buffer.size(); ++i)
            if (i < size_t(kGuard) || i >= size_t(kGuard + size))
                if (buffer[i] != 0xA5) {
                    ADD_FAILURE() << "byte " << int64_t(i) - kGuard << " outside the " << size << " written changed";
                    break;
                }
        r.bytes.insert(r.bytes.end(), buffer.begin() + kGuard, buffer.begin() + kGuard + size);
        if (++r.calls > 1000000) {
            ADD_FAILURE() << "no end";
            break;
        }
    }
    auto rate = BuildEntry<Export::zubiEncodeGetRate_JPEG2K>(build);
    auto dist = BuildEntry<Export::zubiEncodeGetDist_JPEG2K>(build);
    for (int32_t k = 0; k < r.passes; ++k) {
        int32_t v = -1;
        double d = -1;
        EXPECT_EQ(rate(s, k, &v), StatusOk);
        EXPECT_EQ(dist(s, k, &d), StatusOk);
        r.rates.push_back(v);
        r.dists.push_back(d);
    }
    EXPECT_EQ(BuildEntry<Export::zubiEncodeFree_JPEG2K>(build)(s), StatusOk);
    return r;
}

// The mode of every pass (true: raw) and whether it ends a segment.
struct PassShape {
    bool raw;
    bool endsSegment;
};
inline std::vector<PassShape> Shapes(int32_t passes, int32_t options) {
    std::vector<PassShape> v(static_cast<size_t>(passes));
    for (int32_t k = 0; k < passes; ++k) {
        // Pass k: 0 the top clean-up, then (sig, ref, clean-up) per plane; plane
        // index (k + 2) / 3 counted from the top, raw from the fifth plane on.
        const int32_t plane = (k + 2) / 3;
        v[size_t(k)].raw = (options & OptionSelectiveBypass) && plane >= 4 && (k % 3) != 0;
    }
    for (int32_t k = 0; k < passes; ++k)
        v[size_t(k)].endsSegment = (options & OptionTerminateEveryPass) || k + 1 == passes ||
                                   v[size_t(k)].raw != v[size_t(k + 1)].raw;
    return v;
}

// Segments of passes 0..last, cut at the rates of the passes that end them.
inline std::vector<Segment> SegmentsOf(const Coded& exact, int32_t options, int32_t last) {
    std::vector<Segment> out;
    const auto shapes = Shapes(exact.passes, options);
    int32_t start = 0, passes = 0, pos = 0;
    for (int32_t k = 0; k <= last; ++k) {
        ++passes;
        if (shapes[size_t(k)].endsSegment || k == last) {
            const int32_t end = shapes[size_t(k)].endsSegment ? exact.rates[size_t(k)] : -1;
            out.push_back({passes, end - pos});
            pos = end;
            passes = 0;
            start = k + 1;
        }
    }
    (void)start;
    return out;
}

// One level of the reversible 5/3 forward transform on a line (even phase).
inline void Forward53(std::vector<int64_t>& x) {
    const int32_t n = int32_t(x.size());
    if (n < 2) return;
    auto at = [&](int32_t i) { return x[size_t(i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i)]; };
    std::vector<int64_t> y = x;
    for (int32_t i = 1; i < n; i += 2) y[size_t(i)] = x[size_t(i)] - ((at(i - 1) + at(i + 1)) >> 1);
    auto d = [&](int32_t i) { return y[size_t(i < 0 ? -i : i >= n ? 2 * (n - 1) - i : i)]; };
    for (int32_t i = 0; i < n; i += 2) y[size_t(i)] = x[size_t(i)] + ((d(i - 1) + d(i + 1) + 2) >> 2);
    std::vector<int64_t> out;
    for (int32_t i = 0; i < n; i += 2) out.push_back(y[size_t(i)]);
    for (int32_t i = 1; i < n; i += 2) out.push_back(y[size_t(i)]);
    x = out;
}

// Encodes the block, wraps passes 0..last (all when last < 0) into a
// codestream, decodes it with OpenJPEG and returns the band's samples as the
// decoder rebuilt them (row by row), or nothing when OpenJPEG refused it.
// dataBytes < 0: all bytes of the block.
inline std::optional<std::vector<int64_t>> DecodeBand(const CodeBlock& b, const Coding& c, const Coded& exact,
                                                      int32_t band, int32_t last = -1, int32_t dataBytes = -1) {
    if (last < 0) last = exact.passes - 1;
    const int32_t t = 31 - c.magnitudeBits;
    const int32_t coded = exact.significantBits - t;  // planes the decoder sees
    const int32_t numbps = std::max(coded, 1) + 1;
    std::vector<Segment> segments;
    if (exact.passes > 0) segments = SegmentsOf(exact, c.options, last);
    int32_t bytes = int32_t(exact.bytes.size());
    if (dataBytes >= 0) {
        // A truncated last segment.
        int32_t before = 0;
        for (size_t i = 0; i + 1 < segments.size(); ++i) before += segments[i].bytes;
        segments.back().bytes = dataBytes - before;
        bytes = dataBytes;
    } else if (!segments.empty() && segments.back().bytes < 0) {
        int32_t before = 0;
        for (size_t i = 0; i + 1 < segments.size(); ++i) before += segments[i].bytes;
        segments.back().bytes = bytes - before;
    }
    const BlockLayout layout{b.width, b.height, band, c.options, c.termination};
    const auto stream = WriteCodestream(layout, numbps, numbps - coded, segments, exact.bytes.data(), bytes);
    const auto image = DecodeWithOpenJpeg(stream);
    if (!image) return std::nullopt;
    std::vector<int64_t> out;
    if (band == 0) {
        out.assign(image->begin(), image->end());
        return out;
    }
    // Back to the bands: columns, then rows (the inverse ran rows first).
    const int32_t w = 2 * b.width, h = 2 * b.height;
    std::vector<std::vector<int64_t>> img(static_cast<size_t>(h), std::vector<int64_t>(static_cast<size_t>(w)));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) img[size_t(y)][size_t(x)] = (*image)[size_t(y) * w + x];
    for (int32_t x = 0; x < w; ++x) {
        std::vector<int64_t> col(static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y) col[size_t(y)] = img[size_t(y)][size_t(x)];
        Forward53(col);
        for (int32_t y = 0; y < h; ++y) img[size_t(y)][size_t(x)] = col[size_t(y)];
    }
    for (auto& row : img) Forward53(row);
    const int32_t x0 = (band == 1 || band == 3) ? b.width : 0;
    const int32_t y0 = (band == 2 || band == 3) ? b.height : 0;
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x) out.push_back(img[size_t(y0 + y)][size_t(x0 + x)]);
    return out;
}

// What a decoder of every coded plane rebuilds: the magnitudes down to plane t.
inline std::vector<int64_t> Expected(const CodeBlock& b, int32_t magnitudeBits) {
    const int32_t t = 31 - magnitudeBits;
    std::vector<int64_t> v;
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x) {
            const int64_t m = (b.get(x, y) & 0x7FFFFFFF) >> t;
            v.push_back((b.get(x, y) >> 31) ? -m : m);
        }
    return v;
}

}  // namespace tuvik::test
