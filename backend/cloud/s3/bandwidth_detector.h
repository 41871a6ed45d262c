#pragma once

#include <chrono>
#include <cstdint>

namespace s3 {

// One measurement of the download rate from the bucket, and what it suggests for ranged
// downloads. A plain value; every member is pure and safe from any thread.
struct BandwidthResult {
  std::int64_t BytesPerSecond = 0;      // whole bytes per second, truncated
  double MegabitsPerSecond = 0;         // BytesPerSecond × 8 ÷ 1,000,000
  double MegabytesPerSecond = 0;        // BytesPerSecond ÷ 2^20; every "MB/s" threshold reads this
  std::chrono::nanoseconds Latency{0};  // the object header request
  std::chrono::nanoseconds TestDuration{0};  // the ranged read, request to last byte
  std::int64_t SampleSize = 0;               // bytes read

  // A result at `bytesPerSecond` with both rates derived from it; the timings and sample size
  // are left at zero for the caller to fill.
  static BandwidthResult FromBytesPerSecond(std::int64_t bytesPerSecond);

  // `size` ÷ BytesPerSecond seconds, fractions kept down to the nanosecond; 0 at a rate of 0.
  std::chrono::nanoseconds EstimateDownloadTime(std::int64_t size) const;

  // By MegabytesPerSecond: above 500 64 MiB, above 100 32 MiB, above 50 16 MiB, otherwise 8 MiB.
  std::int64_t RecommendedPartSize() const;
  // MegabytesPerSecond ÷ 85, truncated, kept within 4..100.
  int RecommendedConcurrency() const;
};

}  // namespace s3
