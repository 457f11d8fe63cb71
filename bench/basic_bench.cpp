// Basic image operations per build at a cache-resident and a memory-bound
// size, beside memcpy and memset. Each build is checked once against px on
// the same input before it is timed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/exports.h"
#include "frame/operations.h"

namespace {

using namespace tuvik;

// Owns a 64-byte aligned block filled with a pattern that depends only on the byte index, so two
// buffers of the same size always start identical and every run sees the same input.
struct Buffer {
    explicit Buffer(size_t bytes) : data(static_cast<uint8_t*>(std::aligned_alloc(64, bytes))), size(bytes) {
        for (size_t i = 0; i < bytes; ++i) data[i] = uint8_t(i * 2654435761u >> 13);
    }
    ~Buffer() { std::free(data); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    uint8_t* data;
    size_t size;
};

// One operation on an n x n region: runs build b on (src, dst).
using Operation = std::function<Status(int32_t b, const uint8_t* src, uint8_t* dst, int32_t n)>;

// One benchmarked operation: its name, the bytes per element used to size the n x n buffers, and
// how to call it for any build.
struct Case {
    const char* name;
    int32_t elementBytes;
    Operation run;
};

// Width of the border on each side for CopyReplicateBorder_32s: the source is the inner (n - 16) x
// (n - 16) square, e.g. 240 x 240 for n = 256.
const int32_t kBorder = 8;

const Case kCases[] = {
    {"Set_8u", 1, [](int32_t b, const uint8_t*, uint8_t* d, int32_t n) {
         return BuildEntry<Export::zubiSet_8u_C1R>(b)(0x5A, d, n, n, n);
     }},
    {"Set_32s", 4, [](int32_t b, const uint8_t*, uint8_t* d, int32_t n) {
         using Fn = Status (*)(int32_t, int32_t*, int32_t, int32_t, int32_t);
         // Set_32s calls each build's function directly, indexed by the build number b.
         static const Fn fns[] = {&px::zubiSet_32s_C1R, &a6::zubiSet_32s_C1R, &w7::zubiSet_32s_C1R, &t7::zubiSet_32s_C1R};
         return fns[b](0x12345678, reinterpret_cast<int32_t*>(d), 4 * n, n, n);
     }},
    {"Copy_32f", 4, [](int32_t b, const uint8_t* s, uint8_t* d, int32_t n) {
         return BuildEntry<Export::zubiCopy_32f_C1R>(b)(reinterpret_cast<const float*>(s), 4 * n, reinterpret_cast<float*>(d), 4 * n, n, n);
     }},
    {"MulC_32f", 4, [](int32_t b, const uint8_t*, uint8_t* d, int32_t n) {
         return BuildEntry<Export::zubiMulC_32f_C1IR>(b)(-1.0f, reinterpret_cast<float*>(d), 4 * n, n, n);
     }},
    {"Complement_32s", 4, [](int32_t b, const uint8_t*, uint8_t* d, int32_t n) {
         return BuildEntry<Export::zubiComplement_32s_C1IR>(b)(reinterpret_cast<int32_t*>(d), 4 * n, n, n);
     }},
    {"LShiftC_32s", 4, [](int32_t b, const uint8_t*, uint8_t* d, int32_t n) {
         return BuildEntry<Export::zubiLShiftC_32s_C1IR>(b)(1, reinterpret_cast<int32_t*>(d), 4 * n, n, n);
     }},
    {"RShiftC_32s", 4, [](int32_t b, const uint8_t*, uint8_t* d, int32_t n) {
         return BuildEntry<Export::zubiRShiftC_32s_C1IR>(b)(1, reinterpret_cast<int32_t*>(d), 4 * n, n, n);
     }},
    {"CopyReplicateBorder_32s", 4, [](int32_t b, const uint8_t* s, uint8_t* d, int32_t n) {
         const int32_t inner = n - 2 * kBorder;
         return BuildEntry<Export::zubiCopyReplicateBorder_32s_C1R>(b)(reinterpret_cast<const int32_t*>(s), 4 * inner, inner, inner,
                                                                       reinterpret_cast<int32_t*>(d), 4 * n, n, n, kBorder, kBorder);
     }},
};

// Build b and px give the same bytes on the same input.
bool SameAsPx(const Case& c, int32_t b, int32_t n) {
    const size_t bytes = size_t(c.elementBytes) * n * n;
    Buffer src(bytes), a(bytes), z(bytes);
    // Copying a into z makes the bytes an operation does not write compare equal, so only the
    // written bytes decide the result.
    std::memcpy(z.data, a.data, bytes);
    // Px runs first on a, then build b runs on z from the same source; a failing status from
    // either counts as a mismatch.
    if (c.run(kPx, src.data, a.data, n) != StatusOk || c.run(b, src.data, z.data, n) != StatusOk) return false;
    return std::memcmp(a.data, z.data, bytes) == 0;
}

void Register(const Case& c, int32_t b, int32_t n) {
    // Names read as operation, build name and size, e.g. ending in /4096x4096.
    const std::string name = std::string(c.name) + "/" + kBuildNames[b] + "/" + std::to_string(n) + "x" + std::to_string(n);
    benchmark::RegisterBenchmark(name.c_str(), [&c, b, n](benchmark::State& state) {
        // The check runs when the benchmark runs, not at registration, and px is never checked
        // against itself.
        if (b != kPx && !SameAsPx(c, b, n)) {
            state.SkipWithError("differs from px");
            return;
        }
        const size_t bytes = size_t(c.elementBytes) * n * n;
        Buffer src(bytes), dst(bytes);
        for (auto _ : state) {
            // DoNotOptimize keeps the returned status, and ClobberMemory forces the writes to dst
            // to happen in every iteration.
            benchmark::DoNotOptimize(c.run(b, src.data, dst.data, n));
            benchmark::ClobberMemory();
        }
        // Throughput counts the destination buffer's bytes once per iteration, e.g. 262144 bytes
        // per call for a 4-byte case at 256 x 256.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
}

// Reference loops: memset at 1- and 4-byte element sizes, where only the byte count differs, and
// memcpy, named like memcpy/32bit/256x256.
void RegisterPeer(const char* peer, int32_t elementBytes, int32_t n) {
    const std::string name = std::string(peer) + "/" + std::to_string(elementBytes * 8) + "bit/" + std::to_string(n) + "x" + std::to_string(n);
    const bool copy = std::strcmp(peer, "memcpy") == 0;
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
        const size_t bytes = size_t(elementBytes) * n * n;
        Buffer src(bytes), dst(bytes);
        for (auto _ : state) {
            if (copy) std::memcpy(dst.data, src.data, bytes);
            else std::memset(dst.data, 0x5A, bytes);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    })->Unit(benchmark::kMicrosecond)->UseRealTime();
}

// Runs once during static initialisation, before main, and its value is unused; for each of the
// two sizes the peers are registered first, then every case with every build.
const int kRegistered = [] {
    for (int32_t n : {256, 4096}) {
        RegisterPeer("memset", 1, n);
        RegisterPeer("memset", 4, n);
        RegisterPeer("memcpy", 4, n);
        for (const Case& c : kCases)
            for (int32_t b = 0; b < kBuildCount; ++b) Register(c, b, n);
    }
    return 0;
}();

}  // namespace
