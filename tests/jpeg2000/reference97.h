// The irreversible 9/7 transform as the JPEG 2000 standard states it (ITU-T
// T.800 Annex F): the lifting steps of one-dimensional analysis and synthesis
// over the coordinates [i0, i1) of an extended signal, in long double with
// the standard's decimal constants. Nothing here shares code with the library.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tuvik::test::reference97 {

using Real = long double;
using Signal = std::vector<Real>;

constexpr Real kAlpha = -1.586134342059924L;
constexpr Real kBeta = -0.052980118572961L;
constexpr Real kGamma = 0.882911075530934L;
constexpr Real kDelta = 0.443506852043971L;
constexpr Real kK = 1.230174104914001L;

// Coordinates [i0 - 4, i1 + 4): enough for the four steps at every coordinate of [i0, i1).
constexpr int64_t kReach = 4;

inline bool IsOdd(int64_t i) { return (i % 2 + 2) % 2 == 1; }

// 1D_FILTD_9-7I: Y over [i0, i1) from X, which gives the extended signal at
// every coordinate the steps reach. Odd coordinates are high-pass.
inline Signal Analyse(const std::function<Real(int64_t)>& X, int64_t i0, int64_t i1) {
    const int64_t b = i0 - kReach, e = i1 + kReach;
    Signal y(size_t(e - b));
    auto Y = [&](int64_t i) -> Real& { return y[size_t(i - b)]; };
    for (int64_t i = b; i < e; ++i) Y(i) = X(i);
    auto step = [&](bool odd, Real c, int64_t margin) {
        for (int64_t i = b + margin; i < e - margin; ++i)
            if (IsOdd(i) == odd) Y(i) += c * (Y(i - 1) + Y(i + 1));
    };
    step(true, kAlpha, 1);
    step(false, kBeta, 2);
    step(true, kGamma, 3);
    step(false, kDelta, 4);
    Signal out;
    for (int64_t i = i0; i < i1; ++i) out.push_back(IsOdd(i) ? kK * Y(i) : Y(i) / kK);
    return out;
}

// 1D_FILTR_9-7I: X over [i0, i1) from the extended interleaved Y.
inline Signal Synthesise(const std::function<Real(int64_t)>& Y, int64_t i0, int64_t i1) {
    const int64_t b = i0 - kReach, e = i1 + kReach;
    Signal x(size_t(e - b));
    auto X = [&](int64_t i) -> Real& { return x[size_t(i - b)]; };
    for (int64_t i = b; i < e; ++i) X(i) = IsOdd(i) ? Y(i) / kK : kK * Y(i);
    auto step = [&](bool odd, Real c, int64_t margin) {
        for (int64_t i = b + margin; i < e - margin; ++i)
            if (IsOdd(i) == odd) X(i) -= c * (X(i - 1) + X(i + 1));
    };
    step(false, kDelta, 1);
    step(true, kGamma, 2);
    step(false, kBeta, 3);
    step(true, kAlpha, 4);
    Signal out;
    for (int64_t i = i0; i < i1; ++i) out.push_back(X(i));
    return out;
}

}  // namespace tuvik::test::reference97
