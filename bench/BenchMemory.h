// How the benchmarks measure memory: the allocator's bytes in use (with the record stores' mapped
// blocks), and the rise of the process's peak resident set while work runs.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Common/store/LargeBlocks.h"

namespace halvoy::bench {

// Bytes handed out by the allocator, large (mapped) blocks included, and the record stores'
// blocks mapped apart from it.
inline std::size_t HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + MappedBlockBytes();
}

// The heap's rise since before in KB; negative when more was freed than taken (an unsigned
// difference would wrap to a huge figure).
inline long HeapRiseKb(std::size_t before) {
  return static_cast<long>((static_cast<long long>(HeapInUse()) - static_cast<long long>(before)) / 1024);
}

// A line of /proc/self/status ("VmRSS:", "VmHWM:") in KB.
inline long ReadStatusKb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(key);
  while (std::getline(status, line)) {
    if (line.compare(0, length, key) == 0) return std::strtol(line.c_str() + length, nullptr, 10);
  }
  return 0;
}

// The rise of the peak resident set while work runs, in KB (/proc/self/clear_refs resets the
// peak). Freed heap goes back to the system first, so no run reuses pages an earlier run left
// resident.
template <class Work>
long PeakRiseKb(Work&& work) {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
  const long before = ReadStatusKb("VmRSS:");
  work();
  return ReadStatusKb("VmHWM:") - before;
}

}  // namespace halvoy::bench
