#include "cloud/s3/upload/upload_settings.h"

#include <algorithm>

#include "base/log.h"
#include "cloud/s3/shared/memory_detector.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {

namespace {

// Parts grow until a file needs about this many, or until they reach their largest size.
constexpr std::int64_t kTargetParts = 5'000;
constexpr std::int64_t kLargestPart = 512 * kMiB;
constexpr std::int64_t kPartStep = 8 * kMiB;
// What all parts in flight of one file may hold together.
constexpr std::int64_t kFileMemoryBudget = 2 * kGiB;
// A part in flight needs its buffer plus the client's own buffers for the request.
constexpr std::int64_t kPartOverhead = kMiB + 4 * kKiB;

std::int64_t inPartSteps(std::int64_t bytes) {
  return ceilDiv(bytes, kPartStep) * kPartStep;
}

std::int64_t partSizeFor(std::int64_t size, std::int64_t cpuCount) {
  std::int64_t partSize = size <= 64 * kMiB ? 8 * kMiB : 64 * kMiB;
  while (size / partSize + 1 > kTargetParts && partSize < kLargestPart) {
    partSize = partSize >= 64 * kMiB ? partSize * 3 / 2 : partSize * 2;
  }
  if (partSize < size / kTargetParts) {
    partSize = inPartSteps(size / kTargetParts);
  }
  partSize = std::min(partSize, kLargestPart);
  // A very large file with few, big parts: smaller parts keep every processor busy.
  if (size > 10 * kGiB && ceilDiv(size, partSize) < 2 * cpuCount && partSize > 64 * kMiB) {
    const std::int64_t even = size / (2 * cpuCount);
    if (even >= 64 * kMiB && even < partSize) {
      partSize = inPartSteps(even);
    }
  }
  return partSize;
}

std::int64_t concurrencyBySize(std::int64_t size, std::int64_t cpuCount) {
  if (size < 100 * kMiB) {
    return std::min<std::int64_t>(cpuCount, 2);
  }
  if (size < kGiB) {
    return std::min<std::int64_t>(cpuCount, 4);
  }
  if (size < 10 * kGiB) {
    return std::min<std::int64_t>(cpuCount, 8);
  }
  return std::min<std::int64_t>(2 * cpuCount, 16);
}

std::int64_t easedForMemory(std::int64_t concurrency, std::int64_t partSize,
                            std::uint64_t available) {
  const auto perPart = static_cast<std::uint64_t>(partSize + kPartOverhead);
  std::int64_t eased = 0;
  if (available < static_cast<std::uint64_t>(concurrency) * perPart) {
    eased = std::max<std::int64_t>(1, static_cast<std::int64_t>(available / perPart));
  } else if (available < static_cast<std::uint64_t>(kGiB)) {
    eased = std::max<std::int64_t>(1, concurrency / 2);
  } else {
    return concurrency;
  }
  base::Log("Memory pressure detected (available: {}), reducing concurrency from {} to {}",
            FormatMemory(available), concurrency, eased);
  return eased;
}

}  // namespace

UploadSettings calculateOptimalSettings(std::int64_t size, int cpuCount,
                                        std::optional<std::uint64_t> availableMemory) {
  const std::int64_t partSize = partSizeFor(size, cpuCount);
  std::int64_t concurrency =
      std::min(concurrencyBySize(size, cpuCount), kFileMemoryBudget / partSize);
  if (availableMemory) {
    concurrency = easedForMemory(concurrency, partSize, *availableMemory);
  }
  concurrency = std::max<std::int64_t>(1, std::min(concurrency, ceilDiv(size, partSize)));
  return {.Concurrency = static_cast<int>(concurrency), .PartSize = partSize};
}

}  // namespace s3
