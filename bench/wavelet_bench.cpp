// One 2-D 5/3 level (the column pass and the two row passes) and the RCT on
// a 2048 x 2048 int32 tile, and one 2-D 9/7 level on a tile of floats (also
// its column and its row passes apart), per build, in samples per second; a 256 x 256 tile, which stays in the cache,
// shows the builds' arithmetic apart from memory bandwidth. Each build's
// results are compared with px's once before it is timed (the 9/7 builds
// round differently, so within a tolerance).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/exports.h"

namespace tuvik {
namespace {

constexpr int32_t kMargin = 4;  // border samples on every side of every plane

// A plane of int32 or float samples with kMargin samples of border around
// it, random everywhere (borders included), rows on 64-byte boundaries.
template <typename T>
class Plane {
public:
    Plane(int32_t rows, int32_t cols, uint32_t seed)
        : cols_(cols + 2 * kMargin + 12), rows_(rows + 2 * kMargin),
          storage_(static_cast<T*>(std::aligned_alloc(64, size_t(cols_) * rows_ * 4))) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < size_t(cols_) * rows_; ++i) storage_[i] = T(int32_t(rng() % 4096) - 2048);
    }
    ~Plane() { std::free(storage_); }
    Plane(const Plane&) = delete;
    Plane& operator=(const Plane&) = delete;
    T* data() const { return storage_ + kMargin * cols_ + 16; }
    int32_t step() const { return cols_ * 4; }
    // Equal samples; for floats, samples that differ by no more than
    // rounding does for inputs of magnitude 2048 through one level.
    bool operator==(const Plane& o) const {
        if constexpr (std::is_integral_v<T>) {
            return std::memcmp(storage_, o.storage_, size_t(cols_) * rows_ * 4) == 0;
        } else {
            for (size_t i = 0; i < size_t(cols_) * rows_; ++i)
                if (!(std::fabs(storage_[i] - o.storage_[i]) <= 0.05f)) return false;
            return true;
        }
    }

private:
    int32_t cols_, rows_;
    T* storage_;
};

// The tile and the planes of one level: L and H after the column pass,
// LL, HL, LH and HH after the row passes.
template <typename T>
struct Level {
    Level(int32_t size, uint32_t seed)
        : size(size), half(size / 2), tile(size, size, seed), low(half, size, seed + 1), high(half, size, seed + 2),
          ll(half, half, seed + 3), hl(half, half, seed + 4), lh(half, half, seed + 5), hh(half, half, seed + 6) {}
    bool operator==(const Level& o) const {
        return tile == o.tile && low == o.low && high == o.high && ll == o.ll && hl == o.hl && lh == o.lh && hh == o.hh;
    }
    int32_t size, half;
    Plane<T> tile, low, high, ll, hl, lh, hh;
};

// One level of the filter whose passes are ColumnForward ... RowInverse, and
// each direction's column or row half of it on its own.
template <Export ColumnForward, typename T>
void ForwardColumns(int32_t build, const Level<T>& l) {
    BuildEntry<ColumnForward>(build)(l.tile.data(), l.tile.step(), l.low.data(), l.low.step(), l.high.data(),
                                     l.high.step(), l.size, l.half, PhaseLowFirst);
}

template <Export RowForward, typename T>
void ForwardRows(int32_t build, const Level<T>& l) {
    const auto row = BuildEntry<RowForward>(build);
    row(l.low.data(), l.low.step(), l.ll.data(), l.ll.step(), l.hl.data(), l.hl.step(), l.half, l.half, PhaseLowFirst);
    row(l.high.data(), l.high.step(), l.lh.data(), l.lh.step(), l.hh.data(), l.hh.step(), l.half, l.half, PhaseLowFirst);
}

template <Export ColumnForward, Export RowForward, typename T>
void Forward(int32_t build, const Level<T>& l) {
    ForwardColumns<ColumnForward>(build, l);
    ForwardRows<RowForward>(build, l);
}

template <Export RowInverse, typename T>
void InverseRows(int32_t build, const Level<T>& l) {
    const auto row = BuildEntry<RowInverse>(build);
    row(l.ll.data(), l.ll.step(), l.hl.data(), l.hl.step(), l.half, l.half, l.low.data(), l.low.step(), PhaseLowFirst);
    row(l.lh.data(), l.lh.step(), l.hh.data(), l.hh.step(), l.half, l.half, l.high.data(), l.high.step(), PhaseLowFirst);
}

template <Export ColumnInverse, typename T>
void InverseColumns(int32_t build, const Level<T>& l) {
    BuildEntry<ColumnInverse>(build)(l.low.data(), l.low.step(), l.high.data(), l.high.step(), l.size, l.half,
                                     l.tile.data(), l.tile.step(), PhaseLowFirst);
}

