/*
 * Works out part size, concurrency, buffer and pool sizes for one download. CalculateSettings
 * picks the part size first, from the measured rate and the file size, then limits concurrency by
 * rate, parts, processors and memory, and derives the rest from these two.
 * NewAdaptiveSettingsCalculator supplies the machine's figures, and GetSettingsReport formats a
 * finished result.
 */
#include "cloud/s3/download/adaptive_settings.h"

#include <fmt/format.h>

#include <algorithm>

#include "cloud/s3/shared/cpu_count.h"
#include "cloud/s3/shared/memory_detector.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {

namespace {

// Beyond this many parts per file, parts grow instead (the storage allows 10,000).
constexpr std::int64_t kMaxParts = 9'999;
// These limits also bound the other results: a buffer is an eighth of a part, and the memory
// charge is a quarter of one.
constexpr std::int64_t kMinPartSize = 8 * kMiB;
constexpr std::int64_t kMaxPartSize = 128 * kMiB;
// Part buffers may take this much per GiB that the allocator holds.
constexpr std::int64_t kBufferMemoryPerGiB = 512 * kMiB;

}  // namespace

std::string AdaptiveSettings::GetSettingsReport(const BandwidthResult& bandwidth) const {
  // Settings from CalculateSettings have parts of at least 8 MiB, so the division for parts per
  // second has a nonzero divisor.
  const std::int64_t partMiB = PartSize / kMiB;
  return fmt::format(
      "Adaptive Download Settings:\n"
      "- Detected Bandwidth: {:.2f} MB/s ({:.2f} Mbps)\n"
      "- Part Size: {} MB\n"
      "- Concurrency: {} parallel parts\n"
      "- Buffer Size: {} MB\n"
      "- Worker Pool: {} workers\n"
      "- Connection Pool: {} connections\n"
      "- Estimated parts per second: {:.2f}",
      bandwidth.MegabytesPerSecond, bandwidth.MegabitsPerSecond, partMiB, Concurrency,
      BufferSize / kMiB, WorkerPoolSize, ConnectionPoolSize,
      bandwidth.MegabytesPerSecond / static_cast<double>(partMiB));
}

AdaptiveSettingsCalculator::AdaptiveSettingsCalculator(const BandwidthResult& bandwidthResult,
                                                       int cpuCores, int memoryGB)
    : bandwidth_result_(bandwidthResult), cpu_cores_(cpuCores), memory_gb_(memoryGB) {}

AdaptiveSettings AdaptiveSettingsCalculator::CalculateSettings(std::int64_t fileSize) const {
  const std::int64_t partSize = calculatePartSize(fileSize);
  const int concurrency = calculateConcurrency(fileSize, partSize);
  return {.PartSize = partSize,
          .Concurrency = concurrency,
          .BufferSize = calculateBufferSize(partSize),
          .WorkerPoolSize = calculateWorkerPoolSize(concurrency),
          .ConnectionPoolSize = calculateConnectionPoolSize(concurrency)};
}

// Files under 100 MiB get 8 MiB parts whatever the rate. Above 10 GiB a fast link raises the size,
// while at 100 MB/s or less the recommended size stands.
std::int64_t AdaptiveSettingsCalculator::calculatePartSize(std::int64_t fileSize) const {
  const double mbps = bandwidth_result_.MegabytesPerSecond;
  std::int64_t partSize = bandwidth_result_.RecommendedPartSize();
  if (fileSize < 100 * kMiB) {
    partSize = 8 * kMiB;
  } else if (fileSize > 10 * kGiB) {
    if (mbps > 200) {
      partSize = 128 * kMiB;
    } else if (mbps > 100) {
      partSize = 64 * kMiB;
    }
  }
  // Grows parts to the next whole MiB when the file would need too many. For 200 GiB at 10 MB/s, 8
  // MiB is less than 204,800 ÷ 9,999 = 20.48 MiB, so parts become 21 MiB and about 9,753 of them
  // cover the file.
  if (partSize < fileSize / kMaxParts) {
    partSize = ceilDiv(fileSize / kMaxParts, kMiB) * kMiB;
  }
  // Clamping comes last, so the upper limit holds over the growth step too.
  return std::clamp(partSize, kMinPartSize, kMaxPartSize);
}

int AdaptiveSettingsCalculator::calculateConcurrency(std::int64_t fileSize,
                                                     std::int64_t partSize) const {
  std::int64_t concurrency = bandwidth_result_.RecommendedConcurrency();
  // At 850 MB/s with 4 processors, a 1 GiB file in 64 MiB parts gives min(10, 16, 16) = 10.
  concurrency = std::min({concurrency, ceilDiv(fileSize, partSize), std::int64_t{4} * cpu_cores_});
  const std::int64_t memoryBudget = memory_gb_ * kBufferMemoryPerGiB;
  // Each part in flight is charged a quarter of its size. With 1 GiB of memory the budget is 512
  // MiB, so 128 MiB parts (32 MiB each) are cut to 16. The floor of 8 below still fits that
  // budget, at 256 MiB.
  if (memoryBudget < concurrency * (partSize / 4)) {
    concurrency = memoryBudget / (partSize / 4);
  }
  // The floor of 8 holds even for a file of one part.
  return static_cast<int>(std::clamp<std::int64_t>(concurrency, 8, 50));
}

int AdaptiveSettingsCalculator::calculateBufferSize(std::int64_t partSize) {
  return static_cast<int>(std::clamp(partSize / 8, 1 * kMiB, 16 * kMiB));
}

int AdaptiveSettingsCalculator::calculateWorkerPoolSize(int concurrency) {
  return std::min(2 * concurrency, 100);
}

// The fraction is dropped: 8 parts give 9 connections, not 10.
int AdaptiveSettingsCalculator::calculateConnectionPoolSize(int concurrency) {
  return std::min(static_cast<int>(static_cast<double>(concurrency) * 1.2), 100);
}

AdaptiveSettingsCalculator NewAdaptiveSettingsCalculator(const BandwidthResult& bandwidthResult) {
  // Without the minimum of 1, a process holding under 1 GiB would have a memory budget of 0 and be
  // left with the concurrency floor.
  const auto systemGiB = ReadAllocatorStats().SystemBytes / static_cast<std::uint64_t>(kGiB);
  return AdaptiveSettingsCalculator(bandwidthResult, NumCPU(),
                                    static_cast<int>(std::max<std::uint64_t>(systemGiB, 1)));
}

}  // namespace s3
