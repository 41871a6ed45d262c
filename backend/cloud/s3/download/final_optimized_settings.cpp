/*
 * Chooses part size, parts in flight and buffer size from a fixed table keyed by file size. The
 * one-argument form reads the processor count and passes it to the two-argument form, which does
 * the lookup.
 */
#include "cloud/s3/download/final_optimized_settings.h"

#include <algorithm>
#include <array>

#include "cloud/s3/shared/cpu_count.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {

namespace {

// One row of the table: files below `below` bytes get these settings, with
// min(perCPU × processors, maxConcurrency) parts in flight.
struct SizeClass {
  std::int64_t below;
  std::int64_t partSize;
  int perCPU;
  int maxConcurrency;
  std::int64_t bufferSize;
};

// Rows must stay in ascending order of `below`: the lookup takes the first row whose bound exceeds
// the size.
constexpr std::array<SizeClass, 8> kSizeClasses{{
    {100 * kMiB, 768 * kKiB, 15, 150, 384 * kKiB},
    {512 * kMiB, 1 * kMiB, 20, 180, 512 * kKiB},
    {2 * kGiB, 1536 * kKiB, 18, 150, 768 * kKiB},
    {5 * kGiB, 2 * kMiB, 16, 140, 1 * kMiB},
    {10 * kGiB, 2 * kMiB, 14, 120, 1 * kMiB},
    {25 * kGiB, 3 * kMiB, 12, 100, 1536 * kKiB},
    {50 * kGiB, 4 * kMiB, 12, 100, 2 * kMiB},
    {200 * kGiB, 6 * kMiB, 10, 80, 3 * kMiB},
}};
// Used from 200 GiB up; its `below` is never compared.
constexpr SizeClass kLargest{0, 8 * kMiB, 8, 60, 4 * kMiB};

}  // namespace

OptimizedDownloadSettings GetUltraOptimizedSettings(std::int64_t fileSize) {
  return GetUltraOptimizedSettings(fileSize, NumCPU());
}

OptimizedDownloadSettings GetUltraOptimizedSettings(std::int64_t fileSize, int cpuCount) {
  const auto found = std::ranges::find_if(
      kSizeClasses, [fileSize](const SizeClass& c) { return fileSize < c.below; });
  const SizeClass& c = found != kSizeClasses.end() ? *found : kLargest;
  // A 1 GiB file falls in the 2 GiB row: 8 processors give 18 × 8 = 144 parts, 16 give 288, cut to
  // 150.
  return {.PartSize = c.partSize,
          .Concurrency = std::min(c.perCPU * cpuCount, c.maxConcurrency),
          .BufferSize = static_cast<int>(c.bufferSize)};
}

}  // namespace s3
