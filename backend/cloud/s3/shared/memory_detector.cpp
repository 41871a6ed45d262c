#include "cloud/s3/shared/memory_detector.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "cloud/s3/shared/cpu_count.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers replace malloc and keep their own counts (their runtime exports these; GCC ships
// no header for them).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" std::size_t __sanitizer_get_heap_size();

AllocatorStats readAllocator() {
  return {.LiveBytes = __sanitizer_get_current_allocated_bytes(),
          .SystemBytes = __sanitizer_get_heap_size()};
}
#else
AllocatorStats readAllocator() {
  const struct mallinfo2 info = mallinfo2();
  return {.LiveBytes = info.uordblks + info.hblkhd, .SystemBytes = info.arena + info.hblkhd};
}
#endif

// How long one reading of the allocator serves.
constexpr auto kReadingLifetime = std::chrono::milliseconds(100);

}  // namespace

AllocatorStats ReadAllocatorStats() {
  // mallinfo2 walks every free block of every arena, each under its arena's lock: asked once per
  // file of a folder of thousands of small files, it cost more processor time than sending them.
  static std::mutex mu;
  static std::chrono::steady_clock::time_point readAt;
  static AllocatorStats reading;
  const std::lock_guard lock(mu);
  const auto now = std::chrono::steady_clock::now();
  if (readAt == std::chrono::steady_clock::time_point() || now - readAt >= kReadingLifetime) {
    reading = readAllocator();
    readAt = now;
  }
  return reading;
}

MemoryInfo GetSystemMemory() {
  return GetSystemMemory(NumCPU(), ReadAllocatorStats().LiveBytes);
}

MemoryInfo GetSystemMemory(int cpuCount, std::uint64_t liveBytes) {
  const auto total =
      static_cast<std::uint64_t>(std::max<std::int64_t>(4 * kGiB, cpuCount * 2 * kGiB));
  const auto budget = static_cast<std::uint64_t>(static_cast<double>(total) * 0.8);
  // Live data beyond the budget leaves nothing, rather than wrapping round to a huge figure.
  const std::uint64_t unclaimed = budget > liveBytes ? budget - liveBytes : 0;
  const auto available = static_cast<std::uint64_t>(static_cast<double>(unclaimed) * 0.7);
  return {.TotalMemory = total, .AvailableMemory = available, .UsedMemory = total - available};
}

std::string FormatMemory(std::uint64_t bytes) {
  const auto value = static_cast<double>(bytes);
  if (bytes >= static_cast<std::uint64_t>(kGiB)) {
    return fmt::format("{:.2f} GB", value / static_cast<double>(kGiB));
  }
  if (bytes >= static_cast<std::uint64_t>(kMiB)) {
    return fmt::format("{:.2f} MB", value / static_cast<double>(kMiB));
  }
  if (bytes < static_cast<std::uint64_t>(kKiB)) {
    return fmt::format("{} B", bytes);
  }
  return fmt::format("{:.2f} KB", value / static_cast<double>(kKiB));
}

}  // namespace s3
