// Aligned memory: one allocator for every build.
#pragma once

#include "frame/builds.h"

namespace tuvik::shared {

uint8_t* zubsMalloc_8u(int32_t length);
void zubsFree(void* block);
uint8_t* zubiMalloc_8u_C1(int32_t width, int32_t height, int32_t* step);
void zubiFree(void* image);

// Blocks of count 32-bit or 16-bit elements; released with zubsFree.
void* AllocAligned32(int32_t count);
void* AllocAligned16(int32_t count);

}  // namespace tuvik::shared
