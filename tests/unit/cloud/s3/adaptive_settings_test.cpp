/*
 * Checks how a measured rate, a file size, a processor count and a memory size turn into download
 * settings, and how those settings print. The main checks are rows of one table: a row's rate
 * becomes a BandwidthResult, a calculator built from it and the row's machine computes settings
 * for the row's file, and the whole result is compared at once. Separate tests cover a missing
 * rate, the report text, and a calculator that takes its processor count from the running machine.
 */
#include "cloud/s3/download/adaptive_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cloud/s3/shared/cpu_count.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

// The largest file that stays at 8 MiB parts: beyond it, 9,999 parts of 8 MiB no longer cover it.
constexpr std::int64_t kLastEightMiBFile = 8 * kMiB * 9'999 + 9'998;

// Machine and file vary separately, so that one rate can meet different limits. At 4,250 MiB/s and
// 20 GiB, 16 processors allow 16 parts in flight with 1 GB of memory, 32 with 2 GB and 50 with 4
// GB.
struct SettingsCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits or underscores.
  const char* name;
  double mbps;  // MiB per second
  std::int64_t fileSize;
  int cpuCores;
  int memoryGB;
  AdaptiveSettings want;
};

// In each row of the table the buffer is an eighth of a part, the workers are twice the
// concurrency, and the connections are 1.2 times the concurrency, rounded down. For 9 MiB parts
// and 8 in flight that is 1,179,648 bytes, 16 workers and 9 connections (from 9.6).
AdaptiveSettings Want(std::int64_t partSize, int concurrency, std::int64_t bufferSize, int workers,
                      int connections) {
  return {.PartSize = partSize,
          .Concurrency = concurrency,
          .BufferSize = static_cast<int>(bufferSize),
          .WorkerPoolSize = workers,
          .ConnectionPoolSize = connections};
}

BandwidthResult AtMiBPerSecond(double mbps) {
  return BandwidthResult::FromBytesPerSecond(static_cast<std::int64_t>(mbps * kMiB));
}

class CalculateSettingsTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(CalculateSettingsTest, Settings) {
  const auto& c = GetParam();
  const AdaptiveSettingsCalculator calculator(AtMiBPerSecond(c.mbps), c.cpuCores, c.memoryGB);
  EXPECT_EQ(calculator.CalculateSettings(c.fileSize), c.want);
}

// kLastEightMiBFile divided by 9,999 in whole bytes is still exactly 8 MiB; one byte more gives 8
// MiB + 1, which rounds up to 9 MiB. At 1.5 TiB the division asks for about 157 MiB, but parts
// stop at 128 MiB, so that file takes 12,288 of them. One byte under 100 MiB makes 13 parts of 8
// MiB, hence a concurrency of 13.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalculateSettingsTest,
    testing::Values(
        // Part size.
        SettingsCase{"TwoGiBAt120", 120, 2 * kGiB, 8, 1, Want(32 * kMiB, 8, 4 * kMiB, 16, 9)},
        SettingsCase{"TwentyGiBAt600", 600, 20 * kGiB, 8, 1, Want(128 * kMiB, 8, 16 * kMiB, 16, 9)},
        SettingsCase{"BelowHundredMiBUsesSmallParts", 4'250, 100 * kMiB - 1, 16, 4,
                     Want(8 * kMiB, 13, 1 * kMiB, 26, 15)},
        SettingsCase{"HundredMiBUsesTheRecommendation", 4'250, 100 * kMiB, 16, 4,
                     Want(64 * kMiB, 8, 8 * kMiB, 16, 9)},
        SettingsCase{"TenGiBIsNotLarge", 250, 10 * kGiB, 16, 4,
                     Want(32 * kMiB, 8, 4 * kMiB, 16, 9)},
        SettingsCase{"LargeFileAbove200", 250, 10 * kGiB + 1, 16, 4,
                     Want(128 * kMiB, 8, 16 * kMiB, 16, 9)},
        SettingsCase{"LargeFileAt200", 200, 10 * kGiB + 1, 16, 4,
                     Want(64 * kMiB, 8, 8 * kMiB, 16, 9)},
        SettingsCase{"LargeFileAt100", 100, 10 * kGiB + 1, 16, 4,
                     Want(16 * kMiB, 8, 2 * kMiB, 16, 9)},
        // No more than about 9,999 parts: the part size grows to a whole MiB.
        SettingsCase{"EmptyFile", 0, 0, 8, 1, Want(8 * kMiB, 8, 1 * kMiB, 16, 9)},
        SettingsCase{"LastFileOfEightMiBParts", 0, kLastEightMiBFile, 8, 1,
                     Want(8 * kMiB, 8, 1 * kMiB, 16, 9)},
        SettingsCase{"FirstFileOfNineMiBParts", 0, kLastEightMiBFile + 1, 8, 1,
                     Want(9 * kMiB, 8, 1'179'648, 16, 9)},
        SettingsCase{"ExactMiBIsNotRoundedFurther", 0, 9'999 * 9 * kMiB, 8, 1,
                     Want(9 * kMiB, 8, 1'179'648, 16, 9)},
        SettingsCase{"OnePointFiveTiBIsCapped", 600, 1'536 * kGiB, 8, 1,
                     Want(128 * kMiB, 8, 16 * kMiB, 16, 9)},
        SettingsCase{"OnePointFiveTiBAtNoRate", 0, 1'536 * kGiB, 8, 1,
                     Want(128 * kMiB, 8, 16 * kMiB, 16, 9)},
        // Concurrency: bounded by the rate, the processors, the memory, and 8..50.
        SettingsCase{"ProcessorsBound", 4'250, 20 * kGiB, 3, 8,
                     Want(128 * kMiB, 12, 16 * kMiB, 24, 14)},
        SettingsCase{"MemoryBoundAtOneGiB", 4'250, 20 * kGiB, 16, 1,
                     Want(128 * kMiB, 16, 16 * kMiB, 32, 19)},
        SettingsCase{"MemoryBoundAtTwoGiB", 4'250, 20 * kGiB, 16, 2,
                     Want(128 * kMiB, 32, 16 * kMiB, 64, 38)},
        SettingsCase{"MemoryEnoughAtFourGiB", 4'250, 20 * kGiB, 16, 4,
                     Want(128 * kMiB, 50, 16 * kMiB, 100, 60)},
        SettingsCase{"AtMostFifty", 8'500, 20 * kGiB, 64, 64,
                     Want(128 * kMiB, 50, 16 * kMiB, 100, 60)},
        SettingsCase{"OnePartStillGetsEight", 4'250, 1 * kMiB, 16, 64,
                     Want(8 * kMiB, 8, 1 * kMiB, 16, 9)}),
    [](const testing::TestParamInfo<SettingsCase>& param) { return param.param.name; });

