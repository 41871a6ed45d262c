/*
 * Checks how a list of file sizes is turned into an upload strategy with its worker count,
 * averages and description. From 50 files on, the shared client is chosen if at most a quarter are
 * large; up to 20 files, separate clients are chosen if at least half are large, rounded down; the
 * rest is hybrid. An empty list is its own case, with one worker.
 */
#include "cloud/s3/upload/upload_strategy.h"

#include <gtest/gtest.h>

#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

// `small` files of `smallSize` followed by `large` files of `largeSize`.
std::vector<std::int64_t> strategyFiles(int small, std::int64_t smallSize, int large,
                                        std::int64_t largeSize = 200 * kMiB) {
  // Neither count may be negative: the cast to an unsigned size would turn −1 into an enormous
  // length.
  std::vector<std::int64_t> sizes(static_cast<std::size_t>(small), smallSize);
  sizes.insert(sizes.end(), static_cast<std::size_t>(large), largeSize);
  return sizes;
}

// The braces in want hold type, description, workers, average size in bytes, number of files and
// number of large files, in that order.
struct StrategyCase {
  std::string name;
  std::vector<std::int64_t> sizes;
  UploadStrategy want;
};

TEST(UploadStrategyTest, PicksByCountAndLargeFiles) {
  using enum UploadStrategyType;
  // The "60 files, 10 large" row: 50 × 1 + 10 × 200 = 2050 MiB over 60 files is 35,826,346 bytes,
  // fraction dropped, shown as 34.2MB because the text divides by 1024². Workers are at most 10, 5
  // or 8 for shared, separate and hybrid, and no more than there are files, hence 4 for four
  // files. Half of one file rounds down to 0, so a single small file already counts as mostly
  // large, while two small files need one large and become hybrid.
  const std::vector<StrategyCase> cases = {
      {"no files", {}, {SharedClient, "No files to upload", 1, 0, 0, 0}},
      // 10 of 60 large is at most a quarter.
      {"60 files, 10 large",
       strategyFiles(50, kMiB, 10),
       {SharedClient, "Many small files strategy: 60 files, avg 34.2MB, 10 workers", 10, 35'826'346,
        60, 10}},
      {"50 files, 12 large",
       strategyFiles(38, kMiB, 12),
       {SharedClient, "Many small files strategy: 50 files, avg 48.8MB, 10 workers", 10, 51'128'565,
        50, 12}},
      // 20 is more than a quarter of 60 but fewer than half.
      {"60 files, 20 large",
       strategyFiles(40, kMiB, 20),
       {Hybrid, "Mixed files strategy: 60 files (20 large), avg 67.3MB, 8 workers", 8, 70'604'117,
        60, 20}},
      {"50 files, 13 large",
       strategyFiles(37, kMiB, 13),
       {Hybrid, "Mixed files strategy: 50 files (13 large), avg 52.7MB, 8 workers", 8, 55'301'898,
        50, 13}},
      {"49 small files",
       strategyFiles(49, kMiB, 0),
       {Hybrid, "Mixed files strategy: 49 files (0 large), avg 1.0MB, 8 workers", 8, kMiB, 49, 0}},
      // More than 20 files: hybrid, however many are large.
      {"30 files, 20 large",
       strategyFiles(10, kMiB, 20),
       {Hybrid, "Mixed files strategy: 30 files (20 large), avg 133.7MB, 8 workers", 8, 140'159'658,
        30, 20}},
      {"21 large files",
       strategyFiles(0, 0, 21),
       {Hybrid, "Mixed files strategy: 21 files (21 large), avg 200.0MB, 8 workers", 8, 200 * kMiB,
        21, 21}},
      {"20 large files",
       strategyFiles(0, 0, 20),
       {SeparateClients, "Few large files strategy: 20 files, avg 200.0MB, 5 workers", 5,
        200 * kMiB, 20, 20}},
      {"10 files, 6 large",
       strategyFiles(4, kMiB, 6),
       {SeparateClients, "Few large files strategy: 10 files, avg 120.4MB, 5 workers", 5,
        126'248'550, 10, 6}},
      {"10 files, 5 large",
       strategyFiles(5, kMiB, 5),
       {SeparateClients, "Few large files strategy: 10 files, avg 100.5MB, 5 workers", 5,
        105'381'888, 10, 5}},
      {"10 files, 4 large",
       strategyFiles(6, kMiB, 4),
       {Hybrid, "Mixed files strategy: 10 files (4 large), avg 80.6MB, 8 workers", 8, 84'515'225,
        10, 4}},
      // 0 < ⌊1 ÷ 2⌋ fails.
      {"one small file",
       {1000},
       {SeparateClients, "Few large files strategy: 1 files, avg 0.0MB, 1 workers", 1, 1000, 1, 0}},
      // The average is in whole bytes.
      {"two small files",
       {1, 2},
       {Hybrid, "Mixed files strategy: 2 files (0 large), avg 0.0MB, 2 workers", 2, 1, 2, 0}},
      // Exactly 100 MiB is small; one byte more is large.
      {"four files of 100 MiB",
       strategyFiles(4, kLargeFileSize, 0),
       {Hybrid, "Mixed files strategy: 4 files (0 large), avg 100.0MB, 4 workers", 4,
        kLargeFileSize, 4, 0}},
      {"four files just above 100 MiB",
       strategyFiles(0, 0, 4, kLargeFileSize + 1),
       {SeparateClients, "Few large files strategy: 4 files, avg 100.0MB, 4 workers", 4,
        kLargeFileSize + 1, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UploadStrategy got = determineUploadStrategy(c.sizes);
    // Compared alone first, so a wrong text shows as a plain string difference before the whole
    // result is compared.
    EXPECT_EQ(got.description, c.want.description);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace s3
