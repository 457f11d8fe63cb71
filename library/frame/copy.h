// Byte-vector copy and zero fill of the signal domain.
#pragma once

#include "frame/builds.h"

namespace tuvik {
TUVIK_IN_EVERY_BUILD(
    Status zubsCopy_8u(const uint8_t* src, uint8_t* dst, int32_t length);
    // Internal: the encoder and decoder of the same build clear their buffers with it.
    Status zubsZero_8u(uint8_t* dst, int32_t length);
)
}  // namespace tuvik
