// What memory the process can still take, so that a conversion refuses a
// file at once instead of growing until the system ends it, or other
// programs, for want of memory.
#pragma once

#include <cstdint>
#include <optional>

namespace tuvik {

// The bytes the process can still take: the smallest of what the machine can
// give now (available memory and free swap) and what the process's address
// space and data size limits leave beside what it already holds.
uint64_t MemoryLeft();

// Keeps the process's data within what the machine can give now, beside
// what it holds, so that an allocation no estimate foresaw fails, and is
// told as memory, instead of taking what other programs need.
void LimitDataToMachine();

// The data the process holds now, as its data limit counts it, where told.
std::optional<uint64_t> DataHeld();

// Keeps the process's data within bytes more than it holds now, or than it
// held when given, where its limit is not lower already.
void LimitData(uint64_t bytes, std::optional<uint64_t> held = std::nullopt);

// Throws std::bad_alloc when bytes exceed MemoryLeft().
void RequireMemory(uint64_t bytes);

}  // namespace tuvik
