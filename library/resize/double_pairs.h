// Two doubles per SSE2 register for the double-precision arithmetic of
// resizing: the same operations in the same order as one value at a time,
// so every result is the same. Empty where SSE2 is not enabled.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tuvik::resize {

// p[0], p[1] as doubles. The conversions read memory themselves: their
// register forms would add a shuffle-port operation to every pair.
inline __m128d PairOf(const float* p) {
    __m128d r;
    asm("cvtps2pd %1, %0" : "=x"(r) : "m"(*reinterpret_cast<const float(*)[2]>(p)));
    return r;
}
// p[0] as the low double.
inline __m128d ScalarOf(const float* p) {
    __m128d r = _mm_setzero_pd();
    asm("cvtss2sd %1, %0" : "+x"(r) : "m"(*p));
    return r;
}
// Stores the pair as two floats at any address.
inline void StorePair(float* p, __m128d v) { _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v)); }

}  // namespace tuvik::resize
#endif
