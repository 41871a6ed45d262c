#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "cloud/s3/shared/client_pool.h"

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

// The result of `count` measurements of which `successful` came through: the rate weighted by
// each run's duration, the summed durations and sample sizes, and the summed latencies divided by
// `count` (failed runs included). "all bandwidth tests failed" when none came through. Pure.
base::Result<BandwidthResult> CombineBandwidthResults(
    const std::vector<BandwidthResult>& successful, int count);

// Measures the download rate from a bucket by reading (up to 10 MiB of) a test object over a
// client borrowed from the pool, which goes back on every way out.
//
// Threads: a measurement runs on the caller's thread; one detector may serve several at once.
// Cancelling `ctx` ends the requests (and the pause between runs) with the Context's error.
class BandwidthDetector {
 public:
  explicit BandwidthDetector(S3ClientPool& pool);

  // One run: the header request's time is the latency, the ranged read's time the test duration.
  // Errors: "failed to get S3 client: %w", "failed to get test file info: %w", "failed to
  // download test file: %w", "failed to read test data: %w" (the read broke off after bytes came).
  // `credentials`: as for S3ClientPool::GetClient (null: the pool's own).
  base::Result<BandwidthResult> DetectBandwidth(
      const base::Context& ctx, std::string_view bucket, std::string_view key,
      const storage::StaticCredentials* credentials = nullptr) const;

  // `count` runs (1 for a count of 0 or less) one after another, 100 ms apart, combined by
  // CombineBandwidthResults. A failed run is written as "Bandwidth test <n> failed: <error>".
  base::Result<BandwidthResult> DetectBandwidthMultiple(
      const base::Context& ctx, std::string_view bucket, std::string_view key, int count,
      const storage::StaticCredentials* credentials = nullptr) const;

 private:
  S3ClientPool* pool_;
};

BandwidthDetector NewBandwidthDetector(S3ClientPool& pool);

}  // namespace s3