TEST(CalculateSettingsTest, NoRateKeepsSmallPartsAndEightInFlight) {
  const AdaptiveSettingsCalculator calculator(BandwidthResult{}, 32, 16);
  // The sizes include the points where parts could grow: just over 10 GiB, where a fast link gets
  // larger parts, and exactly 9,999 parts of 8 MiB.
  for (const std::int64_t size :
       {std::int64_t{1}, 8 * kMiB, 100 * kMiB, 10 * kGiB + 1, 8 * kMiB * 9'999}) {
    const AdaptiveSettings settings = calculator.CalculateSettings(size);
    EXPECT_EQ(settings.PartSize, 8 * kMiB) << size;
    EXPECT_EQ(settings.Concurrency, 8) << size;
  }
}

TEST(SettingsReportTest, ReportsInWholeMiB) {
  const auto bandwidth = AtMiBPerSecond(120);
  const AdaptiveSettings settings = Want(32 * kMiB, 8, 4 * kMiB, 16, 9);
  // The rate is shown in units of 2^20 bytes and again in units of 10^6 bits. Parts per second are
  // 120 / 32 = 3.75.
  EXPECT_EQ(settings.GetSettingsReport(bandwidth),
            "Adaptive Download Settings:\n"
            "- Detected Bandwidth: 120.00 MB/s (1006.63 Mbps)\n"
            "- Part Size: 32 MB\n"
            "- Concurrency: 8 parallel parts\n"
            "- Buffer Size: 4 MB\n"
            "- Worker Pool: 16 workers\n"
            "- Connection Pool: 9 connections\n"
            "- Estimated parts per second: 3.75");
}

TEST(SettingsReportTest, TruncatesTheBufferToWholeMiB) {
  const auto bandwidth = BandwidthResult::FromBytesPerSecond(1'000'000);
  const AdaptiveSettings settings = Want(9 * kMiB, 8, 1'179'648, 16, 9);
  // The buffer of 1.125 MiB is cut to 1, while the fractional figures are rounded: 1,000,000 bytes
  // per second are 0.954 MiB/s, and 0.954 / 9 = 0.106 prints as 0.11.
  EXPECT_EQ(settings.GetSettingsReport(bandwidth),
            "Adaptive Download Settings:\n"
            "- Detected Bandwidth: 0.95 MB/s (8.00 Mbps)\n"
            "- Part Size: 9 MB\n"
            "- Concurrency: 8 parallel parts\n"
            "- Buffer Size: 1 MB\n"
            "- Worker Pool: 16 workers\n"
            "- Connection Pool: 9 connections\n"
            "- Estimated parts per second: 0.11");
}

TEST(NewAdaptiveSettingsCalculatorTest, UsesThisMachinesProcessors) {
  // A fast link and a file of 13 parts of 8 MiB: the memory bound (at least 256 parts of 8 MiB)
  // is far off, so the parts and 4 per processor decide.
  const auto calculator = NewAdaptiveSettingsCalculator(AtMiBPerSecond(4'250));
  const AdaptiveSettings settings = calculator.CalculateSettings(100 * kMiB - 1);
  EXPECT_EQ(settings.PartSize, 8 * kMiB);
  // One or two processors end at the floor of 8, three give 12, and four or more give 13.
  EXPECT_EQ(settings.Concurrency, std::clamp(std::min(13, 4 * NumCPU()), 8, 50));
}

}  // namespace
}  // namespace s3