template <Export RowInverse, Export ColumnInverse, typename T>
void Inverse(int32_t build, const Level<T>& l) {
    InverseRows<RowInverse>(build, l);
    InverseColumns<ColumnInverse>(build, l);
}

constexpr auto Forward53 = &Forward<Export::zubiWTFwdCol_B53_JPEG2K_32s_C1R, Export::zubiWTFwdRow_B53_JPEG2K_32s_C1R, int32_t>;
constexpr auto Inverse53 = &Inverse<Export::zubiWTInvRow_B53_JPEG2K_32s_C1R, Export::zubiWTInvCol_B53_JPEG2K_32s_C1R, int32_t>;
constexpr auto Forward97 = &Forward<Export::zubiWTFwdCol_D97_JPEG2K_32f_C1R, Export::zubiWTFwdRow_D97_JPEG2K_32f_C1R, float>;
constexpr auto Inverse97 = &Inverse<Export::zubiWTInvRow_D97_JPEG2K_32f_C1R, Export::zubiWTInvCol_D97_JPEG2K_32f_C1R, float>;
constexpr auto ForwardColumns97 = &ForwardColumns<Export::zubiWTFwdCol_D97_JPEG2K_32f_C1R, float>;
constexpr auto ForwardRows97 = &ForwardRows<Export::zubiWTFwdRow_D97_JPEG2K_32f_C1R, float>;
constexpr auto InverseRows97 = &InverseRows<Export::zubiWTInvRow_D97_JPEG2K_32f_C1R, float>;
constexpr auto InverseColumns97 = &InverseColumns<Export::zubiWTInvCol_D97_JPEG2K_32f_C1R, float>;

struct Tile3 {
    Tile3(int32_t size, uint32_t seed)
        : size(size), p{Plane<int32_t>(size, size, seed), Plane<int32_t>(size, size, seed + 1), Plane<int32_t>(size, size, seed + 2)} {}
    bool operator==(const Tile3& o) const { return p[0] == o.p[0] && p[1] == o.p[1] && p[2] == o.p[2]; }
    int32_t size;
    Plane<int32_t> p[3];
};

void RctForward(int32_t build, const Tile3& t) {
    int32_t* const planes[3] = {t.p[0].data(), t.p[1].data(), t.p[2].data()};
    BuildEntry<Export::zubiRCTFwd_JPEG2K_32s_P3IR>(build)(planes, t.p[0].step(), t.size, t.size);
}

void RctInverse(int32_t build, const Tile3& t) {
    int32_t* const planes[3] = {t.p[0].data(), t.p[1].data(), t.p[2].data()};
    BuildEntry<Export::zubiRCTInv_JPEG2K_32s_P3IR>(build)(planes, t.p[0].step(), t.size, t.size);
}

template <typename Data>
void Run(benchmark::State& state, int32_t build, int32_t size, void (*operation)(int32_t, const Data&)) {
    {
        const Data reference(size, 7), candidate(size, 7);
        operation(kPx, reference);
        operation(build, candidate);
        if (!(reference == candidate)) {
            state.SkipWithError("results differ from px");
            return;
        }
    }
    const Data data(size, 11);
    for (auto _ : state) {
        operation(build, data);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(size) * size);
}

const bool kRegistered = [] {
    for (int32_t size : {2048, 256}) {
        for (int32_t build = 0; build < kBuildCount; ++build) {
            const std::string suffix = std::string("/") + kBuildNames[build] + "/" + std::to_string(size) + "x" + std::to_string(size);
            benchmark::RegisterBenchmark(("WT53ForwardLevel" + suffix).c_str(), Run<Level<int32_t>>, build, size, Forward53)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("WT53InverseLevel" + suffix).c_str(), Run<Level<int32_t>>, build, size, Inverse53)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("WT97ForwardLevel" + suffix).c_str(), Run<Level<float>>, build, size, Forward97)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("WT97InverseLevel" + suffix).c_str(), Run<Level<float>>, build, size, Inverse97)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("WT97ForwardColumns" + suffix).c_str(), Run<Level<float>>, build, size, ForwardColumns97)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("WT97ForwardRows" + suffix).c_str(), Run<Level<float>>, build, size, ForwardRows97)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("WT97InverseRows" + suffix).c_str(), Run<Level<float>>, build, size, InverseRows97)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("WT97InverseColumns" + suffix).c_str(), Run<Level<float>>, build, size, InverseColumns97)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("RCTForward" + suffix).c_str(), Run<Tile3>, build, size, &RctForward)->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("RCTInverse" + suffix).c_str(), Run<Tile3>, build, size, &RctInverse)->Unit(benchmark::kMicrosecond);
        }
    }
    return true;
}();

}  // namespace
}  // namespace tuvik
