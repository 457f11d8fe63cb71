// Signal copy and zero fill per build, beside memcpy and memset.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "frame/copy.h"
#include "frame/memory.h"
#include "frame/exports.h"

namespace tuvik {
namespace {

using Zero = Status (*)(uint8_t*, int32_t);
// Zero fills are indexed directly by build number, in the order of the four namespaces listed
// here; Zero_ calls kZero[build], where Copy goes through BuildEntry instead.
const Zero kZero[] = {&px::zubsZero_8u, &a6::zubsZero_8u, &w7::zubsZero_8u, &t7::zubsZero_8u};

// Holds a source and a destination of n bytes each. src gets i * 7 truncated to a byte (i = 37
// gives 3), so most bytes differ from the zeroed dst, and a copy that writes nothing fails the
// first check.
struct Buffers {
    explicit Buffers(int64_t n) : src(shared::zubsMalloc_8u(int32_t(n))), dst(shared::zubsMalloc_8u(int32_t(n))) {
        for (int64_t i = 0; i < n; ++i) src[i] = uint8_t(i * 7);
        std::memset(dst, 0, size_t(n));
    }
    // Both buffers go back through shared::zubsFree, the counterpart of the shared::zubsMalloc_8u
    // that made them.
    ~Buffers() {
        shared::zubsFree(src);
        shared::zubsFree(dst);
    }
    uint8_t* src;
    uint8_t* dst;
};

void Copy(benchmark::State& state, int32_t build) {
    const int32_t n = int32_t(state.range(0));
    Buffers b(n);
    auto copy = BuildEntry<Export::zubsCopy_8u>(build);
    // One untimed call checks the build's result against its source first, so a wrong copy is
    // reported as an error instead of being timed.
    if (copy(b.src, b.dst, n) != StatusOk || std::memcmp(b.src, b.dst, size_t(n)) != 0) {
        state.SkipWithError("copy differs from its source");
        return;
    }
    // ClobberMemory after each call keeps the compiler from dropping the repeated stores to dst.
    for (auto _ : state) {
        copy(b.src, b.dst, n);
        benchmark::ClobberMemory();
    }
    // Each call counts n bytes, so the reported rate is n times iterations over time, for example
    // 16 MiB per call at the largest size.
    state.SetBytesProcessed(state.iterations() * n);
}

void Memcpy(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    Buffers b(n);
    for (auto _ : state) {
        std::memcpy(b.dst, b.src, size_t(n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}

void Zero_(benchmark::State& state, int32_t build) {
    const int32_t n = int32_t(state.range(0));
    Buffers b(n);
    // dst is set to 0xFF first, so a fill that writes nothing fails the check below.
    std::memset(b.dst, 0xFF, size_t(n));
    // Comparing dst with itself shifted by one byte proves that each byte equals the next; with
    // dst[0] also zero, all n bytes are zero.
    if (kZero[build](b.dst, n) != StatusOk || std::memcmp(b.dst, b.dst + 1, size_t(n) - 1) != 0 || b.dst[0] != 0) {
        state.SkipWithError("zero fill left a byte set");
        return;
    }
    for (auto _ : state) {
        kZero[build](b.dst, n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}

void Memset(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    Buffers b(n);
    for (auto _ : state) {
        std::memset(b.dst, 0, size_t(n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}

// Every benchmark runs at three sizes: 4096, 262144 and 16777216 bytes.
void Sizes(benchmark::internal::Benchmark* b) { b->Arg(4 << 10)->Arg(256 << 10)->Arg(16 << 20); }

// The lambda runs during static initialisation, so every benchmark is registered before main runs;
// the int only gives the lambda somewhere to run.
const int registered = [] {
    for (int32_t build = 0; build < kBuildCount; ++build) {
        benchmark::RegisterBenchmark((std::string("Copy_8u/") + kBuildNames[build]).c_str(), Copy, build)->Apply(Sizes);
        benchmark::RegisterBenchmark((std::string("Zero_8u/") + kBuildNames[build]).c_str(), Zero_, build)->Apply(Sizes);
    }
    benchmark::RegisterBenchmark("Copy_8u/memcpy", Memcpy)->Apply(Sizes);
    benchmark::RegisterBenchmark("Zero_8u/memset", Memset)->Apply(Sizes);
    return 0;
}();

}  // namespace
}  // namespace tuvik
