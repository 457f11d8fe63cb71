/*
 * Reads Linux /proc files and resource limits to tell how much memory the process may still take,
 * and lowers its data limit. ProcField turns a kB field into bytes. MemoryLeft takes the least of
 * available memory plus free swap and what RLIMIT_AS and RLIMIT_DATA leave beyond VmSize and
 * VmData. LimitData only ever lowers RLIMIT_DATA, to what is held plus a margin.
 */
#include "memory_left.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

namespace tuvik {
namespace {

// A "Name: value kB" line of a /proc file in bytes.
std::optional<uint64_t> ProcField(const char* file, const char* name) {
  std::FILE* f = std::fopen(file, "re");
  if (!f) return std::nullopt;
  std::optional<uint64_t> value;
  const size_t length = std::strlen(name);
  char line[256];
  unsigned long long kb = 0;
  // The first matching line ends the search; requiring ':' right after the name passes over a
  // field whose name only begins with it.
  while (!value && std::fgets(line, sizeof line, f))
    if (std::strncmp(line, name, length) == 0 && line[length] == ':' &&
        std::sscanf(line + length + 1, "%llu", &kb) == 1)
      value = uint64_t{kb} * 1024;
  std::fclose(f);
  return value;
}

// What a limit leaves beside what the process already counts against it.
uint64_t LimitLeft(int resource, const char* usedField) {
  rlimit limit{};
  // A limit that is infinite or cannot be read bounds nothing, and a missing usage field counts as
  // nothing used.
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
  const uint64_t used = ProcField("/proc/self/status", usedField).value_or(0);
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

// What the machine can give now: available memory and free swap.
std::optional<uint64_t> MachineLeft() {
  const std::optional<uint64_t> available = ProcField("/proc/meminfo", "MemAvailable");
  if (!available) return std::nullopt;
  return *available + ProcField("/proc/meminfo", "SwapFree").value_or(0);
}

}  // namespace

uint64_t MemoryLeft() {
  return std::min(
      {MachineLeft().value_or(UINT64_MAX), LimitLeft(RLIMIT_AS, "VmSize"), LimitLeft(RLIMIT_DATA, "VmData")});
}

void LimitDataToMachine() {
  if (const std::optional<uint64_t> left = MachineLeft()) LimitData(*left);
}

std::optional<uint64_t> DataHeld() { return ProcField("/proc/self/status", "VmData"); }

void LimitData(uint64_t bytes, std::optional<uint64_t> held) {
  if (!held) held = ProcField("/proc/self/status", "VmData");
  rlimit limit{};
  if (!held || getrlimit(RLIMIT_DATA, &limit) != 0) return;
  // The sum saturates at UINT64_MAX instead of wrapping.
  const uint64_t most = bytes > UINT64_MAX - *held ? UINT64_MAX : *held + bytes;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= most) return;
  limit.rlim_cur = most;
  setrlimit(RLIMIT_DATA, &limit);
}

void RequireMemory(uint64_t bytes) {
  if (bytes > MemoryLeft()) throw std::bad_alloc();
}

}  // namespace tuvik
