/*
 * Runs one table of cases through GetUltraOptimizedSettings, with the processor count passed in so
 * that results do not depend on the machine. Each case gives a size, a processor count and the
 * three settings expected, compared as a whole. The sizes sit on both sides of the class bounds,
 * since a bound itself belongs to the larger class: 100 MiB - 1 gets 768 KiB parts and 100 MiB
 * gets 1 MiB parts.
 */
#include "cloud/s3/download/final_optimized_settings.h"

#include <gtest/gtest.h>

#include "cloud/s3/shared/sizes.h"

namespace s3 {
namespace {

// In the smallest class 1 processor gives a concurrency of 15 and 8 give 120, but 16 stop at 150
// instead of 240.
struct TableCase {
  std::int64_t fileSize;
  int cpus;
  OptimizedDownloadSettings want;
};

class UltraOptimizedSettingsTest : public testing::TestWithParam<TableCase> {};

TEST_P(UltraOptimizedSettingsTest, PicksTheRowBySizeAndScalesWithProcessors) {
  EXPECT_EQ(GetUltraOptimizedSettings(GetParam().fileSize, GetParam().cpus), GetParam().want);
}

// Braces refuse a narrowing conversion, so the 64-bit buffer size is cast for the int field; the
// largest one used, 4 MiB, fits.
OptimizedDownloadSettings Want(std::int64_t partSize, int concurrency, std::int64_t bufferSize) {
  return {
      .PartSize = partSize, .Concurrency = concurrency, .BufferSize = static_cast<int>(bufferSize)};
}

// Each size class at its last byte with many processors (the cap applies) and at its first byte
// with few (the per-processor figure applies).
INSTANTIATE_TEST_SUITE_P(
    SizeClasses, UltraOptimizedSettingsTest,
    testing::Values(TableCase{0, 1, Want(768 * kKiB, 15, 384 * kKiB)},
                    TableCase{50 * kMiB, 8, Want(768 * kKiB, 120, 384 * kKiB)},
                    TableCase{100 * kMiB - 1, 16, Want(768 * kKiB, 150, 384 * kKiB)},
                    TableCase{100 * kMiB, 16, Want(1 * kMiB, 180, 512 * kKiB)},
                    TableCase{512 * kMiB - 1, 4, Want(1 * kMiB, 80, 512 * kKiB)},
                    TableCase{512 * kMiB, 4, Want(1'572'864, 72, 768 * kKiB)},
                    TableCase{1 * kGiB, 4, Want(1'572'864, 72, 768 * kKiB)},
                    TableCase{2 * kGiB - 1, 16, Want(1'572'864, 150, 768 * kKiB)},
                    TableCase{2 * kGiB, 2, Want(2 * kMiB, 32, 1 * kMiB)},
                    TableCase{5 * kGiB - 1, 16, Want(2 * kMiB, 140, 1 * kMiB)},
                    TableCase{5 * kGiB, 2, Want(2 * kMiB, 28, 1 * kMiB)},
                    TableCase{10 * kGiB - 1, 16, Want(2 * kMiB, 120, 1 * kMiB)},
                    TableCase{10 * kGiB, 2, Want(3 * kMiB, 24, 1'572'864)},
                    TableCase{25 * kGiB - 1, 16, Want(3 * kMiB, 100, 1'572'864)},
                    TableCase{25 * kGiB, 2, Want(4 * kMiB, 24, 2 * kMiB)},
                    TableCase{50 * kGiB - 1, 16, Want(4 * kMiB, 100, 2 * kMiB)},
                    TableCase{50 * kGiB, 2, Want(6 * kMiB, 20, 3 * kMiB)},
                    TableCase{200 * kGiB - 1, 16, Want(6 * kMiB, 80, 3 * kMiB)},
                    TableCase{200 * kGiB, 2, Want(8 * kMiB, 16, 4 * kMiB)},
                    TableCase{300 * kGiB, 16, Want(8 * kMiB, 60, 4 * kMiB)}));

}  // namespace
}  // namespace s3
