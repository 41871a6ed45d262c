/*
 * Pins the arithmetic of BandwidthResult: unit conversion, the part size and concurrency
 * recommended for a measured rate, and the estimated download time. Results are built from a plain
 * bytes-per-second figure, so no transfer is run.
 */
#include "cloud/s3/bandwidth_detector.h"

#include <gtest/gtest.h>

#include "cloud/s3/sizes.h"

namespace s3 {
namespace {

using std::chrono::nanoseconds;

TEST(BandwidthResultTest, RatesFollowFromBytesPerSecond) {
  const auto result = BandwidthResult::FromBytesPerSecond(125'829'120);  // 120 MiB/s
  EXPECT_EQ(result.BytesPerSecond, 125'829'120);
  // The two units use different bases. Megabytes divide by 1,048,576, giving 120, while megabits
  // are decimal: 125,829,120 * 8 / 1,000,000 = 1006.63296.
  EXPECT_DOUBLE_EQ(result.MegabytesPerSecond, 120.0);
  EXPECT_DOUBLE_EQ(result.MegabitsPerSecond, 1006.63296);
  EXPECT_EQ(result.Latency, nanoseconds(0));
  EXPECT_EQ(result.TestDuration, nanoseconds(0));
  EXPECT_EQ(result.SampleSize, 0);
}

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
  // 10 MiB at 4 MiB/s takes 2.5 s; whole-second arithmetic would lose the half.
  EXPECT_EQ(BandwidthResult::FromBytesPerSecond(4 * kMiB).EstimateDownloadTime(10 * kMiB),
            std::chrono::milliseconds(2'500));
  // One byte at 3 bytes/s is a third of a second, cut off at whole nanoseconds.
  EXPECT_EQ(BandwidthResult::FromBytesPerSecond(3).EstimateDownloadTime(1),
            nanoseconds(333'333'333));
  EXPECT_EQ(BandwidthResult::FromBytesPerSecond(1).EstimateDownloadTime(0), nanoseconds(0));
}

TEST(BandwidthResultTest, EstimateDownloadTimeAtNoRateIsZero) {
  // A default result has no rate, so the estimate must return zero instead of dividing by it.
  EXPECT_EQ(BandwidthResult{}.EstimateDownloadTime(10 * kGiB), nanoseconds(0));
}

}  // namespace
}  // namespace s3
