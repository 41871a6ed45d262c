#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace s3 {

// Files above this size are "large": they go up over a client of their own. Exactly 100 MiB is
// small.
inline constexpr std::int64_t kLargeFileSize = 100 * 1024 * 1024;

enum class UploadStrategyType { SharedClient = 0, SeparateClients = 1, Hybrid = 2 };

// How one folder goes up; `description` is the text of the "Upload strategy: %s" line and
// `numworkers` is used only in it (the shared task manager alone sets how many files run at once).
struct UploadStrategy {
  UploadStrategyType strategyType = UploadStrategyType::SharedClient;
  std::string description;
  int numworkers = 0;
  std::int64_t avgFileSize = 0;
  int totalFileCount = 0;
  int largeFileCount = 0;

  friend bool operator==(const UploadStrategy&, const UploadStrategy&) = default;
};

// The strategy for files of these sizes: none → shared ("No files to upload"); 50 or more with at
// most a quarter large → shared, 10 workers; fewer large than half, or more than 20 files →
// hybrid, min(N, 8) workers; else separate clients, min(N, 5) workers. Pure.
UploadStrategy determineUploadStrategy(const std::vector<std::int64_t>& fileSizes);

}  // namespace s3
