/*
 * Pins the exact text that formatBytes, formatDuration and formatSpeed produce, mostly at the
 * values where the unit changes. Byte counts and speeds both step by 1024, but byte counts are
 * labelled KiB to EiB and speeds KB/s to GB/s.
 */
#include "cloud/progress_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace cloud {
namespace {

using namespace std::chrono_literals;

TEST(ProgressFormatTest, FormatBytes) {
  // The largest 64-bit value is just under 8 EiB and rounds up to "8.0 EiB".
  const struct {
    std::int64_t bytes;
    std::string want;
  } cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {1023, "1023 B"},
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1024 * 1024 - 1, "1024.0 KiB"},  // the unit follows the whole quotient, not the rounding
      {1024 * 1024, "1.0 MiB"},
      {5LL << 30, "5.0 GiB"},
      {3LL << 40, "3.0 TiB"},
      {1LL << 50, "1.0 PiB"},
      {1LL << 60, "1.0 EiB"},
      {std::numeric_limits<std::int64_t>::max(), "8.0 EiB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatBytes(c.bytes), c.want) << c.bytes;
}

TEST(ProgressFormatTest, FormatDuration) {
  // The form follows the unrounded value, so 59960ms stays in seconds and prints "60.0s". From a
  // minute on the remainder is cut, not rounded: 3599999ms gives "59m 59s".
  const struct {
    std::chrono::nanoseconds d;
    std::string want;
  } cases[] = {
      {0s, "0.0s"},       {1250ms, "1.2s"},  // halves round to even, as Go prints them
      {59500ms, "59.5s"}, {59960ms, "60.0s"}, {60s, "1m 0s"},
      {61s, "1m 1s"},     {150s, "2m 30s"},   {3599999ms, "59m 59s"},
      {3600s, "1h 0m"},   {3661s, "1h 1m"},   {25h + 59min + 59s, "25h 59m"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatDuration(c.d), c.want) << c.d.count();
}

TEST(ProgressFormatTest, FormatSpeed) {
  // Plain bytes print without decimals, KB/s with one, MB/s and GB/s with two.
  const struct {
    double speed;
    std::string want;
  } cases[] = {
      {0, "0 B/s"},
      {512.4, "512 B/s"},
      {1023.9, "1024 B/s"},
      {1024, "1.0 KB/s"},
      {1536, "1.5 KB/s"},
      {1048575, "1024.0 KB/s"},
      {1048576, "1.00 MB/s"},
      {1.5 * 1048576, "1.50 MB/s"},
      {1073741824, "1.00 GB/s"},
      {2.25 * 1073741824, "2.25 GB/s"},
      // A transfer that took no measurable time.
      {std::numeric_limits<double>::infinity(), "+Inf GB/s"},
      {std::nan(""), "NaN GB/s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatSpeed(c.speed), c.want) << c.speed;
}

}  // namespace
}  // namespace cloud
