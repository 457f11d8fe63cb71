// The reversible 5/3 transform as the JPEG 2000 standard states it (ITU-T
// T.800 Annex F): one-dimensional analysis and synthesis of a signal over the
// coordinates [i0, i1) with periodic symmetric extension, and the separable
// two-dimensional analysis (vertical, then horizontal). Exact integers, floor
// divisions written out: nothing here shares code or tricks with the library.
#pragma once

#include <cstdint>
#include <vector>

namespace tuvik::test::reference {

using Signal = std::vector<int64_t>;
using Image = std::vector<Signal>;  // rows

inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0))) --q;
    return q;
}

// PSE_O: the coordinate in [i0, i1) whose sample stands for coordinate i.
inline int64_t Pse(int64_t i, int64_t i0, int64_t i1) {
    if (i1 - i0 == 1) return i0;
    const int64_t period = 2 * (i1 - i0 - 1);
    int64_t m = (i - i0) % period;
    if (m < 0) m += period;
    return i0 + (m < period - m ? m : period - m);
}

// 1D_FILTD (F-9, F-10) over [i0, i1): X gives the extended signal at every
// coordinate the steps reach. Even coordinates are low-pass, odd high-pass.
template <class Extended>
Signal FilterAnalyse(Extended X, int64_t i0, int64_t i1) {
    Signal y(size_t(i1 - i0));
    auto odd = [&](int64_t i) { return X(i) - FloorDiv(X(i - 1) + X(i + 1), 2); };  // (F-9)
    for (int64_t i = i0; i < i1; ++i) {
        const bool isOdd = (i % 2 != 0);
        y[size_t(i - i0)] = isOdd ? odd(i) : X(i) + FloorDiv(odd(i - 1) + odd(i + 1) + 2, 4);  // (F-10)
    }
    return y;
}

// 1D_FILTR (F-5, F-6) over [i0, i1) from the extended interleaved Y.
template <class Extended>
Signal FilterSynthesise(Extended Y, int64_t i0, int64_t i1) {
    Signal x(size_t(i1 - i0));
    auto even = [&](int64_t i) { return Y(i) - FloorDiv(Y(i - 1) + Y(i + 1) + 2, 4); };  // (F-5)
    for (int64_t i = i0; i < i1; ++i) {
        const bool isOdd = (i % 2 != 0);
        x[size_t(i - i0)] = isOdd ? Y(i) + FloorDiv(even(i - 1) + even(i + 1), 2) : even(i);  // (F-6)
    }
    return x;
}

// 1D_SD: Y over [i0, i0 + n).
inline Signal Analyse(const Signal& x, int64_t i0) {
    const int64_t i1 = i0 + int64_t(x.size());
    if (x.size() == 1) return {(i0 % 2 == 0) ? x[0] : 2 * x[0]};
    return FilterAnalyse([&](int64_t i) { return x[size_t(Pse(i, i0, i1) - i0)]; }, i0, i1);
}

// 1D_SR: X over [i0, i0 + n) from the interleaved Y.
inline Signal Synthesise(const Signal& y, int64_t i0) {
    const int64_t i1 = i0 + int64_t(y.size());
    if (y.size() == 1) return {(i0 % 2 == 0) ? y[0] : FloorDiv(y[0], 2)};
    return FilterSynthesise([&](int64_t i) { return y[size_t(Pse(i, i0, i1) - i0)]; }, i0, i1);
}

inline Image Transpose(const Image& a) {
    Image t(a.empty() ? 0 : a[0].size(), Signal(a.size()));
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t c = 0; c < a[r].size(); ++c) t[c][r] = a[r][c];
    return t;
}

// The four sub-bands of one level, by the parity of their coordinates.
struct Bands {
    Image ll, hl, lh, hh;
};

// 2D_SD: VER_SD on every column, then HOR_SD on every row, of an image whose
// first sample lies at (u0, v0).
inline Bands Analyse2D(const Image& a, int64_t u0, int64_t v0) {
    Image columns = Transpose(a);
    for (Signal& c : columns) c = Analyse(c, v0);
    Image rows = Transpose(columns);
    for (Signal& r : rows) r = Analyse(r, u0);
    Bands b;
    for (size_t r = 0; r < rows.size(); ++r) {
        const bool highRow = (v0 + int64_t(r)) % 2 != 0;
        Signal low, high;
        for (size_t c = 0; c < rows[r].size(); ++c) ((u0 + int64_t(c)) % 2 != 0 ? high : low).push_back(rows[r][c]);
        (highRow ? b.lh : b.ll).push_back(low);
        (highRow ? b.hh : b.hl).push_back(high);
    }
    return b;
}

// The reversible component transform (T.800 Annex G), exact.
inline void RctForward(int64_t r, int64_t g, int64_t b, int64_t out[3]) {
    out[0] = FloorDiv(r + 2 * g + b, 4);
    out[1] = b - g;
    out[2] = r - g;
}

inline void RctInverse(int64_t y0, int64_t y1, int64_t y2, int64_t out[3]) {
    const int64_t g = y0 - FloorDiv(y1 + y2, 4);
    out[0] = y2 + g;
    out[1] = g;
    out[2] = y1 + g;
}

}  // namespace tuvik::test::reference
