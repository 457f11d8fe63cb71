// a6 Lanczos weights: per position and tap in single precision, the
// generic range test, the same taps as w7's form bit for bit.
#include <cstdint>

#include "resize/vector_passes.h"

namespace tuvik::a6 {

void LanczosWeights(const float* fractions, int32_t count, LanczosTaps* taps) {
    const float* table = shared::LanczosTable.data();
    for (int32_t i = 0; i < count; ++i) {
        const float c = -2.0f - fractions[i];
        for (int32_t j = 0; j < 6; ++j) {
            const float x = c + float(j);
            if (!(x > -3.0f && x < 3.0f)) {
                taps[i].w[j] = 0.0f;
                continue;
            }
            const float v = (x < 0.0f ? -x : x) * 100.0f;
            const int32_t n = int32_t(v);
            taps[i].w[j] = table[n] + (v - float(n)) * (table[n + 1] - table[n]);
        }
    }
}

}  // namespace tuvik::a6
