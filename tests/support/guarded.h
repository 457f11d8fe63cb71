// Buffers with canary bytes around and between the rows of a region, so a
// test tells an overwrite apart from a wrong value. The rows start out as
// kCanary; the bytes around them follow a pattern of their own per region, so
// bytes copied out of another region's guard band show as an overwrite too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tuvik::test {

inline constexpr uint8_t kCanary = 0xA5;

class GuardedRegion {
public:
    // height rows of rowBytes bytes, rows step bytes apart, the first row
    // starting `offset` bytes past a 64-byte boundary.
    GuardedRegion(int32_t rowBytes, int32_t height, int32_t step, int32_t offset = 0)
        : rowBytes_(rowBytes), height_(height), step_(step), offset_(offset),
          storage_(size_t(kGuard * 2 + offset + int64_t(step) * (height > 0 ? height - 1 : 0) + rowBytes + 64)),
          salt_(NextSalt()) {
        for (size_t i = 0; i < storage_.size(); ++i) storage_[i] = GuardByte(i);
        for (int32_t r = 0; r < height; ++r) std::memset(row(r), kCanary, size_t(rowBytes));
    }

    uint8_t* data() { return Base() + kGuard + offset_; }
    uint8_t* row(int32_t r) { return data() + int64_t(r) * step_; }
    int32_t step() const { return step_; }
    template <typename T>
    T* as() { return reinterpret_cast<T*>(data()); }
    template <typename T>
    T& at(int32_t r, int32_t c) { return *reinterpret_cast<T*>(row(r) + sizeof(T) * c); }

    // True when every byte outside the rows' rowBytes still holds its guard value.
    testing::AssertionResult GuardsIntact() {
        const uint8_t* begin = data();
        const uint8_t* end = storage_.data() + storage_.size();
        auto check = [&](const uint8_t* from, const uint8_t* to) -> testing::AssertionResult {
            for (const uint8_t* p = from; p < to; ++p) {
                if (*p != GuardByte(size_t(p - storage_.data()))) {
                    return testing::AssertionFailure() << "byte " << (p - begin) << " relative to the region start was overwritten";
                }
            }
            return testing::AssertionSuccess();
        };
        if (height_ <= 0 || step_ < rowBytes_) return CheckEveryByte();
        if (auto r = check(Base(), begin); !r) return r;
        for (int32_t row = 0; row + 1 < height_; ++row) {
            if (auto r = check(begin + int64_t(row) * step_ + rowBytes_, begin + int64_t(row + 1) * step_); !r) return r;
        }
        return check(begin + int64_t(height_ - 1) * step_ + rowBytes_, end);
    }

private:
    static constexpr int32_t kGuard = 64;
    static uint8_t NextSalt() {
        static uint8_t next = 0;
        return next++;
    }
    // Regions of different salts differ in almost every guard byte at the same
    // place (of successive salts, in every one); never 0x00 or 0xFF, so a stray
    // zero or all-ones byte always shows.
    uint8_t GuardByte(size_t i) const {
        uint32_t h = uint32_t(i) * 0x9E3779B1u;
        h ^= h >> 15;
        h *= 0x85EBCA77u;
        h ^= h >> 13;
        const uint8_t g = uint8_t((h >> 24) + salt_);
        return g == 0x00 ? 0x5A : g == 0xFF ? kCanary : g;
    }
    // Rows that overlap (step below rowBytes): test each byte on its own.
    testing::AssertionResult CheckEveryByte() {
        const uint8_t* begin = data();
        for (size_t i = 0; i < storage_.size(); ++i) {
            const uint8_t* p = storage_.data() + i;
            if (p < Base()) continue;
            const int64_t rel = p - begin;
            if (InRegion(rel)) continue;
            if (*p != GuardByte(i)) {
                return testing::AssertionFailure() << "byte " << rel << " relative to the region start was overwritten";
            }
        }
        return testing::AssertionSuccess();
    }
    uint8_t* Base() {
        uintptr_t a = reinterpret_cast<uintptr_t>(storage_.data());
        return storage_.data() + ((64 - (a & 63)) & 63);
    }
    bool InRegion(int64_t rel) const {
        if (rel < 0 || height_ <= 0) return false;
        // The last row starting at or before rel is the nearest: past the last
        // row's start, overlapping rows still reach a byte that rel / step misses.
        const int64_t r = std::min<int64_t>(rel / step_, height_ - 1);
        return rel - r * step_ < rowBytes_;
    }

    int32_t rowBytes_, height_, step_, offset_;
    std::vector<uint8_t> storage_;
    uint8_t salt_;
};

}  // namespace tuvik::test
