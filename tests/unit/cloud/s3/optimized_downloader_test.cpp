/*
 * Checks three choices that work on plain values, without contacting any storage: which listed
 * object serves as the bandwidth test, how many parts to warm up, and what each item of a zip is
 * called.
 */
#include <gtest/gtest.h>

#include "cloud/s3/download/downloader.h"
#include "cloud/s3/download/downloader_wasabi_optimized.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

// Keys follow the position, k0 first, because size() is read before the push.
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
  // The fallback looks at the first object alone, so the 60 MiB one behind it is not taken.
  EXPECT_EQ(ChooseBandwidthTestObject(listed({500 * kKiB, 60 * kMiB})), std::nullopt);
  EXPECT_EQ(ChooseBandwidthTestObject(listed({})), std::nullopt);
}

TEST(BandwidthTestObjectTest, WarmsAQuarterOfThePartsFromFiveToTwenty) {
  for (const auto& [concurrency, warm] :
       {std::pair{1, 5}, std::pair{8, 5}, std::pair{48, 12}, std::pair{100, 20}}) {
    // A quarter of 8 is 2, raised to 5; a quarter of 100 is 25, cut to 20.
    EXPECT_EQ(OptimalWarmupCount(concurrency), warm) << concurrency;
  }
}

// Names are given out in order: q/a.txt takes "a (1).txt", so the later item really called that
// becomes "a (1) (1).txt".
TEST(ZipItemNamesTest, EveryItemGetsANameOfItsOwn) {
  EXPECT_EQ(ZipItemNames({"s3://b/p/a.txt", "s3://b/p/dir/", "s3://b/", "s3://b/q/a.txt",
                          "s3://b/r/dir/", "/local/path", "s3://b/s/a.txt", "s3://b/p/a (1).txt"}),
            (std::vector<std::string>{"a.txt", "dir", "item_2", "a (1).txt", "dir (1)", "item_5",
                                      "a (2).txt", "a (1) (1).txt"}));
}

// 251 + 4 characters already make 255, so the 4 of " (1)" come out of the stem.
TEST(ZipItemNamesTest, ANumberedNameStaysWithinTheNameLimit) {
  const std::string stem(251, 'a');
  EXPECT_EQ(ZipItemNames({"s3://b/p/" + stem + ".txt", "s3://b/q/" + stem + ".txt"}),
            (std::vector<std::string>{stem + ".txt", stem.substr(4) + " (1).txt"}));
}

TEST(ZipItemNamesTest, NamesThatWouldLeaveTheGatheringFolderAreReplaced) {
  EXPECT_EQ(ZipItemNames({"s3://b/x/../", "s3://b/.", "s3://b/p/..", "s3://b/./", "s3://b/p/.../"}),
            (std::vector<std::string>{"item_0", "item_1", "item_2", "item_3", "..."}));
}

}  // namespace
}  // namespace s3
