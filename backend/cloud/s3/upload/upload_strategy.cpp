/*
 * Chooses how a folder goes up from its file sizes alone: it counts the large files, and the first
 * rule that fits decides. The caller acts on strategyType; the description is for the log.
 */
#include "cloud/s3/upload/upload_strategy.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "cloud/s3/shared/sizes.h"

namespace s3 {

UploadStrategy determineUploadStrategy(const std::vector<std::int64_t>& fileSizes) {
  if (fileSizes.empty()) {
    return {.strategyType = UploadStrategyType::SharedClient,
            .description = "No files to upload",
            .numworkers = 1};
  }
  const int count = static_cast<int>(fileSizes.size());
  const auto large = static_cast<int>(
      std::ranges::count_if(fileSizes, [](std::int64_t size) { return size > kLargeFileSize; }));
  // The 64-bit seed sets the type of the sum; a plain 0 would add up in int. The early return
  // above keeps count from being 0.
  const std::int64_t average =
      std::accumulate(fileSizes.begin(), fileSizes.end(), std::int64_t{0}) / count;
  const double averageMiB = static_cast<double>(average) / static_cast<double>(kMiB);
  UploadStrategyType type{};
  int workers = 0;
  std::string description;
  // The order of the rules matters: 100 files with 25 large ones are shared, with 26 hybrid. Ten
  // files with 4 large ones are hybrid, with 5 they get separate clients.
  if (count >= 50 && large <= count / 4) {
    type = UploadStrategyType::SharedClient;
    workers = 10;
    description = fmt::format("Many small files strategy: {} files, avg {:.1f}MB, {} workers",
                              count, averageMiB, workers);
  } else if (large < count / 2 || count > 20) {
    type = UploadStrategyType::Hybrid;
    workers = std::min(count, 8);
    description = fmt::format("Mixed files strategy: {} files ({} large), avg {:.1f}MB, {} workers",
                              count, large, averageMiB, workers);
  } else {
    type = UploadStrategyType::SeparateClients;
    workers = std::min(count, 5);
    description = fmt::format("Few large files strategy: {} files, avg {:.1f}MB, {} workers", count,
                              averageMiB, workers);
  }
  return {.strategyType = type,
          .description = std::move(description),
          .numworkers = workers,
          .avgFileSize = average,
          .totalFileCount = count,
          .largeFileCount = large};
}

}  // namespace s3
