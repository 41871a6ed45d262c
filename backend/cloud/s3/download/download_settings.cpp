/*
 * Picks part size and concurrency from a table by object size, then lowers the concurrency to fit
 * the memory limit and the number of parts.
 */
#include "cloud/s3/download/download_settings.h"

#include <algorithm>

#include "cloud/s3/shared/sizes.h"

namespace s3 {

DownloadSettings calculateOptimalDownloadSettings(std::int64_t size, int cpuCount) {
  struct Row {
    std::int64_t below;
    std::int64_t partSize;
    int perCpu;
    int most;
  };
  static constexpr Row kRows[] = {
      {64 * kMiB, 8 * kMiB, 1, 4},
      {256 * kMiB, 16 * kMiB, 1, 8},
      {kGiB, 32 * kMiB, 2, 16},
      {10 * kGiB, 64 * kMiB, 3, 24},
  };
  // Starts as the row for the largest objects, which stays when no limit in the table exceeds the
  // size.
  Row row{0, 128 * kMiB, 4, 32};
  for (const Row& r : kRows) {
    if (size < r.below) {
      row = r;
      break;
    }
  }
  std::int64_t concurrency = std::min<std::int64_t>(std::int64_t{row.perCpu} * cpuCount, row.most);
  // For 20 GiB and 8 processors the row gives 32, but 2 GiB ÷ 128 MiB cuts it to 16.
  concurrency = std::min(concurrency, 2 * kGiB / row.partSize);
  // An empty or negative size counts as 0 parts; the final minimum makes that 1.
  concurrency = std::min(concurrency, ceilDiv(std::max<std::int64_t>(size, 0), row.partSize));
  return {static_cast<int>(std::max<std::int64_t>(concurrency, 1)), row.partSize};
}

}  // namespace s3
