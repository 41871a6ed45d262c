#pragma once

#include <cstdint>
#include <string>

namespace s3 {

// An estimate of the memory the transfers may use, in bytes. It is derived from the processor
// count, not read from the machine.
struct MemoryInfo {
  std::uint64_t TotalMemory = 0;
  std::uint64_t AvailableMemory = 0;
  std::uint64_t UsedMemory = 0;

  friend bool operator==(const MemoryInfo&, const MemoryInfo&) = default;
};

// What the process's allocator reports: glibc malloc through mallinfo2, summed over its arenas, or
// in a sanitizer build the sanitizer's own allocator. A reading serves every caller for 100 ms.
struct AllocatorStats {
  std::uint64_t LiveBytes = 0;    // held by allocations not yet freed
  std::uint64_t SystemBytes = 0;  // obtained from the operating system (heap plus mapped blocks)
};
AllocatorStats ReadAllocatorStats();

// The estimate for this machine: GetSystemMemory(NumCPU(), ReadAllocatorStats().LiveBytes).
// Never fails. Safe from any thread.
MemoryInfo GetSystemMemory();
// Total = max(4 GiB, cpuCount × 2 GiB); available = 0.7 × (0.8 × total − liveBytes), each step
// truncated to whole bytes and 0 when the live data exceeds 0.8 × total; used = total − available.
MemoryInfo GetSystemMemory(int cpuCount, std::uint64_t liveBytes);

// "1.50 GB", "12.00 MB", "1.50 KB" (two decimals of 2^30, 2^20 or 2^10) or "512 B" below 1 KiB.
std::string FormatMemory(std::uint64_t bytes);

}  // namespace s3
