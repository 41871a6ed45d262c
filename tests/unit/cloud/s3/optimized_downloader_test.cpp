#include <gtest/gtest.h>

#include "cloud/s3/downloader_wasabi_optimized.h"
#include "cloud/s3/sizes.h"

namespace s3 {
namespace {

std::vector<storage::ObjectSummary> listed(std::initializer_list<std::int64_t> sizes) {
  std::vector<storage::ObjectSummary> objects;
  for (const std::int64_t size : sizes) {
    objects.push_back(
        {.key = "k" + std::to_string(objects.size()), .size = static_cast<std::uint64_t>(size)});
  }
  return objects;
}

TEST(BandwidthTestObjectTest, PrefersFiveToFiftyMiBThenAFirstOfOneMiB) {
  EXPECT_EQ(ChooseBandwidthTestObject(listed({100 * kKiB, 60 * kMiB, 2 * kMiB, 7 * kMiB})), "k3");
  EXPECT_EQ(ChooseBandwidthTestObject(listed({2 * kMiB, 60 * kMiB})), "k0");
  EXPECT_EQ(ChooseBandwidthTestObject(listed({5 * kMiB, 50 * kMiB})), "k0");
  EXPECT_EQ(ChooseBandwidthTestObject(listed({60 * kMiB, 50 * kMiB})), "k1");
  EXPECT_EQ(ChooseBandwidthTestObject(listed({500 * kKiB, 60 * kMiB})), std::nullopt);
  EXPECT_EQ(ChooseBandwidthTestObject(listed({})), std::nullopt);
}

TEST(BandwidthTestObjectTest, WarmsAQuarterOfThePartsFromFiveToTwenty) {
  for (const auto& [concurrency, warm] :
       {std::pair{1, 5}, std::pair{8, 5}, std::pair{48, 12}, std::pair{100, 20}}) {
    EXPECT_EQ(OptimalWarmupCount(concurrency), warm) << concurrency;
  }
}

}  // namespace
}  // namespace s3
