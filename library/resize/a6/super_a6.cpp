// a6 supersampling column sums: the generic order (each source row added
// into the sum row in turn), with MMX for the 16u rows and SSE for the 32f
// rows where the sum row can be brought to alignment, scalar otherwise.
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "resize/vector_passes.h"

namespace tuvik::a6 {
namespace {

#include "frame/mmx_moves.inc"

template <typename T>
inline const T* RowAt(const T* src, int32_t srcStep, int32_t r) {
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(src) + intptr_t(r) * srcStep);
}

inline bool Overlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    const uintptr_t x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

inline void AddOne(int32_t& sum, uint32_t v) { sum = int32_t(uint32_t(sum) + v); }

inline void Prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_NTA); }

// n 16-bit values added into n sums: eight per step (prefetching 64 bytes
// ahead) or two per step, after a scalar value that brings the sums to an
// 8-byte boundary; everything scalar when the sums are not on a 4-byte one.
template <int kStep>
void AddWords(const uint16_t* s, int32_t n, int32_t* sums) {
    int32_t j = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(sums);
    if ((at & 3) == 0) {
        if ((at & 7) != 0 && n > 0) {
            AddOne(sums[0], s[0]);
            j = 1;
        }
        const __m64 zero = _mm_setzero_si64();
        for (; j + kStep <= n; j += kStep) {
            if constexpr (kStep == 8) {
                Prefetch(s + j + 32);
                Prefetch(sums + j + 16);
            }
            for (int32_t q = 0; q < kStep; q += 4) {
                __m64 w;
                if constexpr (kStep == 8) {
                    w = Load8(reinterpret_cast<const uint8_t*>(s + j + q));
                } else {
                    uint32_t two;
                    std::memcpy(&two, s + j, 4);
                    w = _mm_cvtsi32_si64(int32_t(two));
                }
                uint8_t* p = reinterpret_cast<uint8_t*>(sums + j + q);
                Store8(p, _mm_add_pi32(Load8(p), _mm_unpacklo_pi16(w, zero)));
                if constexpr (kStep == 8) Store8(p + 8, _mm_add_pi32(Load8(p + 8), _mm_unpackhi_pi16(w, zero)));
            }
        }
        _mm_empty();
    }
    for (; j < n; ++j) AddOne(sums[j], s[j]);
}

// n floats added into n sums: scalar up to the sums' 16-byte boundary, then
// eight per step in two groups of four, then scalar.
template <bool kPrefetch>
void AddFloats(const float* s, int32_t n, float* sums) {
    int32_t j = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(sums);
    if ((at & 3) == 0) {
        for (; j < n && ((at + 4 * uintptr_t(j)) & 15) != 0; ++j) sums[j] += s[j];
        const bool sourceAligned = ((reinterpret_cast<uintptr_t>(s + j)) & 15) == 0;
        for (; j + 8 <= n; j += 8) {
            if constexpr (kPrefetch) {
                Prefetch(s + j + 16);
                Prefetch(sums + j + 16);
            }
            const __m128 a = sourceAligned ? _mm_load_ps(s + j) : _mm_loadu_ps(s + j);
            const __m128 b = sourceAligned ? _mm_load_ps(s + j + 4) : _mm_loadu_ps(s + j + 4);
            _mm_store_ps(sums + j, _mm_add_ps(_mm_load_ps(sums + j), a));
            _mm_store_ps(sums + j + 4, _mm_add_ps(_mm_load_ps(sums + j + 4), b));
        }
    }
    for (; j < n; ++j) sums[j] += s[j];
}

}  // namespace

void SuperAccumulate_8u_C1(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums) {
    if (width <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, srcStep, r);
        int32_t j = 0;
        for (; j + 2 <= width; j += 2) {
            AddOne(sums[j], s[j]);
            AddOne(sums[j + 1], s[j + 1]);
        }
        if (j < width) AddOne(sums[j], s[j]);
    }
}

void SuperAccumulate_16u_C1(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums) {
    if (width <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint16_t* s = RowAt(src, srcStep, r);
        if (width >= 9 && !Overlap(s, 2 * size_t(width), sums, 4 * size_t(width))) {
            AddWords<8>(s, width, sums);
        } else {
            for (int32_t j = 0; j < width; ++j) AddOne(sums[j], s[j]);
        }
    }
}

void SuperAccumulate_32f_C1(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums) {
    if (width <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        const float* s = RowAt(src, srcStep, r);
        if (width >= 11 && !Overlap(s, 4 * size_t(width), sums, 4 * size_t(width))) {
            AddFloats<true>(s, width, sums);
        } else {
            for (int32_t j = 0; j < width; ++j) sums[j] += s[j];
        }
    }
}

void SuperAccumulate_32f_C3(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums,
                            int32_t pixelStride) {
    if (width <= 0) return;
    const int32_t n = 3 * width;
    for (int32_t r = 0; r < rows; ++r) {
        const float* s = RowAt(src, srcStep, r);
        // Packed pixels are one run of values, added as the four-value form
        // adds its run: the same single-precision additions in the same order.
        if (pixelStride == 3 && n >= 11 && !Overlap(s, 4 * size_t(n), sums, 4 * size_t(n))) {
            AddFloats<false>(s, n, sums);
            continue;
        }
        for (int32_t j = 0; j < width; ++j) {
            float* sum = sums + intptr_t(j) * pixelStride;
            const float* v = s + intptr_t(j) * pixelStride;
            sum[0] += v[0];
            sum[1] += v[1];
            sum[2] += v[2];
        }
    }
}

void SuperAccumulate_8u_C4(const uint8_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums) {
    if (width <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s = RowAt(src, srcStep, r);
        for (int32_t j = 0; j < 4 * width; j += 4) {
            for (int32_t c = 0; c < 4; ++c) AddOne(sums[j + c], s[j + c]);
        }
    }
}

void SuperAccumulate_16u_C4(const uint16_t* src, int32_t srcStep, int32_t width, int32_t rows, int32_t* sums) {
    if (width <= 0) return;
    const int32_t n = 4 * width;
    for (int32_t r = 0; r < rows; ++r) {
        const uint16_t* s = RowAt(src, srcStep, r);
        if (!Overlap(s, 2 * size_t(n), sums, 4 * size_t(n))) {
            AddWords<2>(s, n, sums);
        } else {
            for (int32_t j = 0; j < n; ++j) AddOne(sums[j], s[j]);
        }
    }
}

void SuperAccumulate_32f_C4(const float* src, int32_t srcStep, int32_t width, int32_t rows, float* sums) {
    if (width <= 0) return;
    const int32_t n = 4 * width;
    for (int32_t r = 0; r < rows; ++r) {
        const float* s = RowAt(src, srcStep, r);
        if (n >= 11 && !Overlap(s, 4 * size_t(n), sums, 4 * size_t(n))) {
            AddFloats<false>(s, n, sums);
        } else {
            for (int32_t j = 0; j < n; ++j) sums[j] += s[j];
        }
    }
}

}  // namespace tuvik::a6
