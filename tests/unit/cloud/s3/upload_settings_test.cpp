#include "cloud/s3/upload/upload_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

struct OptimalSettingsCase {
  std::string name;
  std::int64_t size;
  int cpus;
  std::optional<std::uint64_t> available;
  UploadSettings want;
  std::vector<std::string> log;
};

// What one part in flight needs with a 64 MiB part: the part and 1 MiB + 4 KiB besides.
constexpr std::uint64_t kSettingsPerPart64 = 64 * kMiB + kMiB + 4 * kKiB;

TEST(OptimalUploadSettingsTest, PartSizeAndConcurrencyFollowSizeProcessorsAndMemory) {
  const std::vector<OptimalSettingsCase> cases = {
      {"empty", 0, 8, std::nullopt, {1, 8 * kMiB}, {}},
      {"50 MiB", 50 * kMiB, 8, std::nullopt, {2, 8 * kMiB}, {}},
      {"64 MiB keeps small parts", 64 * kMiB, 8, std::nullopt, {2, 8 * kMiB}, {}},
      {"just above 64 MiB", 64 * kMiB + 1, 8, std::nullopt, {2, 64 * kMiB}, {}},
      // 4 by size class, but the file has only 2 parts.
      {"100 MiB", 100 * kMiB, 8, std::nullopt, {2, 64 * kMiB}, {}},
      {"500 MiB", 500 * kMiB, 8, std::nullopt, {4, 64 * kMiB}, {}},
      {"5 GiB", 5 * kGiB, 8, std::nullopt, {8, 64 * kMiB}, {}},
      {"5 GiB on 1 processor", 5 * kGiB, 1, std::nullopt, {1, 64 * kMiB}, {}},
      {"just under 10 GiB", 10 * kGiB - 1, 8, std::nullopt, {8, 64 * kMiB}, {}},
      {"10 GiB", 10 * kGiB, 8, std::nullopt, {16, 64 * kMiB}, {}},
      {"10 GiB on 2 processors", 10 * kGiB, 2, std::nullopt, {4, 64 * kMiB}, {}},
      {"20 GiB", 20 * kGiB, 8, std::nullopt, {16, 64 * kMiB}, {}},
      // 64 MiB parts would be 6401: parts grow by half.
      {"400 GiB", 400 * kGiB, 8, std::nullopt, {16, 96 * kMiB}, {}},
      // With more processors than parts, parts shrink to size ÷ (2 × processors) in 8 MiB steps.
      {"400 GiB on 3000 processors", 400 * kGiB, 3000, std::nullopt, {16, 72 * kMiB}, {}},
      // Parts stop at 512 MiB; the 2 GiB a file may hold allows 4 of them in flight.
      {"3 TiB", 3072 * kGiB, 8, std::nullopt, {4, 512 * kMiB}, {}},
      // Memory pressure: what fits, or half when less than 1 GiB is left.
      {"exactly enough memory", 20 * kGiB, 8, 16 * kSettingsPerPart64, {16, 64 * kMiB}, {}},
      {"one byte short",
       20 * kGiB,
       8,
       16 * kSettingsPerPart64 - 1,
       {15, 64 * kMiB},
       {"Memory pressure detected (available: 1.02 GB), reducing concurrency from 16 to 15"}},
      {"512 MiB left",
       20 * kGiB,
       8,
       512 * kMiB,
       {7, 64 * kMiB},
       {"Memory pressure detected (available: 512.00 MB), reducing concurrency from 16 to 7"}},
      {"under 1 GiB halves",
       50 * kMiB,
       8,
       800 * kMiB,
       {1, 8 * kMiB},
       {"Memory pressure detected (available: 800.00 MB), reducing concurrency from 2 to 1"}},
      {"1 GiB is no pressure", 50 * kMiB, 8, kGiB, {2, 8 * kMiB}, {}},
      {"nothing left still sends one part",
       50 * kMiB,
       8,
       0,
       {1, 8 * kMiB},
       {"Memory pressure detected (available: 0 B), reducing concurrency from 2 to 1"}},
      // The line names the concurrency before the cap by the file's parts.
      {"eased before the parts cap",
       100 * kMiB,
       8,
       200 * kMiB,
       {2, 64 * kMiB},
       {"Memory pressure detected (available: 200.00 MB), reducing concurrency from 4 to 3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::LogCapture log;
    EXPECT_EQ(calculateOptimalSettings(c.size, c.cpus, c.available), c.want);
    EXPECT_EQ(log.Lines(), c.log);
  }
}

TEST(OptimalUploadSettingsTest, AFilesReservationNeverExceedsTwoGiB) {
  for (const std::int64_t size : {kGiB, 20 * kGiB, 400 * kGiB, 3072 * kGiB, 8192 * kGiB}) {
    for (const int cpus : {1, 8, 64, 4096}) {
      const UploadSettings got = calculateOptimalSettings(size, cpus, std::nullopt);
      EXPECT_LE(got.Concurrency * got.PartSize, 2 * kGiB) << size << " bytes, " << cpus << " cpus";
      EXPECT_LE(got.PartSize, 512 * kMiB);
    }
  }
}

}  // namespace
}  // namespace s3
