// Test planes: a region of 32-bit samples inside random bytes. The bytes
// around the region and between its rows are poison for a pass that would
// read them and guards for a pass that would write them. Steps and the start
// are deliberately not multiples of 4.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tuvik::test {

class Plane {
public:
    // rows x cols samples with `margin` samples of poison on every side and
    // `pad` extra bytes per row (random 0..7 when negative).
    Plane(int32_t rows, int32_t cols, int32_t margin, std::mt19937& rng, int32_t pad = -1)
        : rows_(rows), cols_(cols), margin_(margin) {
        if (pad < 0) pad = int32_t(rng() % 8);
        const int32_t offset = int32_t(rng() % 16);
        step_ = 4 * (cols + 2 * margin) + pad;
        bytes_.resize(size_t(offset + int64_t(step_) * (rows + 2 * margin) + 16));
        for (uint8_t& b : bytes_) b = uint8_t(rng());
        origin_ = offset + int64_t(step_) * margin + 4 * margin;
        saved_ = bytes_;
    }

    int32_t step() const { return step_; }
    int32_t* data() { return reinterpret_cast<int32_t*>(bytes_.data() + origin_); }
    float* floats() { return reinterpret_cast<float*>(data()); }

    // Samples by row and column; both may lie in the margin.
    uint32_t Bits(int32_t r, int32_t c) const {
        uint32_t v;
        std::memcpy(&v, bytes_.data() + Position(r, c), 4);
        return v;
    }
    int32_t Get(int32_t r, int32_t c) const { return int32_t(Bits(r, c)); }
    float GetFloat(int32_t r, int32_t c) const {
        float v;
        std::memcpy(&v, bytes_.data() + Position(r, c), 4);
        return v;
    }
    void Set(int32_t r, int32_t c, uint32_t v) {
        std::memcpy(bytes_.data() + Position(r, c), &v, 4);
    }
    void SetFloat(int32_t r, int32_t c, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Set(r, c, bits);
    }

    // Takes the current bytes as the ones a call must leave alone.
    void Seal() { saved_ = bytes_; }
    // No byte changed since Seal.
    testing::AssertionResult Unchanged() const { return Compare(false); }
    // No byte outside the rows x cols region changed since Seal.
    testing::AssertionResult OnlyRegionChanged() const { return Compare(true); }

private:
    int64_t Position(int32_t r, int32_t c) const { return origin_ + int64_t(r) * step_ + 4 * int64_t(c); }
    bool InRegion(int64_t i) const {
        const int64_t rel = i - origin_;
        if (rel < 0) return false;
        const int64_t r = rel / step_, c = rel % step_;
        return r < rows_ && c < 4 * int64_t(cols_);
    }
    testing::AssertionResult Compare(bool allowRegion) const {
        for (size_t i = 0; i < bytes_.size(); ++i) {
            if (bytes_[i] == saved_[i] || (allowRegion && InRegion(int64_t(i)))) continue;
            const int64_t rel = int64_t(i) - origin_;
            return testing::AssertionFailure() << "byte " << rel << " from the region start (step " << step_
                                               << ") was written";
        }
        return testing::AssertionSuccess();
    }

    int32_t rows_, cols_, margin_, step_;
    int64_t origin_;
    std::vector<uint8_t> bytes_, saved_;
};

// A plane of `lines` lines of `length` samples: rows, or columns.
inline Plane LinePlane(bool columns, int32_t lines, int32_t length, int32_t margin, std::mt19937& rng) {
    return columns ? Plane(length, lines, margin, rng) : Plane(lines, length, margin, rng);
}

}  // namespace tuvik::test
