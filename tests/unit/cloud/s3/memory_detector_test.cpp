/*
 * Checks the memory estimate, the allocator's figures and the formatting of byte counts. The
 * estimate is fixed arithmetic on a processor count and a live byte count, so with both given it
 * is compared to the byte; for the running machine the available part is only bounded. The
 * allocator test needs real time, since it has to outlast a reading that is reused.
 */
#include "cloud/s3/shared/memory_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

#include "cloud/s3/shared/cpu_count.h"
#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

constexpr auto kGiBu = static_cast<std::uint64_t>(kGiB);

struct EstimateCase {
  int cpus;
  std::uint64_t liveBytes;
  std::uint64_t total;
  std::uint64_t available;
};

class SystemMemoryTest : public testing::TestWithParam<EstimateCase> {};

// The total is 2 GiB per processor but at least 4 GiB, so 1 processor gives 4 GiB and 3 give 6
// GiB.
TEST_P(SystemMemoryTest, EstimatesFromProcessorsAndLiveData) {
  const auto& c = GetParam();
  const MemoryInfo info = GetSystemMemory(c.cpus, c.liveBytes);
  EXPECT_EQ(info.TotalMemory, c.total);
  EXPECT_EQ(info.AvailableMemory, c.available);
  // Used means whatever is not available, not the live data: with none live, a 4 GiB total still
  // shows 1,889,785,611 bytes used.
  EXPECT_EQ(info.UsedMemory, c.total - c.available);
}

// 0.8 × 4 GiB is 3,435,973,836.8 bytes, truncated to 3,435,973,836 before the live data is taken
// off; 0.7 of what is left is truncated again.
INSTANTIATE_TEST_SUITE_P(
    Estimates, SystemMemoryTest,
    testing::Values(
        EstimateCase{1, 0, 4 * kGiBu, 2'405'181'685}, EstimateCase{2, 0, 4 * kGiBu, 2'405'181'685},
        EstimateCase{2, 1'000, 4 * kGiBu, 2'405'180'985},
        EstimateCase{3, 0, 6 * kGiBu, 3'607'772'528}, EstimateCase{8, 0, 16 * kGiBu, 9'620'726'742},
        // Live data at or beyond the budget leaves nothing available.
        EstimateCase{2, 3'435'973'835, 4 * kGiBu, 0}, EstimateCase{2, 3'435'973'836, 4 * kGiBu, 0},
        EstimateCase{2, 5 * kGiBu, 4 * kGiBu, 0}));

TEST(SystemMemoryTest, ThisMachineIsEstimatedFromItsProcessorCount) {
  const MemoryInfo info = GetSystemMemory();
  const std::uint64_t total =
      std::max<std::uint64_t>(4, 2 * static_cast<std::uint64_t>(NumCPU())) * kGiBu;
  EXPECT_EQ(info.TotalMemory, total);
  // The live data of this process is not known here, so the estimate with none serves as an upper
  // bound.
  EXPECT_LE(info.AvailableMemory, GetSystemMemory(NumCPU(), 0).AvailableMemory);
  EXPECT_EQ(info.UsedMemory + info.AvailableMemory, total);
}

// Keeps the test's allocation observable, so the compiler cannot drop it.
char* volatile held_block = nullptr;

TEST(AllocatorStatsTest, CountsAHeldAllocationOnceTheReadingIsRenewed) {
  const AllocatorStats before = ReadAllocatorStats();
  const auto block = std::make_unique_for_overwrite<char[]>(64 * kMiB);
  held_block = block.get();
  // A reading serves for 100 ms; the next one sees the block.
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  const AllocatorStats during = ReadAllocatorStats();
  EXPECT_GE(during.LiveBytes, before.LiveBytes + 64 * kMiB);
  EXPECT_GE(during.SystemBytes, during.LiveBytes);
  // Cleared before the block is freed at the end of the test, so the global does not keep pointing
  // to freed memory.
  held_block = nullptr;
}

struct FormatCase {
  std::uint64_t bytes;
  const char* want;
};

class FormatMemoryTest : public testing::TestWithParam<FormatCase> {};

// The unit is chosen before rounding, so 1,048,575 bytes stay in KB and print as 1024.00. GB is
// the last unit, however large the count.
TEST_P(FormatMemoryTest, PicksTheLargestUnitReached) {
  EXPECT_EQ(FormatMemory(GetParam().bytes), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Units, FormatMemoryTest,
    testing::Values(FormatCase{0, "0 B"}, FormatCase{512, "512 B"}, FormatCase{1'023, "1023 B"},
                    FormatCase{1'024, "1.00 KB"}, FormatCase{1'536, "1.50 KB"},
                    FormatCase{1'048'575, "1024.00 KB"}, FormatCase{1'048'576, "1.00 MB"},
                    FormatCase{1'073'741'823, "1024.00 MB"}, FormatCase{1'073'741'824, "1.00 GB"},
                    FormatCase{2'405'181'685, "2.24 GB"},
                    FormatCase{std::numeric_limits<std::uint64_t>::max(), "17179869184.00 GB"}));

}  // namespace
}  // namespace s3
