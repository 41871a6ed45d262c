/*
 * Checks the arithmetic on measured bandwidth without doing a transfer: results are built from a
 * byte rate, and everything else is derived from that. The first tests cover unit conversion, the
 * recommended part size and concurrency, and the estimated download time. The last ones build
 * finished runs by hand and merge them, passing the number of runs attempted separately, because
 * failed runs are absent from the list.
 */
#include "cloud/s3/download/bandwidth_detector.h"

#include <gtest/gtest.h>

#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

using std::chrono::nanoseconds;

TEST(BandwidthResultTest, RatesFollowFromBytesPerSecond) {
  const auto result = BandwidthResult::FromBytesPerSecond(125'829'120);  // 120 MiB/s
  EXPECT_EQ(result.BytesPerSecond, 125'829'120);
  EXPECT_DOUBLE_EQ(result.MegabytesPerSecond, 120.0);
  // Megabits are decimal while megabytes are binary: 125,829,120 * 8 / 1,000,000 = 1006.63296.
  EXPECT_DOUBLE_EQ(result.MegabitsPerSecond, 1006.63296);
  EXPECT_EQ(result.Latency, nanoseconds(0));
  EXPECT_EQ(result.TestDuration, nanoseconds(0));
  EXPECT_EQ(result.SampleSize, 0);
}

// The expected concurrency fits the rate divided by 85 MiB/s, rounded down and held within 4 to
// 100: 425 MiB/s gives 5, one byte less gives 4, and 100,000 MiB/s still gives 100. Part sizes
// change only above a threshold, so exactly 50 MiB/s keeps 8 MiB.
struct RateCase {
  std::int64_t bytesPerSecond;
  std::int64_t partSize;
  int concurrency;
};

class RecommendationTest : public testing::TestWithParam<RateCase> {};

TEST_P(RecommendationTest, PartSizeAndConcurrencyFollowTheRate) {
  const auto result = BandwidthResult::FromBytesPerSecond(GetParam().bytesPerSecond);
  EXPECT_EQ(result.RecommendedPartSize(), GetParam().partSize);
  EXPECT_EQ(result.RecommendedConcurrency(), GetParam().concurrency);
}

// The thresholds compare MiB per second, so "just above" a threshold is one byte per second more.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, RecommendationTest,
    testing::Values(RateCase{0, 8 * kMiB, 4}, RateCase{50 * kMiB, 8 * kMiB, 4},
                    RateCase{50 * kMiB + 1, 16 * kMiB, 4}, RateCase{100 * kMiB, 16 * kMiB, 4},
                    RateCase{100 * kMiB + 1, 32 * kMiB, 4}, RateCase{340 * kMiB - 1, 32 * kMiB, 4},
                    RateCase{425 * kMiB - 1, 32 * kMiB, 4}, RateCase{425 * kMiB, 32 * kMiB, 5},
                    RateCase{500 * kMiB, 32 * kMiB, 5}, RateCase{500 * kMiB + 1, 64 * kMiB, 5},
                    RateCase{8'500 * kMiB - 1, 64 * kMiB, 99},
                    RateCase{8'500 * kMiB, 64 * kMiB, 100},
                    RateCase{100'000 * kMiB, 64 * kMiB, 100}));

TEST(BandwidthResultTest, EstimateDownloadTimeKeepsFractionsOfASecond) {
  EXPECT_EQ(BandwidthResult::FromBytesPerSecond(4 * kMiB).EstimateDownloadTime(10 * kMiB),
            std::chrono::milliseconds(2'500));
  // A third of a second does not end, so the estimate is cut to whole nanoseconds.
  EXPECT_EQ(BandwidthResult::FromBytesPerSecond(3).EstimateDownloadTime(1),
            nanoseconds(333'333'333));
  EXPECT_EQ(BandwidthResult::FromBytesPerSecond(1).EstimateDownloadTime(0), nanoseconds(0));
}

// A zero estimate can therefore mean an unknown rate as well as an empty file.
TEST(BandwidthResultTest, EstimateDownloadTimeAtNoRateIsZero) {
  EXPECT_EQ(BandwidthResult{}.EstimateDownloadTime(10 * kGiB), nanoseconds(0));
}

// A run at `mibPerSecond` MiB/s that took `duration`, with a latency of `latency`.
BandwidthResult run(std::int64_t mibPerSecond, std::chrono::milliseconds duration,
                    std::chrono::milliseconds latency) {
  auto result = BandwidthResult::FromBytesPerSecond(mibPerSecond * kMiB);
  result.TestDuration = duration;
  result.Latency = latency;
  // Multiplying before dividing keeps runs shorter than a second from counting as zero: 40 MiB/s
  // for 500 ms is 20 MiB.
  result.SampleSize = mibPerSecond * kMiB * duration.count() / 1000;
  return result;
}

TEST(CombineBandwidthResultsTest, TheRateIsWeightedByEachRunsDuration) {
  using std::chrono::milliseconds;
  auto combined = CombineBandwidthResults({run(40, milliseconds(500), milliseconds(10)),
                                           run(20, milliseconds(1'500), milliseconds(30))},
                                          2);
  ASSERT_TRUE(combined);
  // 40 MiB/s for 0.5 s and 20 MiB/s for 1.5 s move 50 MiB in 2 s, so 25 MiB/s; a plain mean of the
  // two rates would be 30.
  EXPECT_EQ(combined->BytesPerSecond, 25 * kMiB);
  EXPECT_DOUBLE_EQ(combined->MegabytesPerSecond, 25.0);
  EXPECT_EQ(combined->TestDuration, milliseconds(2'000));
  EXPECT_EQ(combined->SampleSize, 50 * kMiB);
  EXPECT_EQ(combined->Latency, milliseconds(20));
}

TEST(CombineBandwidthResultsTest, FailedRunsCountOnlyInTheLatencyAverage) {
  using std::chrono::milliseconds;
  // Three runs, the second failed: the two others are averaged, the latency is divided by 3.
  auto combined = CombineBandwidthResults({run(30, milliseconds(1'000), milliseconds(40)),
                                           run(30, milliseconds(1'000), milliseconds(50))},
                                          3);
  ASSERT_TRUE(combined);
  EXPECT_EQ(combined->BytesPerSecond, 30 * kMiB);
  // (40 + 50) / 3 = 30 ms; dividing by the two successful runs would give 45 ms.
  EXPECT_EQ(combined->Latency, milliseconds(30));

  // With no successful run the result is an error, not a rate of zero.
  auto none = CombineBandwidthResults({}, 3);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "all bandwidth tests failed");
}

}  // namespace
}  // namespace s3
