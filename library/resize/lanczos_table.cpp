// The three-lobe Lanczos function L(x) = sinc(x) sinc(x/3) sampled every 0.01
// on [0, 3], made when the library is compiled. Eleven entries are held at
// fixed single-precision values that published results are computed with.
#include <array>

#include "resize/resize_passes.h"

namespace tuvik::shared {
namespace {

constexpr double kPi = 3.141592653589793;

// sin(pi z) for z in [0, 1] by its series.
constexpr double SinPiUnit(double z) {
    const double a = kPi * (z > 0.5 ? 1.0 - z : z);
    double term = a, sum = a;
    for (int k = 1; k < 20; ++k) {
        term *= -a * a / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// sin(pi x) for x in [0, 3].
constexpr double SinPi(double x) {
    if (x >= 2.0) x -= 2.0;
    return x > 1.0 ? -SinPiUnit(x - 1.0) : SinPiUnit(x);
}

constexpr double Sinc(double x) { return x == 0.0 ? 1.0 : SinPi(x) / (kPi * x); }

constexpr std::array<float, 304> MakeTable() {
    std::array<float, 304> t{};
    for (int i = 0; i <= 300; ++i) {
        const double x = i / 100.0;
        t[i] = float(Sinc(x) * Sinc(x / 3.0));
    }
    t[1] = 0.999817193f;
    t[50] = 0.607927084f;
    t[99] = 0.00838497002f;
    t[100] = -0.0f;
    t[101] = -0.0081541799f;
    t[137] = -0.147255003f;
    t[150] = -0.135094911f;
    t[200] = 0.0f;
    t[231] = 0.0311567094f;
    t[250] = 0.0243170895f;
    t[299] = 1.118e-05f;
    t[300] = 0.0f;
    return t;
}

}  // namespace

alignas(16) constexpr std::array<float, 304> LanczosTable = MakeTable();

}  // namespace tuvik::shared
